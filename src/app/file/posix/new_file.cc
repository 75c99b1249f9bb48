// The new file of a replacement, and the only state of the file layer that
// lives outside the objects a run owns: what the signal handler must reach
// to remove the new file.
#include "app/file/posix/new_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "app/file/posix/os_calls.h"
#include "app/file/steps.h"
#include "app/file/stop.h"

namespace {

// What the handler knows of the new file under way, and all it knows: its
// folder, its name and which file it is. The name is copied in only when
// it fits, so the handler always finds a terminated name.
int g_folder = -1;
char g_name[NAME_MAX + 1];
dev_t g_dev = 0;
ino_t g_ino = 0;
volatile sig_atomic_t g_live = 0;
// During an exchange, the page's file as it was read, which then sits at
// the new file's name; removed only while it is that file as read. What
// else may sit there is another program's save, renamed over the page
// just before the exchange: it stays.
ReadFile g_read;
volatile sig_atomic_t g_exchanging = 0;

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  // The kernel's own SIGIO (SI_KERNEL) is a read lease broken while this
  // run held it, for an instant: nothing to end the run for.
  if (sig == SIGIO && info && info->si_code == SI_KERNEL)
    return;
  // The system's own calls, never the table's: a test may have swapped the
  // table when the signal comes. The name is removed only while it holds
  // the new file, or the page's file as read: a signal that comes while
  // the file is being named may find the name still free, or taken by
  // another file.
  struct stat st;
  if (g_live && ::fstatat(g_folder, g_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      ((st.st_dev == g_dev && st.st_ino == g_ino) ||
       (g_exchanging && g_read.Is(st))))
    ::unlinkat(g_folder, g_name, 0);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered as the handler returns, with the default action
}

// Every signal whose default action ends the process removes the new file
// first; one that the caller chose to ignore stays ignored. Installed with
// the first new file, or the first page about to be written (its lease),
// so runs that change nothing never pay for it.
void CatchFatalSignals() {
  static bool done = false;
  if (done)
    return;
  done = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    switch (sig) {
      case SIGKILL: case SIGSTOP:                      // cannot be caught
      case SIGCHLD: case SIGCONT: case SIGURG:         // end nothing
      case SIGWINCH: case SIGTSTP: case SIGTTIN: case SIGTTOU:
      case SIGPIPE: case SIGXFSZ:                      // ignored
        continue;
    }
    // One the caller ignores (SIGHUP under nohup) is looked at first and
    // left as it is: a handler put over it, even for a moment, would let
    // that signal end the run. The C library keeps two real-time signals
    // for itself; asking for them fails harmlessly.
    struct sigaction old;
    if (g_os.sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      g_os.sigaction(sig, &action, nullptr);
  }
}

}  // namespace

void CatchLeaseBreaks() { CatchFatalSignals(); }

