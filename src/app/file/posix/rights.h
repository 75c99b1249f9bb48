// Who may use a page: its owner, group, mode, access control list and
// extended attributes, and carrying them over to the new file that
// replaces it.
#ifndef PLEXA_APP_FILE_POSIX_RIGHTS_H_
#define PLEXA_APP_FILE_POSIX_RIGHTS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <utility>
#include <vector>

#include "blocks/blocks.h"

// Who this process is, asked once per run.
struct Runner {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;  // the supplementary groups
  static Runner Me();
  // Whether this process is in group `g`, which it may then give a file,
  // and keep a set-group-ID bit of.
  bool InGroup(gid_t g) const;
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
// without them gives none. False with errno set, and the call that failed
// in `*call`.
bool ReadAttributes(int fd, Attributes* attrs, const char** call);

// Reads back what a new file was actually given, whatever the folder, its
// mount (grpid) or its default access list decided: its owner, group and
// mode into `*given`, from `st`, the file's status as it was made, and
// whether it holds an access list into `*acl`. False with errno set.
bool ReadGiven(int fd, const struct stat& st, Owner* given, bool* acl);

// Whether `attrs` holds file capabilities, which a write drops and only a
// privileged process may set.
bool HasCapabilities(const Attributes& attrs);

// The file capabilities of `fd` (security.capability) into `*value`,
// empty when it has none. False with errno set.
bool ReadCapabilities(int fd, Text* value);

// Gives `fd` the file capabilities `value`, if any. False with errno set.
bool SetCapabilities(int fd, const Text& value);

// Gives `fd` the mode `mode`, set-ID bits included, and reads it back: the
// kernel drops a set-group-ID bit without a word from the chmod of a
// process outside the file's group. False with errno set (EPERM for a bit
// dropped so), and `*call`, when given, names the call that failed.
bool SetMode(int fd, mode_t mode, const char** call = nullptr);

// Gives the new file `temp`, which was given `given` and maybe an access
// list (`acl`), what `page` has that decides who may use it: owner and
// group, extended attributes with the access list, and permission bits;
// drops an access list the page did not have. Set-id bits and file
// capabilities wait for KeepPrivileges: a write would drop them. Done
// before any byte is written. False with errno set, and the call that
// failed in `*call`, when any of that cannot be done.
bool GiveRights(int temp, const Owner& given, bool acl, const Owner& page,
                const Attributes& attrs, const char** call);

// Once the new file `temp` is the page: gives it the page's set-id bits and
// file capabilities, which a write would drop and a copy beside the page
// must never carry. False with errno set, and the call that failed in
// `*call`.
bool KeepPrivileges(int temp, const Owner& page, const Attributes& attrs,
                    const char** call);

#endif  // PLEXA_APP_FILE_POSIX_RIGHTS_H_
