// The new file put in its page's place by exchanging the two names, so
// that no save of another program is lost to the rename: the file the
// page's name held is looked at where it lands, at the new file's name,
// and removed only when it is the page's file as it was read.
//
// Checked before the rename instead (the way of file systems without the
// exchange, NewFile::Rename), a save that renames its file over the page
// between the check and the rename is overwritten. Here whatever the name
// held at the very moment of the exchange is what is looked at. What is
// left: a program that writes into the page's own file after that look
// (through a descriptor it opened before the exchange), whose write goes
// to the file that is then removed.
//
// A signal that ends the run after the exchange finds the page's old file
// at the new file's name: the handler removes it only while it is the
// file as read (the same file, size and modification time), as Exchange
// itself does, and leaves anything else there, another program's save,
// under that name.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include "app/file/posix/new_file.h"
#include "app/file/posix/new_file_registry.h"
#include "app/file/posix/os_calls.h"
#include "app/file/steps.h"

OpResult NewFile::Exchange(const Text& page, const ReadFile& read,
                           bool* unsupported) {
  *unsupported = false;
  const int at = folder_->fd.get();
  // The handler knows the page's file before the exchange: a signal that
  // comes as it returns finds that file at this name.
  read_ = read;
  PublishReadFile(read);
  if (g_os.renameat2(at, name_.c_str(), at, page.c_str(), RENAME_EXCHANGE) !=
      0) {
    int error = errno;
    ForgetReadFile();  // this name holds the new file still
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
      *unsupported = true;
      return OpResult::Make(Outcome::kRefused, error, kPutInPlace, "renameat2");
    }
    // Another program removed the page.
    if (error == ENOENT)
      return Moved();
    // A folder may refuse to let one user replace another's file (sticky),
    // or a file may be mounted where it stands.
    bool refused = error == EPERM || error == EACCES || error == EBUSY;
    return OpResult::Make(refused ? Outcome::kRefused : Outcome::kFailed, error,
                          kPutInPlace, "renameat2");
  }
  exchanged_ = true;
  // The page's name holds the new text; this name, what the page's held.
  struct stat st;
  if (g_os.fstatat(at, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return PutBack(page, Failed(kPutInPlace, "fstatat"));
  // Another program's file, or the page's written since the read: the
  // page is read and merged again.
  if (!read.Is(st))
    return PutBack(page, Moved());
  if (g_os.unlinkat(at, name_.c_str(), 0) != 0)
    return PutBack(page, Failed(kPutInPlace, "unlinkat"));
  Withdraw();
  name_.clear();
  exchanged_ = false;
  return OpResult::Done();
}

OpResult NewFile::PutBack(const Text& page, OpResult why) {
  const int at = folder_->fd.get();
  int error = errno;
  // Renamed back over the page's name, it takes the place of the new file,
  // which goes with no removal to fail.
  if (g_os.renameat(at, name_.c_str(), at, page.c_str()) == 0) {
    Withdraw();
    name_.clear();
    exchanged_ = false;
  } else if (g_os.renameat2(at, name_.c_str(), at, page.c_str(),
                            RENAME_EXCHANGE) == 0) {
    // Exchanged back: the new file has its own name again, for Drop.
    ForgetReadFile();
    exchanged_ = false;
  } else {
    // The page holds the new text; what its name held stays here, named.
    why.outcome = Outcome::kFailed;
    why.cause.kept = kHeldBefore + name_;
    Withdraw();
    name_.clear();
    exchanged_ = false;
  }
  errno = error;
  return why;
}
