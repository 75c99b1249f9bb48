// The new file of a replacement: made, named, closed, renamed or removed,
// with the signal handler told of it at every step (new_file_registry.h).
#include "app/file/posix/new_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/file/posix/new_file_registry.h"
#include "app/file/posix/os_calls.h"
#include "app/file/posix/signals.h"
#include "app/file/steps.h"

namespace {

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

bool ReadFile::Is(const struct stat& st) const {
  return st.st_dev == dev && st.st_ino == ino && uint64_t(st.st_size) == size &&
         st.st_mtim.tv_sec == mtime.tv_sec &&
         st.st_mtim.tv_nsec == mtime.tv_nsec;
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
    if (!NameFits(temp))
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
    return OpResult::Make(refused ? Outcome::kRefused : Outcome::kFailed, error,
                          kPutInPlace, "renameat");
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