namespace {

// Tells the handler of the file `st`, named `name` in `folder`, not yet
// live. False when the name does not fit.
bool Publish(int folder, const Text& name, const struct stat& st) {
  if (name.size() >= sizeof g_name)
    return false;
  g_live = 0;
  g_exchanging = 0;
  std::memcpy(g_name, name.c_str(), name.size() + 1);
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

// The failure of `call`, just made, in the step `step`: refused where the
// folder forbids it, failed otherwise.
OpResult FailedAt(const char* step, const char* call, bool may_refuse) {
  int error = errno;
  bool refused = may_refuse && (error == EACCES || error == EPERM);
  return OpResult::Make(refused ? Outcome::kRefused : Outcome::kFailed, error,
                        step, call);
}

// A name that does not fit: the page's name is too long to be given a new
// one.
OpResult NameTooLong(const char* step) {
  return OpResult::Make(Outcome::kFailed, ENAMETOOLONG, step);
}

}  // namespace

HeldSignals::HeldSignals(bool hold) : held_(false) {
  if (!hold)
    return;
  sigset_t all;
  sigfillset(&all);
  held_ = g_os.sigprocmask(SIG_BLOCK, &all, &old_) == 0;
}

HeldSignals::~HeldSignals() {
  int saved = errno;
  if (held_) g_os.sigprocmask(SIG_SETMASK, &old_, nullptr);
  errno = saved;
}

bool ReadFile::Is(const struct stat& st) const {
  return st.st_dev == dev && st.st_ino == ino && uint64_t(st.st_size) == size &&
         st.st_mtim.tv_sec == mtime.tv_sec &&
         st.st_mtim.tv_nsec == mtime.tv_nsec;
}

void PublishReadFile(const ReadFile& read) {
  g_exchanging = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_read = read;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_exchanging = 1;
}

void ForgetReadFile() { g_exchanging = 0; }

void Withdraw() {
  g_live = 0;
  g_exchanging = 0;
}

// A held signal is acted on as its hold ends: the run never goes on.
int StopStatus() { return 0; }

uint64_t RandomSeed() {
  uint64_t seed = 0;
  if (g_os.getrandom(&seed, sizeof seed, 0) != ssize_t(sizeof seed)) {
    struct timespec now = {0, 0};
    g_os.clock_gettime(CLOCK_MONOTONIC, &now);
    seed ^= uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
            uint64_t(g_os.getpid());
  }
  return seed;
}

OpResult NewFile::Create(const std::shared_ptr<Folder>& folder,
                         const Text& page, mode_t mode, NewFiles* files) {
  Drop();
  CatchFatalSignals();
  folder_ = folder;
  page_ = page;
  named_ = false;
  locked_ = false;
  const int at = folder_->fd.get();
  if (files->unnamed && files->named.count(folder_->dev) == 0) {
    fd_.Reset(g_os.openat(at, ".",
                          O_TMPFILE | O_WRONLY | O_NONBLOCK | O_CLOEXEC, mode));
    if (fd_.ok()) {
      if (g_os.fstat(fd_.get(), &st_) != 0) {
        OpResult failed = FailedAt(kMakeNewFile, "fstat", false);
        fd_.Reset(-1);
        return failed;
      }
      // Named later, it is held from the start where another page's run
      // could take it for a leftover of its own page.
      locked_ = MayShareNewFileNames(page) &&
                g_os.flock(fd_.get(), LOCK_EX | LOCK_NB) == 0;
      return OpResult::Done();
    }
    // A file system (or a kernel) without unnamed files.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return FailedAt(kMakeNewFile, "openat", true);
    files->named.insert(folder_->dev);
  }
  named_ = true;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    Text temp = TemporaryName(page, files->numbers.Next());
    if (temp.size() >= sizeof g_name)
      return NameTooLong(kMakeNewFile);
    {
      // A file with a name can be opened by others as soon as it is made,
      // and an open file stays open whatever its rights become: it starts
      // private, and is given the page's rights before a byte is written.
      // Signals wait from its making until the handler knows it.
      HeldSignals held;
      fd_.Reset(g_os.openat(
          at, temp.c_str(),
          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
          mode & 0600));
      if (!fd_.ok() && errno != EEXIST)
        return FailedAt(kMakeNewFile, "openat", true);
      if (fd_.ok()) {
        // From here on, whatever happens, the object removes it.
        name_ = temp;
        if (g_os.fstat(fd_.get(), &st_) != 0) {
          OpResult failed = FailedAt(kMakeNewFile, "fstat", false);
          Drop();
          return failed;
        }
        Publish(at, temp, st_);
        Live();
      }
    }
    if (fd_.ok()) {
      // Held until the file and every copy of its descriptor close, after
      // the rename or the removal: a run that finds it can tell it is no
      // leftover. (A file system without locks: its leftovers stay.)
      locked_ = g_os.flock(fd_.get(), LOCK_EX | LOCK_NB) == 0;
      return OpResult::Done();
    }
    // Someone made that name first: draw names nobody has seen coming.
    files->numbers.Seed(RandomSeed());
  }
  return OpResult::Make(Outcome::kFailed, EEXIST, kMakeNewFile, "openat");
}

