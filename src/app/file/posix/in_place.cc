// Writing a page where it stands, on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>

#include "app/file/posix/fd.h"
#include "app/file/posix/page.h"

// Opens the page's name for writing into `out` and makes sure it is the
// file that was read: never through a link, never waiting on a named pipe.
OpResult PosixPage::OpenToWrite(Fd* out, struct stat* now) {
  out->Reset(openat(folder_->fd.get(), name_.c_str(),
                    O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!out->ok())
    return errno == ELOOP || errno == ENOENT || errno == EISDIR ||
                   (errno == ENXIO && kind_ == kFile)
               ? Moved()
               : Failed("cannot open it for writing");
  if (fstat(out->get(), now) != 0)
    return Failed();
  if (now->st_dev != dev_ || now->st_ino != ino_)
    return Moved();
  int flags = fcntl(out->get(), F_GETFL);
  if (flags < 0 || fcntl(out->get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return Failed();
  return OpResult::Done();
}

// Rewrites the page where it stands, which keeps everything about the file
// but its text. The part past the old end is written first: when the disk
// is full, or a file-size limit is reached, that fails while the old text is
// still whole, and the file is cut back to its old length. A crash part-way
// through the rest can leave a mix of old and new text.
OpResult PosixPage::WriteInPlace(const Text& content) {
  Fd out;
  struct stat now;
  OpResult r = OpenToWrite(&out, &now);
  if (!r.done())
    return r;
  const char* step = "cannot rewrite it in place";
  if (kind_ == kDevice) {
    if (!WriteAll(out.get(), content.data(), content.size()) || !out.Close())
      return Failed(step);
    return OpResult::Done();
  }
  size_t old = size_t(now.st_size);
  size_t size = content.size();
  if (size > old &&
      !WriteAll(out.get(), content.data() + old, size - old, off_t(old))) {
    OpResult failed = Failed(step);
    if (ftruncate(out.get(), off_t(old)) != 0) {
      // Nothing more can be done; the old text itself is untouched.
    }
    return failed;
  }
  if (!WriteAll(out.get(), content.data(), size < old ? size : old, 0) ||
      (size < old && ftruncate(out.get(), off_t(size)) != 0) || !out.Close())
    return Failed(step);
  return OpResult::Done();
}

