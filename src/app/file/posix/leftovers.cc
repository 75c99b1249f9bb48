// Removing what killed runs left: only files of this user, named exactly
// as the new files of the page are named, that no living run holds
// (locked), and never through a link; nothing else under such a name is
// even opened. The folder is listed once; the
// pages of a folder that holds none pay nothing more.
#include "app/file/posix/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/file/posix/fd.h"
#include "app/file/posix/os_calls.h"
#include "app/file/temp_name.h"

namespace {

// '.PAGE.plexa-' 16 hexadecimal digits '.tmp'
const char kMiddle[] = ".plexa-";
const char kEnd[] = ".tmp";
const size_t kTail = sizeof kMiddle - 1 + 16 + sizeof kEnd - 1;

}  // namespace

void Leftovers::Remove(const Folder& folder, const Text& name) {
  // The folder's own identity, known since it was opened: a page of a
  // folder already listed costs no call.
  auto listed = folders_.find({folder.dev, folder.ino});
  if (listed == folders_.end())
    listed = folders_
                 .emplace(std::make_pair(folder.dev, folder.ino),
                          List(folder.fd.get()))
                 .first;
  Names& names = listed->second;
  if (names.empty())
    return;
  // The page's part of its new files' names, however TemporaryName cuts
  // a long name: the whole name, where it is not cut.
  Text page = TemporaryName(name, 0);
  page = page.substr(1, page.size() - 1 - kTail);
  auto range = names.equal_range(page);
  uid_t me = g_os.geteuid();
  const int at = folder.fd.get();
  for (auto it = range.first; it != range.second; ++it) {
    const char* found = it->second.c_str();
    // A name is only a name: a named pipe, a device, a folder or another
    // user's file may sit under it. Opening is itself an act on some of
    // them (it lets a writer blocked on a named pipe go on, and its text
    // is then lost; it sets off a device), so what the name holds is
    // looked at through O_PATH, which opens nothing, and only a regular
    // file of this user is opened, through that very descriptor
    // (/proc/self/fd), not through the name, which may hold another file by
    // then. No /proc: the leftover stays.
    Fd path(g_os.openat(at, found, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    struct stat st, now;
    // A new file has one name: a file with another is someone's, whatever
    // this name says.
    if (!path.ok() || g_os.fstat(path.get(), &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != me)
      continue;
    const Text proc = "/proc/self/fd/" + std::to_string(path.get());
    Fd fd(g_os.openat(AT_FDCWD, proc.c_str(),
                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    // Its run is gone when nobody holds its lock; and the name must still
    // hold the file that was looked at.
    if (fd.ok() && g_os.fstat(fd.get(), &now) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino &&
        g_os.flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
        g_os.fstatat(at, found, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      g_os.unlinkat(at, found, 0);
  }
  names.erase(range.first, range.second);
}

Leftovers::Names Leftovers::List(int folder) {
  Names names;
  const Text middle_of(kMiddle), end_of(kEnd);
  Fd fd(g_os.openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!fd.ok())
    return names;
  // The listing owns the descriptor once it has it, and is closed on every
  // way out.
  struct CloseDir {
    void operator()(DIR* dir) const { g_os.closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(g_os.fdopendir(fd.get()));
  if (!dir)
    return names;
  fd.release();
  while (struct dirent* entry = g_os.readdir(dir.get())) {
    Text found = entry->d_name;
    if (found.size() <= 1 + kTail || found[0] != '.')
      continue;
    size_t middle = found.size() - kTail;
    if (found.compare(middle, middle_of.size(), middle_of) != 0 ||
        found.compare(found.size() - end_of.size(), end_of.size(), end_of) !=
            0 ||
        found.find_first_not_of("0123456789abcdef",
                                middle + middle_of.size()) !=
            found.size() - end_of.size())
      continue;
    names.emplace(found.substr(1, middle - 1), found);
  }
  return names;
}
