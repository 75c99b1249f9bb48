// The POSIX table of calls swapped for wrappers that obey g_faults, for
// as long as a PosixFaults object lives.
#ifndef PLEXA_TESTS_POSIX_FAULTS_H_
#define PLEXA_TESTS_POSIX_FAULTS_H_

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

#define PLEXA_WRAP(ret, name, params, args)  \
  inline ret name params {                   \
    FaultPlan::Action a = g_faults.At(#name); \
    if (a.fail) {                            \
      errno = a.error;                       \
      return FailureValue<ret>();            \
    }                                        \
    return SystemCalls().name args;          \
  }
PLEXA_POSIX_CALLS(PLEXA_WRAP)
#undef PLEXA_WRAP

#define PLEXA_WRAP_SIZED(ret, name, params, args) \
  inline ret name params {                        \
    FaultPlan::Action a = g_faults.At(#name);     \
    if (a.fail) {                                 \
      errno = a.error;                            \
      return FailureValue<ret>();                 \
    }                                             \
    if (a.shorten && n > 1)                       \
      n /= 2;                                     \
    return SystemCalls().name args;               \
  }
PLEXA_POSIX_SIZED_CALLS(PLEXA_WRAP_SIZED)
#undef PLEXA_WRAP_SIZED

}  // namespace posix_faults

// While it lives, every call of the POSIX file layer goes through
// g_faults, which it resets; the system's own calls come back after.
class PosixFaults {
 public:
  PosixFaults() {
    g_faults.Reset();
#define PLEXA_SET(ret, name, params, args) g_os.name = posix_faults::name;
    PLEXA_POSIX_CALLS(PLEXA_SET)
    PLEXA_POSIX_SIZED_CALLS(PLEXA_SET)
#undef PLEXA_SET
  }
  ~PosixFaults() {
    g_os = SystemCalls();
    g_faults.Reset();
  }
  PosixFaults(const PosixFaults&) = delete;
  PosixFaults& operator=(const PosixFaults&) = delete;
};

#endif  // PLEXA_TESTS_POSIX_FAULTS_H_
