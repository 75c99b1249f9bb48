// What a fault test holds a page to, on POSIX systems: a snapshot of a
// file's text and rights, and the rights a test gives a page (an access
// list, a capability, an append-only folder) without outside tools.
#ifndef PLEXA_TESTS_SUPPORT_PAGE_RIGHTS_H_
#define PLEXA_TESTS_SUPPORT_PAGE_RIGHTS_H_

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

namespace page_rights {

typedef std::string Text;

// An access list as the kernel stores it: the owner, one more user, the
// owning group, the mask and others.
inline Text AccessList() {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const Entry entries[] = {{0x01, 7, ~0u},
                           {0x02, 6, 1234},
                           {0x04, 5, ~0u},
                           {0x10, 7, ~0u},
                           {0x20, 5, ~0u}};
  Text v(4, '\0');
  uint32_t version = 2;
  std::memcpy(&v[0], &version, 4);
  for (const Entry& e : entries)
    v.append(reinterpret_cast<const char*>(&e), sizeof e);
  return v;
}

// A file capability (CAP_NET_BIND_SERVICE, effective), revision 2.
inline Text Capability() {
  const uint32_t words[] = {0x02000001u, 1u << 10, 0, 0, 0};
  return Text(reinterpret_cast<const char*>(words), sizeof words);
}

// Makes the page `path` with `text` and every right a page may have: an
// access list, a user attribute, set-id bits (06755, or 04755 for a user
// that is not root), and with `others` (root only) another user's owner,
// group and a capability. "" or what failed.
inline Text MakePage(const Text& path, const Text& text, bool others) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0)
    return "open: " + Text(strerror(errno));
  Text acl = AccessList(), cap = Capability(), failed;
  if (write(fd, text.data(), text.size()) != ssize_t(text.size()))
    failed = "write";
  else if (others && fchown(fd, 65534, 65534) != 0)
    failed = "fchown";
  else if (fsetxattr(fd, "system.posix_acl_access", acl.data(), acl.size(),
                     0) != 0)
    failed = "access list";
  else if (fchmod(fd, others ? 06755 : 04755) != 0)
    failed = "fchmod";
  else if (fsetxattr(fd, "user.plexa", "kept", 4, 0) != 0)
    failed = "user attribute";
  else if (others &&
           fsetxattr(fd, "security.capability", cap.data(), cap.size(), 0) != 0)
    failed = "capability";
  if (!failed.empty())
    failed += ": " + Text(strerror(errno));
  close(fd);
  return failed;
}

// What a promise covers of a file: text, owner, group, mode, attributes.
struct Snapshot {
  bool exists = false;
  Text text;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  std::map<Text, Text> xattrs;
  bool operator==(const Snapshot& o) const {
    return exists == o.exists && text == o.text && uid == o.uid &&
           gid == o.gid && mode == o.mode && xattrs == o.xattrs;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  if (!s.exists)
    return os << "no file";
  os << "uid " << s.uid << " gid " << s.gid << " mode " << std::oct << s.mode
     << std::dec << " attributes";
  for (const auto& x : s.xattrs)
    os << " " << x.first << "(" << x.second.size() << ")";
  return os << " text " << s.text.size() << " bytes";
}

inline Snapshot Take(const Text& path) {
  Snapshot s;
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  s.text = all.str();
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    s.exists = true;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.mode = st.st_mode;
  }
  char names[4096];
  ssize_t n = llistxattr(path.c_str(), names, sizeof names);
  for (const char* p = names; n > 0 && p < names + n; p += strlen(p) + 1) {
    char value[4096];
    ssize_t got = lgetxattr(path.c_str(), p, value, sizeof value);
    s.xattrs[p] = got < 0 ? "?" : Text(value, size_t(got));
  }
  return s;
}

inline std::set<Text> Names(const Text& dir) {
  std::set<Text> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// Sets or clears the append-only flag of the folder `dir` (root only).
inline bool AppendOnly(const Text& dir, bool on) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

}  // namespace page_rights

#endif  // PLEXA_TESTS_SUPPORT_PAGE_RIGHTS_H_
