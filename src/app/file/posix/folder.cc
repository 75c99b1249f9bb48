// Folders are opened once and then only used through their descriptors:
// what a name in them holds is asked of the folder, never of a path that
// another program could change on the way.
#include "app/file/posix/folder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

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

std::shared_ptr<Folder> OpenFolder(int at, const Text& path) {
  auto folder = std::make_shared<Folder>();
  // A folder that may only be passed through, not listed, still serves.
  folder->fd.Reset(OpenAnyLength(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder->fd.ok())
    return nullptr;
  struct statx sx;
  if (g_os.statx(folder->fd.get(), "", AT_EMPTY_PATH, 0, &sx) != 0)
    return nullptr;
  folder->append_only = (sx.stx_attributes & STATX_ATTR_APPEND) != 0;
  return folder;
}

std::shared_ptr<Folder> FolderCache::Get(const Text& path) {
  if (!folder_ || path != path_) {
    folder_.reset();
    path_.clear();
    folder_ = OpenFolder(AT_FDCWD, path);
    if (!folder_)
      return nullptr;
    path_ = path;
  }
  return folder_;
}

bool FollowLink(std::shared_ptr<Folder>* folder, Text* name) {
  char target[PATH_MAX + 1];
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
    errno = EISDIR;
    return false;
  }
  std::shared_ptr<Folder> next =
      OpenFolder(link[0] == '/' ? AT_FDCWD : (*folder)->fd.get(),
                 slash == 0 ? "/" : link.substr(0, slash));
  if (!next)
    return false;
  *folder = next;
  *name = link.substr(slash + 1);
  return true;
}
