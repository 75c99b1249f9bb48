// The new file of a replacement, and the signal handler that removes it
// when a signal ends the run before it has taken the page's place. One new
// file exists at a time.
#ifndef PLEXA_APP_FILE_POSIX_NEW_FILE_H_
#define PLEXA_APP_FILE_POSIX_NEW_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <map>

#include "app/file/temp_name.h"
#include "blocks/blocks.h"

// How new files are made in a run. With `unnamed` (where the file system
// allows it: O_TMPFILE), a new file has no name until it is complete, so
// that a run killed meanwhile leaves nothing behind; otherwise it is made
// under its final temporary name at once.
struct NewFiles {
  explicit NewFiles(uint64_t seed) : numbers(seed) {}
  TemporaryNumbers numbers;
  bool unnamed = true;
  int link = 0;  // how an unnamed file is linked: 0 not known yet,
                 // 1 by its descriptor, 2 through /proc/self/fd
};

// Makes a new file with `mode` in the folder `folder` for the page `name`,
// unnamed where it can be; otherwise private to this process (`mode` less
// every bit for others than the owner), under a name from the page's and from
// `files->numbers`, passing over a name that is taken, whatever it holds
// (never followed: O_EXCL), and seeding the numbers anew from the system.
// A named file is locked while it lives, which tells RemoveStaleNewFiles
// that its run is alive. Returns the descriptor, or -1 with errno set.
int CreateNewFile(int folder, const Text& name, mode_t mode, NewFiles* files);

// Gives the new file `fd` its temporary name, if it has none yet, and
// closes it; the signal handler removes it from then on. False with errno
// set (the file is closed either way); EXDEV when an unnamed file cannot
// be given a name here, after which `files` makes named files.
bool CloseNewFile(int fd, NewFiles* files);

// Puts the new file in the place of `name` in its folder; without
// `replace`, only where no file has that name. False with errno set.
bool RenameNewFile(const Text& name, bool replace);

// Removes the new file, if it has a name; errno is kept.
void DropNewFile();

// The new files that runs killed with SIGKILL left beside pages made
// where unnamed files cannot be. The folder is listed once, when a page of
// it is first asked for.
class Leftovers {
 public:
  // Removes from `folder` those of the page `name`: regular files of this
  // process's user, named as CreateNewFile names them, that no living run
  // holds. Call while the page is this run's to write. Links are never
  // followed.
  void Remove(int folder, const Text& name);

 private:
  void List(int folder);

  bool listed_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::multimap<Text, Text> names_;  // page -> its leftovers
};

#endif  // PLEXA_APP_FILE_POSIX_NEW_FILE_H_
