// The page itself on POSIX systems: opened once through its folder's
// descriptor, locked, read, and written through the operations that the
// shared write policy drives.
//
// Sections (the class is in page.h, replacing in page_replace.cc, writing
// in place in in_place.cc):
//   1. Opening: links, type, turns between runs
//   2. Reading
#include "app/file/posix/page.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>

#include "app/file/page_ops.h"
#include "app/file/posix/fd.h"
#include "app/file/posix/folder.h"
#include "app/file/posix/new_file.h"
#include "app/file/posix/os_calls.h"
#include "app/file/posix/rights.h"

// ---- 1. Opening: links, type, turns between runs -------------------------

OpResult PosixPage::Open(const Text& path) {
  Text folder;
  SplitPath(path, &folder, &name_);
  if (name_.empty()) {
    // 'page.html/' names no file: say what it is, as the system would.
    struct stat st;
    if (g_os.fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0)
      return Failed(nullptr, "fstatat");
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENOTDIR;
    return Failed();
  }
  const char* call = nullptr;
  folder_ = ctx_->folders.Get(folder, &call);
  if (!folder_)
    return Failed(nullptr, call);
  // A link on the page's way is followed here, and only here, as it is now.
  return OpenName(true);
}

OpResult PosixPage::Reopen() {
  fd_.Reset(-1);
  lock_.Reset(-1);
  // The folder and the name found by Open; a link that has appeared there
  // since is not followed. Whatever the name holds now, it is what another
  // program put there.
  OpResult r = OpenName(false);
  if (r.outcome == Outcome::kFailed)
    r.cause.step = kReplaced;
  return r;
}

namespace {

// Why a file of `mode` is no page: a page is a regular file. Anything else
// is not read: a device may never end, or act on being read; a named pipe
// may wait for a writer.
OpResult NoPage(mode_t mode) {
  if (S_ISDIR(mode)) {
    errno = EISDIR;
    return Failed();
  }
  const char* what = S_ISCHR(mode) || S_ISBLK(mode) ? kDeviceNoPage
                     : S_ISFIFO(mode)               ? kPipeNoPage
                                                    : kSocketNoPage;
  return OpResult::Make(Outcome::kFailed, 0, what);
}

}  // namespace

