// Folders are opened once and then only used through their descriptors:
// what a name in them holds is asked of the folder, never of a path that
// another program could change on the way.
#include "app/file/posix/folder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "app/file/posix/os_calls.h"

int OpenAnyLength(int at, const Text& path, int flags) {
  int fd = g_os.openat(at, path.c_str(), flags, 0);
  if (fd >= 0 || errno != ENAMETOOLONG)
    return fd;
  Fd dir;
  size_t start = 0;
  if (path[0] == '/') {
    dir.Reset(g_os.openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    start = 1;
  }
  while (path.size() - start >= PATH_MAX) {
    size_t cut = path.rfind('/', start + PATH_MAX - 2);
    if (cut == Text::npos || cut <= start) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int next = g_os.openat(dir.ok() ? dir.get() : at,
                           path.substr(start, cut - start).c_str(),
                           O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (next < 0)
      return -1;
    dir.Reset(next);
    start = cut + 1;
  }
  return g_os.openat(dir.ok() ? dir.get() : at, path.c_str() + start, flags, 0);
}

int OpenToRead(int at, const Text& path, int flags) {
  // O_NOATIME is refused (EPERM) for another user's file: it is then opened
  // as any reader would.
  int fd = OpenAnyLength(at, path, flags | O_NOATIME);
  if (fd < 0 && errno == EPERM)
    fd = OpenAnyLength(at, path, flags);
  return fd;
}

std::shared_ptr<Folder> OpenFolder(int at, const Text& path,
                                   const char** call) {
  auto folder = std::make_shared<Folder>();
  // A folder that may only be passed through, not listed, still serves.
  *call = "openat";
  folder->fd.Reset(OpenAnyLength(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder->fd.ok())
    return nullptr;
  *call = "statx";
  struct statx sx;
  if (g_os.statx(folder->fd.get(), "", AT_EMPTY_PATH, STATX_INO, &sx) != 0)
    return nullptr;
  folder->dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  folder->ino = sx.stx_ino;
  folder->append_only = (sx.stx_attributes & STATX_ATTR_APPEND) != 0;
  return folder;
}

namespace {

// Whether `path` still leads to `folder`, as the system resolves it now;
// its append-only flag is read again on the way, as it may have changed.
// The working folder is always what a path without a folder means: this
// process holds it, wherever it was moved. A path too long to look at in
// one call is opened again.
bool StillThere(const Text& path, Folder* folder) {
  if (path == ".")
    return true;
  struct statx sx;
  if (g_os.statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &sx) != 0 ||
      makedev(sx.stx_dev_major, sx.stx_dev_minor) != folder->dev ||
      sx.stx_ino != folder->ino)
    return false;
  folder->append_only = (sx.stx_attributes & STATX_ATTR_APPEND) != 0;
  return true;
}

}  // namespace

void SplitPath(const Text& path, Text* folder, Text* name) {
  size_t slash = path.rfind('/');
  *name = slash == Text::npos ? path : path.substr(slash + 1);
  *folder = slash == Text::npos ? "."
            : slash == 0        ? "/"
                                : path.substr(0, slash);
}

std::shared_ptr<Folder> FolderCache::Get(const Text& path, const char** call) {
  if (!folder_ || path != path_ || !StillThere(path, folder_.get())) {
    folder_.reset();
    path_.clear();
    folder_ = OpenFolder(AT_FDCWD, path, call);
    if (!folder_)
      return nullptr;
    path_ = path;
  }
  return folder_;
}

bool FollowLink(std::shared_ptr<Folder>* folder, Text* name,
                const char** call) {
  char target[PATH_MAX + 1];
  *call = "readlinkat";
  ssize_t n =
      g_os.readlinkat((*folder)->fd.get(), name->c_str(), target, PATH_MAX);
  if (n <= 0)
    return false;
  Text link(target, size_t(n));
  size_t slash = link.rfind('/');
  if (slash == Text::npos) {
    *name = link;
    return true;
  }
  if (slash + 1 == link.size()) {
    *call = nullptr;  // the link names a folder
    errno = EISDIR;
    return false;
  }
  std::shared_ptr<Folder> next =
      OpenFolder(link[0] == '/' ? AT_FDCWD : (*folder)->fd.get(),
                 slash == 0 ? "/" : link.substr(0, slash), call);
  if (!next)
    return false;
  *folder = next;
  *name = link.substr(slash + 1);
  return true;
}
