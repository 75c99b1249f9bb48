// The only state of the file layer that lives outside the objects a run
// owns: what the signal handler must reach to remove the new file.
#include "app/file/posix/new_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "app/file/page_ops.h"

namespace {

// The new file under way. The name is copied in only when it fits, so the
// handler always finds a terminated name.
int g_folder = -1;
char g_name[NAME_MAX + 1];
volatile sig_atomic_t g_live = 0;

void OnFatalSignal(int sig) {
  if (g_live)
    unlinkat(g_folder, g_name, 0);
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

uint64_t RandomSeed() {
  uint64_t seed = 0;
  if (getrandom(&seed, sizeof seed, 0) != ssize_t(sizeof seed)) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    seed ^= uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ uint64_t(getpid());
  }
  return seed;
}

int CreateNewFile(int folder, const Text& name, mode_t mode,
                  TemporaryNumbers* numbers) {
  CatchFatalSignals();
  for (int attempt = 0; attempt < 100; ++attempt) {
    Text temp = TemporaryName(name, numbers->Next());
    if (temp.size() >= sizeof g_name) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(g_name, temp.c_str(), temp.size() + 1);
    g_folder = folder;
    // The name must be in place before the handler may look at it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_live = 1;
    int fd = openat(folder, g_name,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0)
      return fd;
    g_live = 0;
    if (errno != EEXIST)
      return -1;
    // Someone made that name first: draw names nobody has seen coming.
    numbers->Seed(RandomSeed());
  }
  errno = EEXIST;
  return -1;
}

bool RenameNewFile(const Text& name, bool replace) {
  int r = replace ? renameat(g_folder, g_name, g_folder, name.c_str())
                  : renameat2(g_folder, g_name, g_folder, name.c_str(),
                              RENAME_NOREPLACE);
  if (r != 0)
    return false;
  g_live = 0;
  return true;
}

void DropNewFile() {
  // A signal in between may remove it a second time, which finds nothing.
  if (g_live) {
    int saved = errno;
    unlinkat(g_folder, g_name, 0);
    errno = saved;
  }
  g_live = 0;
}

void FailWritesInsteadOfDying() {
  // A report nobody reads any more, or a file-size limit, fails the write
  // that meets it instead of ending the run.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}
