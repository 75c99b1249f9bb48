// Every system call the POSIX file operations make, through one table.
//
// Every call of the POSIX operations goes through g_os, whose entries are
// the system's own calls; the signal handler that removes a new file
// alone calls the system directly, since a test may have swapped the
// table for its own when a signal comes. A test may swap any entry (to
// make the third pwrite fail, a linkat return EINTR, or run a hook at the
// moment of a rename), so that every path through the layer, failures
// included, can be driven by the suite. The product pays an indirect call
// for it, nothing more.
//
// A call that a signal interrupts (EINTR) is made again here, and nowhere
// else, up to kInterruptedTries times in all: one that fails with EINTR
// every time (a FUSE file system can) fails with it then, as with any
// other error, so that no call holds the run for ever.
//
// The calls are listed once, below, as X(return type, name, parameters,
// arguments); the table, the system's defaults and the tests' wrappers are
// all made from the list, so a call added here is seen by all three.
// Calls that move a count of bytes (PLEXA_POSIX_SIZED_CALLS) name that
// count `n`, so that a test can make them do part of their work. Calls
// that cannot fail (PLEXA_POSIX_SURE_CALLS) are in the table too, but no
// test makes them fail.
#ifndef PLEXA_APP_FILE_POSIX_OS_CALLS_H_
#define PLEXA_APP_FILE_POSIX_OS_CALLS_H_

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <type_traits>

#define PLEXA_POSIX_CALLS(X)                                                   \
  X(int, openat, (int at, const char* path, int flags, mode_t mode),           \
    (at, path, flags, mode))                                                   \
  X(int, close, (int fd), (fd))                                                \
  X(int, fcntl, (int fd, int cmd, int arg), (fd, cmd, arg))                    \
  X(int, fstat, (int fd, struct stat* st), (fd, st))                           \
  X(int, fstatat, (int at, const char* path, struct stat* st, int flags),      \
    (at, path, st, flags))                                                     \
  X(int, statx,                                                                \
    (int at, const char* path, int flags, unsigned mask, struct statx* sx),    \
    (at, path, flags, mask, sx))                                               \
  X(int, fstatfs, (int fd, struct statfs* fs), (fd, fs))                       \
  X(int, faccessat, (int at, const char* path, int mode, int flags),           \
    (at, path, mode, flags))                                                   \
  X(ssize_t, readlinkat, (int at, const char* path, char* buf, size_t size),   \
    (at, path, buf, size))                                                     \
  X(int, flock, (int fd, int op), (fd, op))                                    \
  X(int, linkat,                                                               \
    (int from_at, const char* from, int to_at, const char* to, int flags),     \
    (from_at, from, to_at, to, flags))                                         \
  X(int, renameat, (int from_at, const char* from, int to_at, const char* to), \
    (from_at, from, to_at, to))                                                \
  X(int, renameat2,                                                            \
    (int from_at, const char* from, int to_at, const char* to,                 \
     unsigned flags),                                                          \
    (from_at, from, to_at, to, flags))                                         \
  X(int, unlinkat, (int at, const char* path, int flags), (at, path, flags))   \
  X(int, fchmod, (int fd, mode_t mode), (fd, mode))                            \
  X(int, fchown, (int fd, uid_t uid, gid_t gid), (fd, uid, gid))               \
  X(ssize_t, fgetxattr, (int fd, const char* name, void* value, size_t size),  \
    (fd, name, value, size))                                                   \
  X(int, fsetxattr,                                                            \
    (int fd, const char* name, const void* value, size_t size, int flags),     \
    (fd, name, value, size, flags))                                            \
  X(ssize_t, flistxattr, (int fd, char* list, size_t size), (fd, list, size))  \
  X(int, fremovexattr, (int fd, const char* name), (fd, name))                 \
  X(int, ftruncate, (int fd, off_t size), (fd, size))                          \
  X(int, fallocate, (int fd, int mode, off_t at, off_t size),                  \
    (fd, mode, at, size))                                                      \
  X(DIR*, fdopendir, (int fd), (fd))                                           \
  X(struct dirent*, readdir, (DIR * dir), (dir))                               \
  X(int, closedir, (DIR * dir), (dir))                                         \
  X(ssize_t, getrandom, (void* buf, size_t size, unsigned flags),              \
    (buf, size, flags))                                                        \
  X(int, getgroups, (int size, gid_t* list), (size, list))                     \
  X(int, sigprocmask, (int how, const sigset_t* set, sigset_t* old),           \
    (how, set, old))                                                           \
  X(int, sigaction,                                                            \
    (int sig, const struct sigaction* action, struct sigaction* old),          \
    (sig, action, old))                                                        \
  X(int, clock_gettime, (clockid_t clock, struct timespec * now),              \
    (clock, now))                                                              \
  X(char*, realpath, (const char* path, char* resolved), (path, resolved))     \
  X(char*, getcwd, (char* buf, size_t size), (buf, size))

