// The POSIX table of calls swapped for wrappers that obey g_faults, for
// as long as a PosixFaults object lives.
#ifndef PLEXA_TESTS_SUPPORT_POSIX_FAULTS_H_
#define PLEXA_TESTS_SUPPORT_POSIX_FAULTS_H_

#include <errno.h>

#include <type_traits>

#include "app/file/posix/os_calls.h"
#include "fault_plan.h"

namespace posix_faults {

template <typename T>
T FailureValue() {
  if constexpr (std::is_pointer_v<T>)
    return nullptr;
  else
    return T(-1);
}

// The call's result, after the fault's `after` has run (when it has one),
// with the call's errno.
template <typename T>
T Returned(const FaultPlan::Action& a, T r) {
  if (a.after) {
    int error = errno;
    g_faults.After();
    errno = error;
  }
  return r;
}

// A call that lets go of what it is given even when it fails (close,
// closedir) lets go of it when a failure is made there too, as it would.
#define PLEXA_WRAP(ret, name, params, args)      \
  inline ret name params {                       \
    FaultPlan::Action a = g_faults.At(#name);    \
    if (a.fail) {                                \
      if (os_calls::Releases(#name))             \
        SystemCalls().name args;                 \
      errno = a.error;                           \
      return Returned(a, FailureValue<ret>());   \
    }                                            \
    return Returned(a, SystemCalls().name args); \
  }
PLEXA_POSIX_CALLS(PLEXA_WRAP)
#undef PLEXA_WRAP

#define PLEXA_WRAP_SIZED(ret, name, params, args) \
  inline ret name params {                        \
    FaultPlan::Action a = g_faults.At(#name);     \
    if (a.fail) {                                 \
      errno = a.error;                            \
      return Returned(a, FailureValue<ret>());    \
    }                                             \
    if (a.shorten && n > 1)                       \
      n /= 2;                                     \
    return Returned(a, SystemCalls().name args);  \
  }
PLEXA_POSIX_SIZED_CALLS(PLEXA_WRAP_SIZED)
#undef PLEXA_WRAP_SIZED

// Calls that cannot fail are neither recorded nor made to fail.
#define PLEXA_WRAP_SURE(ret, name, params, args) \
  inline ret name params { return SystemCalls().name args; }
PLEXA_POSIX_SURE_CALLS(PLEXA_WRAP_SURE)
#undef PLEXA_WRAP_SURE

// Whether an unnamed file (O_TMPFILE) is refused, as on a file system that
// has none.
inline bool g_no_unnamed_files = false;

// openat as above, but for an unnamed file where they are refused: the
// call still counts, and may still be made to fail otherwise.
inline int OpenAtRefusingUnnamed(int at, const char* path, int flags,
                                 mode_t mode) {
  FaultPlan::Action a = g_faults.At("openat");
  if (a.fail || (g_no_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE)) {
    errno = a.fail ? a.error : EOPNOTSUPP;
    return Returned(a, -1);
  }
  return Returned(a, SystemCalls().openat(at, path, flags, mode));
}

}  // namespace posix_faults

// While it lives, every call of the POSIX file layer goes through
// g_faults, which it resets; the system's own calls come back after.
// One object at a time.
class PosixFaults {
 public:
  PosixFaults() {
    g_faults.Reset();
#define PLEXA_SET(ret, name, params, args) g_os.name = posix_faults::name;
    PLEXA_POSIX_CALLS(PLEXA_SET)
    PLEXA_POSIX_SIZED_CALLS(PLEXA_SET)
    PLEXA_POSIX_SURE_CALLS(PLEXA_SET)
#undef PLEXA_SET
    g_os.openat = posix_faults::OpenAtRefusingUnnamed;
    posix_faults::g_no_unnamed_files = false;
  }
  ~PosixFaults() {
    g_os = SystemCalls();
    g_faults.Reset();
    posix_faults::g_no_unnamed_files = false;
  }
  // With `refuse`, every open of an unnamed file (O_TMPFILE) fails with
  // EOPNOTSUPP, as on a file system that has none, until the object goes.
  void RefuseUnnamedFiles(bool refuse) {
    posix_faults::g_no_unnamed_files = refuse;
  }
  PosixFaults(const PosixFaults&) = delete;
  PosixFaults& operator=(const PosixFaults&) = delete;
};

#endif  // PLEXA_TESTS_SUPPORT_POSIX_FAULTS_H_
