// Folders that pages live in, held open, and the links on a page's way.
#ifndef PLEXA_APP_FILE_POSIX_FOLDER_H_
#define PLEXA_APP_FILE_POSIX_FOLDER_H_

#include <sys/types.h>

#include <memory>

#include "app/file/posix/fd.h"
#include "blocks/blocks.h"

// Opens `path` relative to the folder `at` with `flags`, however long the
// path is: one longer than the system takes at once is opened a stretch of
// folders at a time. Returns the descriptor, or -1 with errno set.
int OpenAnyLength(int at, const Text& path, int flags);

// Opens `path` relative to `at` to be read, as OpenAnyLength, without
// changing its access time where the system lets this process (the file's
// owner, or root): a run that changes nothing leaves every time as it was.
int OpenToRead(int at, const Text& path, int flags);

// The folder of the file at `path` ("." for a bare name, "/" for one at
// the root) and its name, which is empty where `path` ends in '/'.
void SplitPath(const Text& path, Text* folder, Text* name);

// An open folder. Nothing about who may read what is made in it is kept
// here: a new file's owner, group, mode and access list are read back from
// the file itself, whatever the folder or its mount would give.
struct Folder {
  Fd fd;
  dev_t dev = 0;  // which folder it is
  ino_t ino = 0;
  bool append_only = false;  // new names may be made, but not renamed
};

// Opens the folder `path` relative to `at`. Null with errno set, and the
// call that failed in `*call`, when it cannot be opened.
std::shared_ptr<Folder> OpenFolder(int at, const Text& path, const char** call);

// The folder last asked for, kept open for the next page: pages mostly
// come a folder at a time. It serves the next page only while its path
// still leads to it, as it is then (a folder renamed and another made in
// its place between two pages is not written through its old name). A
// page holds its folder for as long as it needs it, whatever the cache
// opens next.
class FolderCache {
 public:
  // Null with errno set, and the call that failed in `*call`, when the
  // folder cannot be opened.
  std::shared_ptr<Folder> Get(const Text& path, const char** call);

 private:
  Text path_;
  std::shared_ptr<Folder> folder_;
};

// The page `*name` in `*folder` is a link: makes them name the file it
// leads to, in that file's folder. False with errno set, and the call that
// failed in `*call`.
bool FollowLink(std::shared_ptr<Folder>* folder, Text* name, const char** call);

#endif  // PLEXA_APP_FILE_POSIX_FOLDER_H_