OpResult NewFile::Close(bool keep, NewFiles* files) {
  const int at = folder_->fd.get();
  for (int attempt = 0; name_.empty(); ++attempt) {
    if (attempt == kNameAttempts) {
      fd_.Reset(-1);
      return OpResult::Make(Outcome::kFailed, EEXIST, kNameNewFile, "linkat");
    }
    Text temp = TemporaryName(page_, files->numbers.Next());
    if (!Publish(at, temp, st_)) {
      fd_.Reset(-1);
      return NameTooLong(kNameNewFile);
    }
    // The handler knows the file before it has a name: a signal that comes
    // while it is being named (delivered as linkat returns) removes it.
    Live();
    // Linking a file by its descriptor takes a privilege (root has it);
    // /proc/self/fd gives any process the same.
    int r = -1;
    if (files->link != 2) {
      r = g_os.linkat(fd_.get(), "", at, temp.c_str(), AT_EMPTY_PATH);
      if (r == 0)
        files->link = 1;
      else if (files->link == 0 && errno == ENOENT)
        files->link = 2;
    }
    if (files->link == 2) {
      Text proc = "/proc/self/fd/" + std::to_string(fd_.get());
      r = g_os.linkat(AT_FDCWD, proc.c_str(), at, temp.c_str(),
                      AT_SYMLINK_FOLLOW);
      if (r != 0 && errno == ENOENT) {
        // No /proc: this file cannot be named, the next ones are made named.
        files->unnamed = false;
        files->link = 0;
        errno = EXDEV;
      }
    }
    if (r == 0) {
      name_ = temp;
      break;
    }
    int error = errno;
    Withdraw();
    if (error != EEXIST) {
      fd_.Reset(-1);
      return OpResult::Make(
          error == EXDEV ? Outcome::kRefused : Outcome::kFailed, error,
          kNameNewFile, "linkat");
    }
    files->numbers.Seed(RandomSeed());
  }
  if (keep || locked_) {
    kept_.Reset(g_os.fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!kept_.ok()) {
      OpResult failed = FailedAt(kNameNewFile, "fcntl", false);
      fd_.Reset(-1);
      return failed;
    }
  }
  // The close reports what the file system could not write (a network
  // file system writes at the close), before the file takes the page's
  // place.
  if (!fd_.Close()) {
    OpResult failed = FailedAt(kWriteNewFile, "close", false);
    kept_.Reset(-1);
    return failed;
  }
  return OpResult::Done();
}

OpResult NewFile::Rename(const Text& page) {
  const int at = folder_->fd.get();
  if (g_os.renameat(at, name_.c_str(), at, page.c_str()) != 0) {
    // A folder may refuse to let one user replace another's file (sticky),
    // or a file may be mounted where it stands.
    int error = errno;
    bool refused = error == EPERM || error == EACCES || error == EBUSY;
    return OpResult::Make(refused ? Outcome::kRefused : Outcome::kFailed,
                          error, kPutInPlace, "renameat");
  }
  Withdraw();
  name_.clear();
  return OpResult::Done();
}

OpResult NewFile::Drop() {
  OpResult r = OpResult::Done();
  // Only an exception leaves an exchange half-way: its name is looked at
  // first, and what another program put there stays, told.
  struct stat st;
  if (!name_.empty() && exchanged_ &&
      !(g_os.fstatat(folder_->fd.get(), name_.c_str(), &st,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
        ((st.st_dev == st_.st_dev && st.st_ino == st_.st_ino) ||
         read_.Is(st)))) {
    r = OpResult::Make(Outcome::kFailed, 0, kDropNewFile);
    r.cause.kept = kHeldBefore + name_;
    Withdraw();
    name_.clear();
  }
  exchanged_ = false;
  // Removed while its lock is still held, then closed. A signal in between
  // may remove it a second time, which finds nothing.
  if (!name_.empty() &&
      g_os.unlinkat(folder_->fd.get(), name_.c_str(), 0) != 0 &&
      errno != ENOENT)
    r = FailedAt(kDropNewFile, "unlinkat", false);
  if (!name_.empty())
    Withdraw();
  name_.clear();
  fd_.Reset(-1);
  kept_.Reset(-1);
  return r;
}

void FailWritesInsteadOfDying() {
  // A report nobody reads any more, or a file-size limit, fails the write
  // that meets it instead of ending the run.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  g_os.sigaction(SIGPIPE, &ignore, nullptr);
  g_os.sigaction(SIGXFSZ, &ignore, nullptr);
}