#define PLEXA_POSIX_SIZED_CALLS(X)                                     \
  X(ssize_t, read, (int fd, void* buf, size_t n), (fd, buf, n))        \
  X(ssize_t, write, (int fd, const void* buf, size_t n), (fd, buf, n)) \
  X(ssize_t, pwrite, (int fd, const void* buf, size_t n, off_t at),    \
    (fd, buf, n, at))

#define PLEXA_POSIX_SURE_CALLS(X) \
  X(uid_t, geteuid, (), ())       \
  X(gid_t, getegid, (), ())       \
  X(pid_t, getpid, (), ())

namespace os_calls {

// How often in all a call is made while a signal interrupts it.
constexpr int kInterruptedTries = 16;

// Whether `r` is a call's failure: -1, or a null pointer.
template <typename T>
bool IsFailure(T r) {
  if constexpr (std::is_pointer_v<T>)
    return r == nullptr;
  else
    return r == T(-1);
}

// Whether the call `name` lets go of what it is given even when it fails:
// close and closedir. Such a call is never made again: the descriptor (and
// a folder's listing) is gone even then, so an interrupted one has closed
// it, and a second would close another or free it twice.
constexpr bool Releases(std::string_view name) {
  return name == "close" || name == "closedir";
}

// Makes the call `f` again while a signal interrupts it (EINTR), up to
// kInterruptedTries times in all, after which it fails with EINTR; one
// that `releases` is done even then.
template <typename F>
auto Uninterrupted(bool releases, F f) {
  for (int tries = 1;; ++tries) {
    // A call that returns a pointer may fail without setting errno (the
    // end of a folder's listing).
    if constexpr (std::is_pointer_v<decltype(f())>)
      errno = 0;
    auto r = f();
    if (!IsFailure(r) || errno != EINTR)
      return r;
    if (releases)
      return decltype(r)(0);
    if (tries == kInterruptedTries)
      return r;
  }
}

}  // namespace os_calls

// The table: one pointer a call, named as the call. Calling an entry makes
// the call through its pointer, again while a signal interrupts it (up to
// kInterruptedTries times).
struct PosixCalls {
#define PLEXA_ENTRY(ret, name, params, args)                     \
  struct Entry_##name {                                          \
    ret(*call) params;                                           \
    Entry_##name& operator=(ret(*f) params) {                    \
      call = f;                                                  \
      return *this;                                              \
    }                                                            \
    ret operator() params const {                                \
      return os_calls::Uninterrupted(os_calls::Releases(#name),  \
                                     [&] { return call args; }); \
    }                                                            \
  } name;
  PLEXA_POSIX_CALLS(PLEXA_ENTRY)
  PLEXA_POSIX_SIZED_CALLS(PLEXA_ENTRY)
  PLEXA_POSIX_SURE_CALLS(PLEXA_ENTRY)
#undef PLEXA_ENTRY
};

// The calls the operations make. Starts as SystemCalls(); only tests
// change it, and put it back.
extern PosixCalls g_os;

// The system's own calls.
const PosixCalls& SystemCalls();

#endif  // PLEXA_APP_FILE_POSIX_OS_CALLS_H_
