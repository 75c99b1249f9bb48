// The only state of the file layer that lives outside the objects a run
// owns: what the signal handler must reach to remove the new file.
#include "app/file/posix/new_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "app/file/page_ops.h"
#include "app/file/posix/fd.h"
#include "app/file/posix/os_calls.h"
#include "app/file/stop.h"

namespace {

// The new file under way: its folder, its name and which file it is. The
// name is copied in only when it fits, so the handler always finds a
// terminated name.
int g_folder = -1;
char g_name[NAME_MAX + 1];
dev_t g_dev = 0;
ino_t g_ino = 0;
volatile sig_atomic_t g_live = 0;

void OnFatalSignal(int sig) {
  // The name is removed only while it holds the new file: a signal that
  // comes while the file is being named may find the name still free, or
  // taken by another file.
  struct stat st;
  if (g_live &&
      g_os.fstatat(g_folder, g_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      st.st_dev == g_dev && st.st_ino == g_ino)
    g_os.unlinkat(g_folder, g_name, 0);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered as the handler returns, with the default action
}

// Every signal whose default action ends the process removes the new file
// first; one that the caller chose to ignore stays ignored. Installed with
// the first new file, so runs that change nothing never pay for it.
void CatchFatalSignals() {
  static bool done = false;
  if (done)
    return;
  done = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    switch (sig) {
      case SIGKILL: case SIGSTOP:                      // cannot be caught
      case SIGCHLD: case SIGCONT: case SIGURG:         // end nothing
      case SIGWINCH: case SIGTSTP: case SIGTTIN: case SIGTTOU:
      case SIGPIPE: case SIGXFSZ:                      // ignored
        continue;
    }
    // The C library keeps two real-time signals for itself; asking for
    // them fails harmlessly.
    struct sigaction old;
    if (sigaction(sig, &action, &old) == 0 && old.sa_handler == SIG_IGN)
      sigaction(sig, &old, nullptr);
  }
}

}  // namespace

HeldSignals::HeldSignals() {
  sigset_t all;
  sigfillset(&all);
  held_ = g_os.sigprocmask(SIG_BLOCK, &all, &old_) == 0;
}

HeldSignals::~HeldSignals() {
  int saved = errno;
  if (held_) g_os.sigprocmask(SIG_SETMASK, &old_, nullptr);
  errno = saved;
}

// A held signal is acted on as its hold ends: the run never goes on.
int StopStatus() { return 0; }

uint64_t RandomSeed() {
  uint64_t seed = 0;
  if (g_os.getrandom(&seed, sizeof seed, 0) != ssize_t(sizeof seed)) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    seed ^= uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ uint64_t(getpid());
  }
  return seed;
}

namespace {

// Copies `temp` in as the name of the file `st` for the handler, not yet
// live. False (ENAMETOOLONG) when it does not fit.
bool SetName(int folder, const Text& temp, const struct stat& st) {
  if (temp.size() >= sizeof g_name) {
    errno = ENAMETOOLONG;
    return false;
  }
  g_live = 0;
  std::memcpy(g_name, temp.c_str(), temp.size() + 1);
  g_folder = folder;
  g_dev = st.st_dev;
  g_ino = st.st_ino;
  return true;
}

// The new file's name and folder are in place: from now on the handler
// removes it.
void Live() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_live = 1;
}

// The page whose new file is under way, for naming an unnamed file.
Text g_page;

// Closes `fd`, keeping errno.
void CloseKeepingError(int fd) {
  int saved = errno;
  g_os.close(fd);
  errno = saved;
}

}  // namespace

