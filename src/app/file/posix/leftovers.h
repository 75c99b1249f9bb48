// The new files that runs killed with SIGKILL left beside pages.
#ifndef PLEXA_APP_FILE_POSIX_LEFTOVERS_H_
#define PLEXA_APP_FILE_POSIX_LEFTOVERS_H_

#include <sys/types.h>

#include <map>
#include <utility>

#include "app/file/posix/folder.h"
#include "blocks/blocks.h"

// The new files that runs killed with SIGKILL left beside pages: named
// from the start, or unnamed and killed between their naming and their
// rename. Each folder is listed once a run, when a page of it is first
// asked for.
class Leftovers {
 public:
  // Removes from `folder` those of the page `name`: regular files of this
  // process's user, with one name, named exactly as NewFile names the new
  // files of that page, that no living run holds. Call while the page is
  // this run's to write, before its own new file is made. Links are never
  // followed.
  void Remove(const Folder& folder, const Text& name);

 private:
  typedef std::multimap<Text, Text> Names;  // page -> its leftovers
  // The leftovers in `folder`, by page.
  static Names List(int folder);

  std::map<std::pair<dev_t, ino_t>, Names> folders_;
};

#endif  // PLEXA_APP_FILE_POSIX_LEFTOVERS_H_
