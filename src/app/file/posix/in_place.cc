// Writing a page where it stands, on POSIX systems, where it cannot be
// replaced: signals held, room reserved first, the old text put back on a
// failure, rights a write drops given back. What each guards against, and
// what remains, is in doc/writing.md; the why of each step is beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "app/file/posix/fd.h"
#include "app/file/posix/os_calls.h"
#include "app/file/posix/page.h"

namespace {

// Whether the file system of `fd` has room to overwrite `n` bytes of it:
// always, but where it writes every block anew (copy-on-write, logs).
bool RoomToOverwrite(int fd, size_t n) {
  struct statfs fs;
  if (g_os.fstatfs(fd, &fs) != 0)
    return true;  // a failure to come will tell
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9123683Eul:  // btrfs
    case 0xCA451A4Eul:  // bcachefs
    case 0x2FC12FC1ul:  // zfs
    case 0xF2F52010ul:  // f2fs
    case 0x3434ul:      // nilfs2
      break;
    default:
      return true;
  }
  // A margin for the file system's own records.
  unsigned long long need = n + (n >> 4) + (1ull << 20);
  return static_cast<unsigned long long>(fs.f_bavail) * fs.f_bsize >= need;
}

// Whether the file open on `fd` has `length` bytes, cutting it to that
// length when it has another. A failed cut leaves the length the file had:
// read back first, so that a cut that keeps failing is not taken for a
// length that did not come back.
bool HasLength(int fd, size_t length) {
  struct stat now = {};
  return (g_os.fstat(fd, &now) == 0 && now.st_size == off_t(length)) ||
         g_os.ftruncate(fd, off_t(length)) == 0;
}

}  // namespace

// Opens the page's name for writing into `out` and makes sure it is the
// file that was read: never through a link, never waiting on a named pipe.
OpResult PosixPage::OpenToWrite(Fd* out, struct stat* now) {
  out->Reset(g_os.openat(
      folder_->fd.get(), name_.c_str(),
      O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  if (!out->ok())
    return errno == ELOOP || errno == ENOENT || errno == EISDIR ||
                   errno == ENXIO
               ? Moved()
               : Failed(kOpenToWrite, "openat");
  if (g_os.fstat(out->get(), now) != 0)
    return Failed(kOpenToWrite, "fstat");
  if (!S_ISREG(now->st_mode) || !Unchanged(*now))
    return Moved();
  return OpResult::Done();
}

OpResult PosixPage::WriteInPlace(const Text& content, const Text& old) {
  Fd out;
  struct stat now;
  OpResult r = OpenToWrite(&out, &now);
  if (!r.done())
    return r;
  // What the write will take, and whether it can be given back: set-id
  // bits by the owner (or root), and the set-group-ID bit only by a member
  // of the file's group; a capability by root.
  const Runner& me = ctx_->me;
  mode_t setid = now.st_mode & (S_ISUID | S_ISGID);
  if (setid && me.uid != 0 &&
      (now.st_uid != me.uid ||
       ((now.st_mode & S_ISGID) && !me.InGroup(now.st_gid))))
    return OpResult::Make(Outcome::kFailed, EPERM, kWouldDropSetId);
  Text capability;
  if (!ReadCapabilities(out.get(), &capability))
    return Failed(kReadCapabilities, "fgetxattr");
  if (!capability.empty() && me.uid != 0)
    return OpResult::Make(Outcome::kFailed, EPERM, kWouldDropCapabilities);

  HeldSignals held;
  // From here on the kernel may drop the set-id bits and the capabilities:
  // a write does, and so do fallocate, a part of a write and ftruncate,
  // even when they fail. Every way out gives them back, and says so when
  // one could not be.
  auto rights_back = [&](OpResult r) {
    const char* mode_call = nullptr;
    bool mode_back =
        !setid || SetMode(out.get(), now.st_mode & 07777, &mode_call);
    int mode_error = errno;
    bool caps_back = SetCapabilities(out.get(), capability);
    if (mode_back && caps_back)
      return r;
    if (r.done()) {
      return !mode_back ? OpResult::Make(Outcome::kFailed, mode_error,
                                         kSetIdBack, mode_call)
                        : Failed(kCapabilitiesBack, "fsetxattr");
    }
    r.cause.note = mode_back   ? kCapabilitiesNotBack
                   : caps_back ? kSetIdNotBack
                               : kNeitherBack;
    return r;
  };
  const char* step = kRewrite;
  size_t was = size_t(now.st_size);
  size_t size = content.size();
  // A file system that writes every block anew needs room even to
  // overwrite, and may not give back the old blocks until the whole file
  // lets go of them: the rewrite waits for room for all of it.
  if (!RoomToOverwrite(out.get(), size < was ? size : was)) {
    return OpResult::Make(Outcome::kFailed, ENOSPC, step);
  }
  // Room for the whole new text, where the file system reserves it.
  if (size > 0 &&
      g_os.fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    return rights_back(Failed(step, "fallocate"));
  if (size > was) {
    if (!WriteAll(out.get(), content.data() + was, size - was, off_t(was))) {
      // The old text is untouched; what went out past its end is cut off
      // again, or the page is told to hold more than its old text.
      OpResult failed = Failed(step, "pwrite");
      if (!HasLength(out.get(), was))
        failed.cause.step = kRewriteNoOldBack;
      return rights_back(failed);
    }
  }
  size_t overwritten = 0;
  const char* call = "pwrite";
  bool ok = WriteAll(out.get(), content.data(), size < was ? size : was, 0,
                     &overwritten) &&
            (size >= was ||
             (call = "ftruncate", g_os.ftruncate(out.get(), off_t(size)) == 0));
  if (!ok) {
    OpResult failed = Failed(step, call);
    // Only what was overwritten goes back: the rest still holds its old
    // bytes, and writing those again could need room that is not there.
    if (old.size() == was && WriteAll(out.get(), old.data(), overwritten, 0) &&
        HasLength(out.get(), was)) {
      failed.cause.step = kRewriteOldBack;
    } else {
      failed.cause.step = kRewriteNoOldBack;
    }
    return rights_back(failed);
  }
  // The write dropped these: they go back before anyone can see the page
  // without them for long.
  r = rights_back(OpResult::Done());
  if (!r.done())
    return r;
  if (!out.Close())
    return Failed(step, "close");
  return OpResult::Done();
}
