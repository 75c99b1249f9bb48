// Whole-file transfer on POSIX file descriptors, every call's result
// checked. A target is never cut and rewritten where it stands: the new text
// goes to a new file beside it, which is renamed over it once complete, so
// that a full disk, a failed write or a killed process leaves the old text.
#include "app/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "app/read_loop.h"
#include "buffer/anew.h"

namespace {

// Closes a descriptor when it goes out of scope, on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and says whether everything written reached the file.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, data, n);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    data += put;
    n -= size_t(put);
  }
  return true;
}

// The temporary file under way, for the interrupt handler to remove.
char g_temp_path[PATH_MAX + 64];
volatile sig_atomic_t g_temp_live = 0;
const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void OnInterrupt(int sig) {
  if (g_temp_live)
    unlink(g_temp_path);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered as the handler returns, with the default action
}

// Holds off the interrupts while the temporary file comes into being or
// goes, so that the handler always knows whether there is one.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kInterrupts)
      sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

mode_t Umask() {
  static mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

// Creates a new file beside `path`, named after it so a stray one is easy to
// recognise ('.page.html.plexa-1234-0.tmp'), and registers it with the
// interrupt handler. Returns the descriptor, or -1 with errno set.
int CreateTemporary(const Text& path, mode_t mode) {
  size_t slash = path.rfind('/');
  Text dir = slash == Text::npos ? "" : path.substr(0, slash + 1);
  Text name = slash == Text::npos ? path : path.substr(slash + 1);
  if (name.size() > 120)
    name.resize(120);  // leave room within the longest file name
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    Text temp = dir + "." + name + ".plexa-" + std::to_string(getpid()) + "-" +
                std::to_string(counter++) + ".tmp";
    if (temp.size() >= sizeof g_temp_path) {
      errno = ENAMETOOLONG;
      return -1;
    }
    InterruptsHeld held;
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  mode & 0777);
    if (fd >= 0) {
      std::memcpy(g_temp_path, temp.c_str(), temp.size() + 1);
      g_temp_live = 1;
      return fd;
    }
    if (errno != EEXIST)
      return -1;
  }
  return -1;
}

// Removes the temporary file, or renames it to `path` when `to` is given.
bool FinishTemporary(const Text* to) {
  InterruptsHeld held;
  bool ok = to ? rename(g_temp_path, to->c_str()) == 0 : false;
  if (!ok)
    unlink(g_temp_path);
  g_temp_live = 0;
  return ok;
}

// Gives the new file the old one's owner, group and permission bits, as far
// as this process may.
void CopyAttributes(int fd, const struct stat& old) {
  if (old.st_uid != geteuid() || old.st_gid != getegid()) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not allowed: the new file stays ours, as a copy would be.
    }
  }
  mode_t mode = old.st_mode & 07777;
  // Creation applied the umask, and a change of owner drops set-id bits.
  if ((mode & ~Umask()) != mode || (mode & 07000) != 0)
    fchmod(fd, mode);
}

// The fallback where no new file can be made beside the target: rewrite it
// where it stands. Room for the new length is taken first, so that a full
// disk fails before anything changes; a crash part-way can still leave a
// mix of old and new text.
int WriteInPlace(const Text& path, const Text& content, bool regular) {
  Fd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return -1;
  off_t size = static_cast<off_t>(content.size());
  if (regular && size > 0) {
    int err = posix_fallocate(fd.get(), 0, size);
    if (err != 0 && err != EOPNOTSUPP && err != EINVAL)
      return -1;
  }
  if (!WriteAll(fd.get(), content.data(), content.size()))
    return -1;
  if (regular && ftruncate(fd.get(), size) != 0)
    return -1;
  return fd.Close() ? 0 : -1;
}

}  // namespace

void RemoveTemporaryFileOnInterrupt() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int sig : kInterrupts) {
    struct sigaction old;
    // An interrupt the caller chose to ignore stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(sig, &action, nullptr);
  }
}

int ReadWholeFile(const Text& Path, Text& Content, size_t Limit) {
  Fd fd(open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return -1;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
    return -1;
  // Only a regular file's length is known in advance; a pipe or a device is
  // read to its end.
  size_t hint = 0;
  if (S_ISREG(st.st_mode)) {
    if (static_cast<unsigned long long>(st.st_size) > Limit)
      return -1;
    hint = static_cast<size_t>(st.st_size);
  }
  // The buffer lives only for this read; any failure to get it (ANew's own
  // message, or the allocator's) means the file cannot be held.
  try {
    ANew<char, 1> ibuf;
    size_t size = 0;
    auto read_some = [&fd](char* into, size_t n) -> long {
      ssize_t got;
      do
        got = read(fd.get(), into, n);
      while (got < 0 && errno == EINTR);
      return static_cast<long>(got);
    };
    if (!ReadToEnd(read_some, hint, Limit, ibuf, &size))
      return -1;
    Content.assign(ibuf.Data(), size);
  } catch (...) {
    return -1;
  }
  return 0;
}

int WriteWholeFile(const Text& Path, const Text& Content) {
  // A link stays a link: the file it leads to is the one replaced.
  Text real = Path;
  struct stat st;
  bool exists = lstat(Path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT)
    return -1;
  if (exists && S_ISLNK(st.st_mode)) {
    char* resolved = realpath(Path.c_str(), nullptr);
    if (!resolved)
      return -1;
    real = resolved;
    free(resolved);
    if (stat(real.c_str(), &st) != 0)
      return -1;
  }
  if (exists) {
    // What may not be written in place may not be replaced either, even
    // where the folder would allow the rename.
    if (faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0)
      return -1;
    // A device or a pipe is written to, never replaced by a file.
    if (!S_ISREG(st.st_mode))
      return WriteInPlace(real, Content, false);
  }
  mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~Umask());
  Fd temp(CreateTemporary(real, mode));
  if (temp.get() < 0) {
    if (exists && (errno == EACCES || errno == EPERM))
      return WriteInPlace(real, Content, true);
    return -1;
  }
  bool ok = WriteAll(temp.get(), Content.data(), Content.size());
  if (ok && exists)
    CopyAttributes(temp.get(), st);
  ok = temp.Close() && ok;
  return FinishTemporary(ok ? &real : nullptr) ? 0 : -1;
}
