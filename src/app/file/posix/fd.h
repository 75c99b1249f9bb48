// Descriptors that close themselves, and whole reads and writes through
// them. (An interrupted call is made again by the table alone: see
// os_calls.h.)
#ifndef PLEXA_APP_FILE_POSIX_FD_H_
#define PLEXA_APP_FILE_POSIX_FD_H_

#include <errno.h>
#include <unistd.h>

#include "app/file/posix/os_calls.h"
#include "app/file/read_loop.h"
#include "blocks/blocks.h"
#include "buffer/anew.h"

// Closes a descriptor when it goes out of scope, on every path.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void Reset(int fd) {
    if (fd_ >= 0) {
      int saved = errno;  // a failure being reported keeps its cause
      g_os.close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }
  // Gives the descriptor up to the caller, who closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and says whether everything written reached the file.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return g_os.close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes all `n` bytes at offset `at`, or with `at` -1 from where the
// descriptor stands. False with errno set; a write that takes nothing
// counts as a full disk. `*written`, when given, is set to the bytes
// written, whatever the outcome.
inline bool WriteAll(int fd, const char* data, size_t n, off_t at = -1,
                     size_t* written = nullptr) {
  size_t dummy;
  size_t& total = written ? *written : dummy;
  total = 0;
  while (n > 0) {
    ssize_t put =
        at < 0 ? g_os.write(fd, data, n) : g_os.pwrite(fd, data, n, at);
    if (put == 0)
      errno = ENOSPC;
    if (put <= 0)
      return false;
    data += put;
    if (at >= 0)
      at += put;
    n -= size_t(put);
    total += size_t(put);
  }
  return true;
}

// Reads from `fd` to its end into `content`; `exact` when `hint` is the
// file's length on disk. False with errno set (EFBIG past `limit`, ENOMEM
// when no buffer can be had), `content` untouched, and `*call` "read" when
// the system's read is what failed (null otherwise).
inline bool ReadAll(int fd, size_t hint, bool exact, size_t limit,
                    Text& content, const char** call) {
  *call = nullptr;
  // The buffer lives only for this read; any failure to get it (ANew's own
  // message, or the allocator's) means the file cannot be held.
  try {
    ANew<char, 1> ibuf;
    size_t size = 0;
    auto read_some = [fd, call](char* into, size_t n) -> long {
      ssize_t got = g_os.read(fd, into, n);
      if (got < 0)
        *call = "read";
      return static_cast<long>(got);
    };
    errno = 0;
    if (!ReadToEnd(read_some, hint, exact, limit, ibuf, &size)) {
      if (errno == 0)
        errno = EFBIG;
      return false;
    }
    content.assign(ibuf.Data(), size);
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

#endif  // PLEXA_APP_FILE_POSIX_FD_H_
