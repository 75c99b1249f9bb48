// Who may use a page: its owner, group, mode, access control list and
// extended attributes, and carrying them over to the new file that
// replaces it.
#ifndef PLEXA_APP_FILE_POSIX_RIGHTS_H_
#define PLEXA_APP_FILE_POSIX_RIGHTS_H_

#include <sys/types.h>

#include <utility>
#include <vector>

#include "blocks/blocks.h"

// Who this process is, asked once per run.
struct Runner {
  uid_t uid;
  gid_t gid;
  mode_t umask;
  static Runner Me();
};

// A file's owner, group and mode (type bits included).
struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
};

// A file's extended attributes, its access control list among them.
struct Attributes {
  std::vector<std::pair<Text, Text>> list;
  bool acl = false;  // holds system.posix_acl_access
};

// Reads every extended attribute of the open file `fd`. A file system
// without them gives none. False with errno set.
bool ReadAttributes(int fd, Attributes* attrs);

// Gives the new file `temp`, made with mode `created` in a folder where new
// files get group `new_group` and maybe an inherited access list
// (`default_acl`), everything `page` had but its text: owner and group,
// extended attributes with the access list, and permission bits; drops an
// inherited access list that the page did not have. False with errno set
// when any of that cannot be done.
bool KeepRights(int temp, const Owner& page, const Attributes& attrs,
                mode_t created, gid_t new_group, bool default_acl,
                const Runner& me);

#endif  // PLEXA_APP_FILE_POSIX_RIGHTS_H_
