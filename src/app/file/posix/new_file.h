// The new file of a replacement, and the signal handler that removes it
// when a signal ends the run before it has taken the page's place. One new
// file exists at a time.
#ifndef PLEXA_APP_FILE_POSIX_NEW_FILE_H_
#define PLEXA_APP_FILE_POSIX_NEW_FILE_H_

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <set>

#include "app/file/temp_name.h"
#include "blocks/blocks.h"

// How new files are made in a run. With `unnamed` (where the file system
// allows it: O_TMPFILE), a new file has no name until it is complete, so
// that a run killed meanwhile leaves nothing behind; otherwise it is made
// under its final temporary name at once. Whether a file system allows it
// is learnt once per file system: one that refuses sends only its own new
// files down the named way.
struct NewFiles {
  explicit NewFiles(uint64_t seed) : numbers(seed) {}
  TemporaryNumbers numbers;
  bool unnamed = true;     // false: every new file is named (tests; no /proc)
  std::set<dev_t> named;   // the file systems without unnamed files
  int link = 0;  // how an unnamed file is linked: 0 not known yet,
                 // 1 by its descriptor, 2 through /proc/self/fd
};

// Holds every catchable signal for as long as it lives; those that came
// meanwhile are acted on when it goes.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t old_;
  bool held_;
};

// Makes a new file with `mode` in the folder `folder`, on the file system
// `dev`, for the page `name`, unnamed where it can be; otherwise private
// to this process (`mode` less every bit for others than the owner), under
// a name from the page's and from `files->numbers`, passing over a name
// that is taken, whatever it holds (never followed: O_EXCL), and seeding
// the numbers anew from the system. A named file is locked while it lives
// (until its descriptor and every copy of it close), which tells
// Leftovers that its run is alive; `*named` says whether it has a name.
// `*st` is what the file was given, read back from it. Returns the
// descriptor, or -1 with errno set, the call that failed in `*call`, and
// nothing left.
int CreateNewFile(int folder, dev_t dev, const Text& name, mode_t mode,
                  NewFiles* files, struct stat* st, bool* named,
                  const char** call);

// Gives the new file `fd`, which is the file `st` describes, its temporary
// name, if it has none yet, and closes it; the signal handler removes it
// from the moment it is named (a signal that comes while it is being named
// finds it). With `kept`, a copy of the descriptor is kept there first,
// which holds a named file's lock until the copy closes and serves what is
// done to the file after the rename. False with errno set (the file is
// closed either way, and *kept is -1), and the call that failed in
// `*call`; EXDEV when an unnamed file cannot be given a name here, after
// which `files` makes named files.
bool CloseNewFile(int fd, const struct stat& st, NewFiles* files, int* kept,
                  const char** call);

// Puts the new file in the place of `name` in its folder; without
// `replace`, only where no file has that name. False with errno set.
bool RenameNewFile(const Text& name, bool replace);

// Removes the new file, if it has a name. False with errno set when it
// has one and it cannot be removed: it stays.
bool DropNewFile();

// Whether `name` in `folder` is the new file under way, named already.
bool IsNewFile(int folder, const char* name);

#endif  // PLEXA_APP_FILE_POSIX_NEW_FILE_H_
