/*
 * Reads who this process is and a file's extended attributes, and carries a page's rights over to
 * the new file that replaces it. The order of calls matters: ReadAttributes reads the page,
 * ReadGiven reads what the new file was created with, GiveRights then sets owner, group,
 * attributes, access list and permission bits before any write, and KeepPrivileges adds set-id
 * bits and capabilities only once the new file holds the page's name.
 */
#include "app/file/posix/rights.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/file/posix/os_calls.h"

Runner Runner::Me() {
  Runner me{g_os.geteuid(), g_os.getegid(), {}};
  // Asks for the count first, then fills; a failing second call leaves the group list empty rather
  // than holding stale zeros.
  int n = g_os.getgroups(0, nullptr);
  if (n > 0) {
    me.groups.resize(size_t(n));
    n = g_os.getgroups(n, me.groups.data());
    me.groups.resize(n > 0 ? size_t(n) : 0);
  }
  return me;
}

bool Runner::InGroup(gid_t g) const {
  return g == gid || std::find(groups.begin(), groups.end(), g) != groups.end();
}

namespace {

// How often a list or a value that keeps growing between asking its size
// and reading it is asked for again before it is given up (ERANGE).
const int kGrowths = 8;

const char kAccessList[] = "system.posix_acl_access";
const char kCapability[] = "security.capability";

// Reads the extended attribute `name` of `fd` into `*value`, whatever its
// length. False with errno set (ENODATA when it has none).
bool ReadValue(int fd, const char* name, Text* value) {
  // Starts with 256 bytes; on ERANGE it asks the real size and adds 256 spare, giving up after
  // nine tries (growths 0 through 8).
  value->assign(256, '\0');
  ssize_t got;
  for (int growths = 0;
       (got = g_os.fgetxattr(fd, name, &(*value)[0], value->size())) < 0;
       ++growths) {
    if (errno != ERANGE || growths == kGrowths)
      return false;
    ssize_t need = g_os.fgetxattr(fd, name, nullptr, 0);
    if (need < 0)
      return false;
    value->resize(size_t(need) + 256);
  }
  // Trims to the value's true length, which may be zero.
  value->resize(size_t(got));
  return true;
}

}  // namespace

bool ReadAttributes(int fd, Attributes* attrs, const char** call) {
  *call = "flistxattr";
  std::vector<char> names(1024);
  ssize_t n;
  for (int growths = 0;
       (n = g_os.flistxattr(fd, names.data(), names.size())) < 0; ++growths) {
    // Returns true with `attrs` left untouched.
    if (errno == ENOTSUP)
      return true;  // the file system has none
    if (errno != ERANGE || growths == kGrowths)
      return false;
    ssize_t need = g_os.flistxattr(fd, nullptr, 0);
    if (need < 0)
      return false;
    names.resize(size_t(need) + 1024);
  }
  // The list holds `n` bytes of NUL-ended names, one after another.
  for (const char* p = names.data(); p < names.data() + n;
       p += std::strlen(p) + 1) {
    Text value;
    *call = "fgetxattr";
    if (!ReadValue(fd, p, &value))
      return false;
    attrs->list.emplace_back(p, value);
    attrs->acl = attrs->acl || std::strcmp(p, kAccessList) == 0;
  }
  return true;
}

bool ReadCapabilities(int fd, Text* value) {
  if (ReadValue(fd, kCapability, value))
    return true;
  value->clear();
  // No capability attribute, or no attribute support, counts as success with an empty value.
  return errno == ENODATA || errno == ENOTSUP;
}

bool SetCapabilities(int fd, const Text& value) {
  return value.empty() ||
         g_os.fsetxattr(fd, kCapability, value.data(), value.size(), 0) == 0;
}

bool SetMode(int fd, mode_t mode, const char** call) {
  const char* unused;
  // Binding to a local when `call` is null lets each step record its name without checking.
  const char*& failed = call ? *call : unused;
  struct stat st;
  failed = "fchmod";
  if (g_os.fchmod(fd, mode) != 0)
    return false;
  failed = "fstat";
  if (g_os.fstat(fd, &st) != 0)
    return false;
  failed = "fchmod";
  // Only the 07777 bits are compared, so a set-group-ID bit the kernel dropped without an error
  // shows up here.
  if ((st.st_mode & 07777) != (mode & 07777)) {
    errno = EPERM;
    return false;
  }
  return true;
}

bool ReadGiven(int fd, const struct stat& st, Owner* given, bool* acl) {
  *given = Owner{st.st_uid, st.st_gid, st.st_mode};
  *acl = g_os.fgetxattr(fd, kAccessList, nullptr, 0) >= 0;
  if (!*acl && errno != ENODATA && errno != ENOTSUP)
    return false;
  return true;
}

bool HasCapabilities(const Attributes& attrs) {
  for (const auto& attr : attrs.list)
    if (attr.first == kCapability)
      return true;
  return false;
}

bool GiveRights(int temp, const Owner& given, bool acl, const Owner& page,
                const Attributes& attrs, const char** call) {
  *call = "fchown";
  // Passes -1 for whatever already matches, e.g. the same uid but another gid gives fchown(temp,
  // -1, page.gid).
  if ((page.uid != given.uid || page.gid != given.gid) &&
      g_os.fchown(temp, page.uid == given.uid ? uid_t(-1) : page.uid,
                  page.gid == given.gid ? gid_t(-1) : page.gid) != 0)
    return false;
  *call = "fsetxattr";
  for (const auto& attr : attrs.list) {
    // Capabilities are skipped here and wait for KeepPrivileges.
    if (attr.first != kCapability &&
        g_os.fsetxattr(temp, attr.first.c_str(), attr.second.data(),
                       attr.second.size(), 0) != 0)
      return false;
  }
  *call = "fremovexattr";
  // Removes an access list the new file got from the folder's default list but the page lacked.
  if (acl && !attrs.acl && g_os.fremovexattr(temp, kAccessList) != 0 &&
      errno != ENODATA)
    return false;
  // Setting or dropping an access list sets the group bits, and a change of
  // owner may drop bits: the mode goes last, whatever it was.
  mode_t mode = page.mode & 0777;
  *call = "fchmod";
  // chmod is skipped only when neither the bits, an access list, nor a change of owner could have
  // altered them.
  if ((given.mode & 07777) != mode || acl || attrs.acl ||
      page.uid != given.uid || page.gid != given.gid)
    return g_os.fchmod(temp, mode) == 0;
  return true;
}

bool KeepPrivileges(int temp, const Owner& page, const Attributes& attrs,
                    const char** call) {
  // SetMode, with its read-back, runs only when the page has bits in 07000.
  if ((page.mode & 07000) && !SetMode(temp, page.mode & 07777, call))
    return false;
  *call = "fsetxattr";
  for (const auto& attr : attrs.list) {
    if (attr.first == kCapability && !SetCapabilities(temp, attr.second))
      return false;
  }
  return true;
}
