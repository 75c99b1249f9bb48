#include "app/file/posix/rights.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

Runner Runner::Me() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return Runner{geteuid(), getegid(), mask};
}

bool ReadAttributes(int fd, Attributes* attrs) {
  std::vector<char> names(1024);
  ssize_t n;
  while ((n = flistxattr(fd, names.data(), names.size())) < 0) {
    if (errno == ENOTSUP)
      return true;  // the file system has none
    if (errno != ERANGE)
      return false;
    ssize_t need = flistxattr(fd, nullptr, 0);
    if (need < 0)
      return false;
    names.resize(size_t(need) + 1024);
  }
  for (const char* p = names.data(); p < names.data() + n;
       p += std::strlen(p) + 1) {
    Text value(256, '\0');
    ssize_t got;
    while ((got = fgetxattr(fd, p, &value[0], value.size())) < 0) {
      if (errno != ERANGE)
        return false;
      ssize_t need = fgetxattr(fd, p, nullptr, 0);
      if (need < 0)
        return false;
      value.resize(size_t(need) + 256);
    }
    value.resize(size_t(got));
    attrs->list.emplace_back(p, value);
    attrs->acl = attrs->acl || std::strcmp(p, "system.posix_acl_access") == 0;
  }
  return true;
}

bool KeepRights(int temp, const Owner& page, const Attributes& attrs,
                mode_t created, gid_t new_group, bool default_acl,
                const Runner& me) {
  if (page.uid != me.uid || page.gid != new_group) {
    if (fchown(temp, page.uid == me.uid ? uid_t(-1) : page.uid, page.gid) !=
        0)
      return false;
  }
  for (const auto& attr : attrs.list) {
    if (fsetxattr(temp, attr.first.c_str(), attr.second.data(),
                  attr.second.size(), 0) != 0)
      return false;
  }
  if (!attrs.acl && default_acl &&
      fremovexattr(temp, "system.posix_acl_access") != 0 && errno != ENODATA &&
      errno != ENOTSUP)
    return false;
  // Creation applied the umask; a change of owner drops set-id bits.
  mode_t mode = page.mode & 07777;
  if (mode != (created & ~me.umask) || page.uid != me.uid ||
      page.gid != new_group)
    return fchmod(temp, mode) == 0;
  return true;
}