int CreateNewFile(int folder, dev_t dev, const Text& name, mode_t mode,
                  NewFiles* files, struct stat* st, bool* named,
                  const char** call) {
  CatchFatalSignals();
  *call = "openat";
  g_live = 0;
  *named = false;
  if (files->unnamed && files->named.count(dev) == 0) {
    int fd = g_os.openat(folder, ".",
                         O_TMPFILE | O_WRONLY | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd >= 0) {
      if (g_os.fstat(fd, st) != 0) {
        *call = "fstat";
        CloseKeepingError(fd);
        return -1;
      }
      g_folder = folder;
      g_page = name;
      return fd;
    }
    // A file system (or a kernel) without unnamed files.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return -1;
    files->named.insert(dev);
  }
  *named = true;
  for (int attempt = 0; attempt < 100; ++attempt) {
    Text temp = TemporaryName(name, files->numbers.Next());
    if (temp.size() >= sizeof g_name) {
      *call = nullptr;  // the page's name is too long to be given a new one
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd;
    {
      // A file with a name can be opened by others as soon as it is made,
      // and an open file stays open whatever its rights become: it starts
      // private, and is given the page's rights before a byte is written.
      // Signals wait from its making until the handler knows it.
      HeldSignals held;
      fd = g_os.openat(
          folder, temp.c_str(),
          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
          mode & 0600);
      if (fd >= 0 && g_os.fstat(fd, st) != 0) {
        *call = "fstat";
        int saved = errno;
        g_os.unlinkat(folder, temp.c_str(), 0);
        g_os.close(fd);
        errno = saved;
        return -1;
      }
      if (fd >= 0) {
        SetName(folder, temp, *st);
        Live();
      }
    }
    if (fd >= 0) {
      // Held until the file and every copy of its descriptor close, after
      // the rename or the removal: a run that finds it can tell it is no
      // leftover.
      if (g_os.flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A file system without locks: its leftovers stay.
      }
      return fd;
    }
    if (errno != EEXIST)
      return -1;
    // Someone made that name first: draw names nobody has seen coming.
    files->numbers.Seed(RandomSeed());
  }
  errno = EEXIST;
  return -1;
}

bool CloseNewFile(int fd, const struct stat& st, NewFiles* files, int* kept,
                  const char** call) {
  if (kept)
    *kept = -1;
  *call = "linkat";
  for (int attempt = 0; !g_live; ++attempt) {
    if (attempt == 100) {
      g_os.close(fd);
      errno = EEXIST;
      return false;
    }
    if (!SetName(g_folder, TemporaryName(g_page, files->numbers.Next()), st)) {
      *call = nullptr;  // the page's name is too long to be given a new one
      CloseKeepingError(fd);
      return false;
    }
    // The handler knows the file before it has a name: a signal that comes
    // while it is being named (delivered as linkat returns) removes it.
    Live();
    // Linking a file by its descriptor takes a privilege (root has it);
    // /proc/self/fd gives any process the same.
    int r = -1;
    if (files->link != 2) {
      r = g_os.linkat(fd, "", g_folder, g_name, AT_EMPTY_PATH);
      if (r == 0)
        files->link = 1;
      else if (files->link == 0 && errno == ENOENT)
        files->link = 2;
    }
    if (files->link == 2) {
      Text proc = "/proc/self/fd/" + std::to_string(fd);
      r = g_os.linkat(AT_FDCWD, proc.c_str(), g_folder, g_name,
                      AT_SYMLINK_FOLLOW);
      if (r != 0 && errno == ENOENT) {
        // No /proc: this file cannot be named, the next ones are made named.
        files->unnamed = false;
        files->link = 0;
        errno = EXDEV;
      }
    }
    if (r == 0)
      break;
    g_live = 0;
    if (errno != EEXIST) {
      CloseKeepingError(fd);
      return false;
    }
    files->numbers.Seed(RandomSeed());
  }
  *call = "fcntl";
  if (kept && (*kept = g_os.fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0) {
    CloseKeepingError(fd);
    return false;
  }
  // The close reports what the file system could not write (a network
  // file system writes at the close), before the file takes the page's
  // place.
  *call = "close";
  if (g_os.close(fd) != 0) {
    if (kept) {
      CloseKeepingError(*kept);
      *kept = -1;
    }
    return false;
  }
  return true;
}

bool RenameNewFile(const Text& name, bool replace) {
  int r = replace ? g_os.renameat(g_folder, g_name, g_folder, name.c_str())
                  : g_os.renameat2(g_folder, g_name, g_folder, name.c_str(),
                                   RENAME_NOREPLACE);
  if (r != 0)
    return false;
  g_live = 0;
  return true;
}

bool DropNewFile() {
  // A signal in between may remove it a second time, which finds nothing.
  if (g_live && g_os.unlinkat(g_folder, g_name, 0) != 0 && errno != ENOENT)
    return false;
  g_live = 0;
  return true;
}

bool IsNewFile(int folder, const char* name) {
  return g_live && g_folder == folder && std::strcmp(name, g_name) == 0;
}

void FailWritesInsteadOfDying() {
  // A report nobody reads any more, or a file-size limit, fails the write
  // that meets it instead of ending the run.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}
