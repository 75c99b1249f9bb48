// The Windows table of calls swapped for wrappers that obey g_faults, for
// as long as a WinFaults object lives. A call made to fail sets the last
// error and returns the value that tells its failure (a call that returns
// its error returns the error).
#ifndef PLEXA_TESTS_WINDOWS_WIN_FAULTS_H_
#define PLEXA_TESTS_WINDOWS_WIN_FAULTS_H_

#include <windows.h>

#include <cstring>

#include "app/file/win/os_calls.h"
#include "fault_plan.h"

namespace win_faults {

// What a failure of most calls leaves: nothing changed.
template <typename... Args>
void Leave(const char*, DWORD, Args...) {}

// A handle whose closing fails is closed all the same (what was written
// may not have reached the disk): it is not left open.
inline void Leave(const char* name, DWORD, HANDLE h) {
  if (std::strcmp(name, "CloseHandle") == 0)
    SystemCalls().CloseHandle(h);
  else if (std::strcmp(name, "FindClose") == 0)
    SystemCalls().FindClose(h);
}

#define PLEXA_WRAP(ret, name, params, args, failure)               \
  inline ret WINAPI name params {                                  \
    FaultPlan::Action a = g_faults.At(#name);                      \
    if (a.fail) {                                                  \
      [&](auto... x) { Leave(#name, DWORD(a.error), x...); } args; \
      SetLastError(DWORD(a.error));                                \
      return failure;                                              \
    }                                                              \
    return SystemCalls().name args;                                \
  }
PLEXA_WIN_CALLS(PLEXA_WRAP)
#undef PLEXA_WRAP

#define PLEXA_WRAP_SIZED(ret, name, params, args, failure) \
  inline ret WINAPI name params {                          \
    FaultPlan::Action a = g_faults.At(#name);              \
    if (a.fail) {                                          \
      SetLastError(DWORD(a.error));                        \
      return failure;                                      \
    }                                                      \
    if (a.shorten && n > 1)                                \
      n /= 2;                                              \
    return SystemCalls().name args;                        \
  }
PLEXA_WIN_SIZED_CALLS(PLEXA_WRAP_SIZED)
#undef PLEXA_WRAP_SIZED

#define PLEXA_WRAP_STATUS(ret, name, params, args, failure) \
  inline ret WINAPI name params {                           \
    FaultPlan::Action a = g_faults.At(#name);               \
    if (a.fail)                                             \
      return DWORD(a.error);                                \
    return SystemCalls().name args;                         \
  }
PLEXA_WIN_STATUS_CALLS(PLEXA_WRAP_STATUS)
#undef PLEXA_WRAP_STATUS

}  // namespace win_faults

// While it lives, every call of the Windows file layer goes through
// g_faults, which it resets; the system's own calls come back after.
class WinFaults {
 public:
  WinFaults() {
    g_faults.Reset();
#define PLEXA_SET(ret, name, params, args, failure) \
  g_win.name = win_faults::name;
    PLEXA_WIN_CALLS(PLEXA_SET)
    PLEXA_WIN_SIZED_CALLS(PLEXA_SET)
    PLEXA_WIN_STATUS_CALLS(PLEXA_SET)
#undef PLEXA_SET
  }
  ~WinFaults() {
    g_win = SystemCalls();
    g_faults.Reset();
  }
  WinFaults(const WinFaults&) = delete;
  WinFaults& operator=(const WinFaults&) = delete;
};

#endif  // PLEXA_TESTS_WINDOWS_WIN_FAULTS_H_
