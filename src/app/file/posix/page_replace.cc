// A POSIX page replaced: another writer looked for, the new file made,
// given the page's rights and written, and put in the page's place. The
// rest of the page is in page.cc.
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

// ---- 3. Replacing: the new file, its rights, the rename ------------------

// Linux tells whether any descriptor of a file is open for writing through
// a read lease: it is refused (EAGAIN) while one is. It is taken on the
// page's read-only descriptor and let go at once: held, it would make
// another program's open for writing wait for this run (its write then
// going to the file the new one replaces) and send this run SIGIO, whose
// default action ends it; a lease broken in the instant it is held sends
// that too, which the handler of new_file.cc lets pass. A lease refused
// for another reason (EACCES, another user's page without CAP_LEASE;
// EINVAL, a file system without leases, as network ones; ENOSYS) tells
// nothing: the page is written as if no program had it open. Where the
// page's lock needed a descriptor open for writing (lock_), that one
// would be taken for another program's; such file systems (network ones)
// have no leases anyway.
OpResult PosixPage::NoOtherWriter() {
  if (lock_.ok())
    return OpResult::Done();
  CatchLeaseBreaks();
  if (g_os.fcntl(fd_.get(), F_SETLEASE, F_RDLCK) != 0)
    return errno == EAGAIN ? Refused(nullptr, "fcntl") : OpResult::Done();
  if (g_os.fcntl(fd_.get(), F_SETLEASE, F_UNLCK) != 0)
    return Failed(kLease, "fcntl");
  return OpResult::Done();
}

OpResult PosixPage::MayWrite(WriteCheck check) {
  // The owner of a page marked writable needs no asking, short of the
  // file's own attributes, when a write follows that would fail anyway.
  bool plainly = owner_.uid == ctx_->me.uid && (owner_.mode & S_IWUSR) &&
                 !(attributes_ & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND));
  if (check == WriteCheck::kBeforeWrite && plainly)
    return OpResult::Done();
  // The system's own check lets an append-only page pass, which may only
  // grow: it cannot take a new text.
  if (attributes_ & STATX_ATTR_APPEND) {
    errno = EPERM;
    return Failed();
  }
  if (g_os.faccessat(folder_->fd.get(), name_.c_str(), W_OK,
                     AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    return Failed(nullptr, "faccessat");
  return OpResult::Done();
}

OpResult PosixPage::CanReplace() {
  // A new file could be made in an append-only folder, but neither renamed
  // nor removed; and one that this process makes cannot be given another
  // user's page's owner, nor (but by root) file capabilities.
  if (folder_->append_only)
    return OpResult::Make(Outcome::kRefused, 0, kFolderAppendOnly);
  if (ctx_->me.uid != 0 && owner_.uid != ctx_->me.uid)
    return OpResult::Make(Outcome::kRefused, 0, kOtherOwner);
  xattrs_ = Attributes();
  const char* call = nullptr;
  if (!ReadAttributes(fd_.get(), &xattrs_, &call))
    return Refused(kReadAttributes, call);
  if (ctx_->me.uid != 0 && HasCapabilities(xattrs_))
    return OpResult::Make(Outcome::kRefused, EPERM, kGiveCapabilities);
  return OpResult::Done();
}

OpResult PosixPage::CreateNewFile() {
  // A replacement starts with the page's permission bits where this
  // process owns the page, or with none; either way, what the file was
  // given is read back and made the page's before a byte is written.
  mode_t mode = owner_.uid == ctx_->me.uid ? (owner_.mode & 0777) : 0600;
  // A run killed with SIGKILL may leave its new file named beside the page
  // (one named from the start, or an unnamed one named and not yet
  // renamed): the run whose turn the page is now removes those first.
  ctx_->leftovers.Remove(*folder_, name_);
  return new_file_.Create(folder_, name_, mode, &ctx_->files);
}

OpResult PosixPage::GiveNewFileRights() {
  Owner given;
  bool acl = false;
  const char* call = "fgetxattr";
  if (!ReadGiven(new_file_.fd(), new_file_.status(), &given, &acl) ||
      !GiveRights(new_file_.fd(), given, acl, owner_, xattrs_, &call))
    return Refused(kGiveRights, call);
  return OpResult::Done();
}

OpResult PosixPage::WriteNewFile(const Text& content) {
  if (!WriteAll(new_file_.fd(), content.data(), content.size(), 0))
    return Failed(kWriteNewFile, "pwrite");
  return OpResult::Done();
}

bool PosixPage::Privileged() const {
  return (owner_.mode & (S_ISUID | S_ISGID)) || HasCapabilities(xattrs_);
}

OpResult PosixPage::CloseNewFile() {
  // The page's privileges are given through a copy of its descriptor
  // after the rename.
  return new_file_.Close(Privileged(), &ctx_->files);
}

OpResult PosixPage::PutNewFileInPlace() {
  // From the rename until the page has its privileges back, a signal would
  // end the run with the new text stripped of them: every catchable signal
  // waits until then, on every way out.
  bool privileged = Privileged();
  HeldSignals held(privileged);
  // An existing page is exchanged with the new file, which makes sure of
  // the file its name held at that very moment (exchange.cc); where the
  // file system has no exchange (learnt once for each), its name is
  // checked, then the new file renamed over it.
  OpResult r;
  bool exchanged = false;
  if (ctx_->files.no_exchange.count(folder_->dev) == 0) {
    bool unsupported = false;
    r = new_file_.Exchange(name_, ReadFile{dev_, ino_, size_, mtime_},
                           &unsupported);
    exchanged = !unsupported;
    if (unsupported)
      ctx_->files.no_exchange.insert(folder_->dev);
  }
  if (!exchanged) {
    r = NameHoldsPage();
    if (r.done())
      r = new_file_.Rename(name_);
  }
  if (!r.done())
    return r;
  // The new file is the page: now it may have what no copy of the page
  // beside it may (set-id bits, file capabilities).
  const char* call = nullptr;
  if (privileged && !KeepPrivileges(new_file_.fd(), owner_, xattrs_, &call))
    r = Failed(kGivePrivileges, call);
  new_file_.Drop();  // its kept copy
  return r;
}

OpResult PosixPage::DropNewFile() { return new_file_.Drop(); }

std::unique_ptr<PageOps> NewPosixPage(PageContext* ctx) {
  return std::unique_ptr<PageOps>(new PosixPage(ctx));
}