OpResult PosixPage::OpenName(bool follow) {
  // A link on the page's way is followed by the kernel first, so that its
  // protections apply (with fs.protected_symlinks, a link in a sticky folder
  // that anyone may write leads somewhere only when the folder's owner or
  // the runner made it); a link it will not follow, or that leads nowhere
  // by then, ends the open. O_PATH: nothing is opened, so a device neither
  // acts nor blocks. Then the tool follows the links itself, for the folder
  // and the name of the file, which must be the file the kernel found.
  struct stat linked;
  bool through_link = false;
  for (int hops = 0;;) {
    // What the links lead to now is looked at before it is opened: opening
    // a device can set it off (a watchdog, a tape).
    struct stat st;
    if (through_link &&
        g_os.fstatat(folder_->fd.get(), name_.c_str(), &st,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return NoPage(st.st_mode);
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    fd_.Reset(
        OpenToRead(folder_->fd.get(), name_,
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd_.ok())
      break;
    if (errno == ELOOP && follow && ++hops <= 40) {
      if (!through_link) {
        Fd path(g_os.openat(folder_->fd.get(), name_.c_str(),
                            O_PATH | O_CLOEXEC, 0));
        if (!path.ok())
          return Failed(nullptr, "openat");
        if (g_os.fstat(path.get(), &linked) != 0)
          return Failed(nullptr, "fstat");
        through_link = true;
        if (!S_ISREG(linked.st_mode))
          return NoPage(linked.st_mode);
      }
      const char* call = nullptr;
      if (!FollowLink(&folder_, &name_, &call))
        return Failed(nullptr, call);
      continue;
    }
    if (errno == ENXIO &&
        g_os.fstatat(folder_->fd.get(), name_.c_str(), &st,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(st.st_mode))
      return NoPage(st.st_mode);
    return Failed(nullptr, "openat");
  }
  struct statx sx;
  if (g_os.statx(fd_.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0)
    return Failed(nullptr, "statx");
  dev_ = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  ino_ = sx.stx_ino;
  owner_ = Owner{sx.stx_uid, sx.stx_gid, mode_t(sx.stx_mode)};
  size_ = sx.stx_size;
  ctime_ = {time_t(sx.stx_ctime.tv_sec), long(sx.stx_ctime.tv_nsec)};
  mtime_ = {time_t(sx.stx_mtime.tv_sec), long(sx.stx_mtime.tv_nsec)};
  attributes_ = sx.stx_attributes;
  // The links changed while they were followed: the file found is not the
  // one the kernel let the run open.
  if (through_link && (linked.st_dev != dev_ || linked.st_ino != ino_))
    return OpResult::Make(Outcome::kFailed, 0, kReplaced);
  return S_ISREG(owner_.mode) ? OpResult::Done() : NoPage(owner_.mode);
}

// Runs of the tool on the same page take turns: the page is locked from
// its read to the end of its update. (A run that finished between the open
// and the lock is noticed before the rename, and the page is opened again
// then.)
OpResult PosixPage::TakeTurn() {
  if (g_os.flock(fd_.get(), LOCK_EX | LOCK_NB) == 0)
    return OpResult::Done();
  if (errno == EWOULDBLOCK)
    return OpResult::Make(Outcome::kRefused, EWOULDBLOCK);
  return TakeTurnForWriting();
}

// A file system may lock a file only through a descriptor open for writing
// (Linux's NFS client makes flock a lock of the whole file, which it
// refuses on a read-only descriptor: EBADF), or take no locks at all
// (ENOLCK, EOPNOTSUPP). The page is opened for writing to find out, and
// that descriptor holds the lock. A file system that takes none is told of
// once a run: runs there do not take turns. Where the page cannot be
// opened for writing, a write by this process would fail anyway, and a
// page another program replaced is noticed before the write.
OpResult PosixPage::TakeTurnForWriting() {
  lock_.Reset(g_os.openat(
      folder_->fd.get(), name_.c_str(),
      O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  struct stat st;
  if (!lock_.ok() || g_os.fstat(lock_.get(), &st) != 0 || st.st_dev != dev_ ||
      st.st_ino != ino_) {
    lock_.Reset(-1);
    return OpResult::Done();
  }
  if (g_os.flock(lock_.get(), LOCK_EX | LOCK_NB) == 0)
    return OpResult::Done();
  bool held = errno == EWOULDBLOCK;
  lock_.Reset(-1);
  if (held)
    return OpResult::Make(Outcome::kRefused, EWOULDBLOCK);
  OpResult r = OpResult::Done();
  if (ctx_->told_no_locks.insert(dev_).second)
    r.cause.note = kNoTurns;
  return r;
}

// Editors and `cat > page` save into the file itself: the same file, but
// a write changes its change time (and mostly its size). Either means an
// edit since the read, which must not be lost: the page is read again, as
// one that was replaced. What escapes this: an edit of the same size
// within the clock tick of the page's previous change (the kernel stamps
// changes with a coarse clock, a few milliseconds), and, where the file
// system has no exchange of names (exchange.cc), one saved between this
// look and the rename.
bool PosixPage::Unchanged(const struct stat& now) const {
  return now.st_dev == dev_ && now.st_ino == ino_ &&
         uint64_t(now.st_size) == size_ &&
         now.st_ctim.tv_sec == ctime_.tv_sec &&
         now.st_ctim.tv_nsec == ctime_.tv_nsec;
}

OpResult PosixPage::NameHoldsPage() {
  struct stat now;
  if (g_os.fstatat(folder_->fd.get(), name_.c_str(), &now,
                   AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Moved() : Failed(nullptr, "fstatat");
  return Unchanged(now) ? OpResult::Done() : Moved();
}

// ---- 2. Reading ----------------------------------------------------------

OpResult PosixPage::Read(Text& content, size_t limit) {
  if (size_ > limit) {
    errno = EFBIG;
    return Failed();
  }
  const char* call;
  if (!ReadAll(fd_.get(), size_t(size_), true, limit, content, &call))
    return Failed(nullptr, call);
  return OpResult::Done();
}
