// Loaded into the tool with LD_PRELOAD by the end-to-end tests: a file
// system without unnamed files, as the tool sees it. An open that asks for
// an unnamed file (O_TMPFILE) fails as such a file system fails it; every
// other open is the kernel's own.
//
// Both names of the call are defined here: the build's _FILE_OFFSET_BITS
// would make the first the second.
#undef _FILE_OFFSET_BITS
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

namespace {

// openat(2) through the kernel, or EOPNOTSUPP for an unnamed file.
int Open(int at, const char* path, int flags, va_list rest) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
    mode = mode_t(va_arg(rest, int));
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return int(syscall(SYS_openat, at, path, flags | O_LARGEFILE, mode));
}

}  // namespace

extern "C" int openat(int at, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  int fd = Open(at, path, flags, rest);
  va_end(rest);
  return fd;
}

// The same function under the call's other name.
extern "C" int openat64(int at, const char* path, int flags, ...)
    __attribute__((alias("openat")));
