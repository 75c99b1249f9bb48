// The new files that runs killed with SIGKILL left beside pages, where new
// files have names from the start.
#ifndef PLEXA_APP_FILE_POSIX_LEFTOVERS_H_
#define PLEXA_APP_FILE_POSIX_LEFTOVERS_H_

#include <sys/types.h>

#include <map>

#include "blocks/blocks.h"

// The new files that runs killed with SIGKILL left beside pages made
// where unnamed files cannot be. The folder is listed once, when a page of
// it is first asked for.
class Leftovers {
 public:
  // Removes from `folder` those of the page `name`: regular files of this
  // process's user, named exactly as CreateNewFile names the new files of
  // that page, that no living run holds. Call while the page is this run's
  // to write. Links are never followed.
  void Remove(int folder, const Text& name);

 private:
  void List(int folder);

  bool listed_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::multimap<Text, Text> names_;  // page -> its leftovers
};

#endif  // PLEXA_APP_FILE_POSIX_LEFTOVERS_H_
