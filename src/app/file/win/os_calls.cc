// The system's own calls, each behind a function of the table's type.
#include "app/file/win/os_calls.h"

namespace {

#define PLEXA_DEFAULT(ret, name, params, args, failure) \
  ret WINAPI System_##name params { return ::name args; }
PLEXA_WIN_CALLS(PLEXA_DEFAULT)
PLEXA_WIN_SIZED_CALLS(PLEXA_DEFAULT)
PLEXA_WIN_STATUS_CALLS(PLEXA_DEFAULT)
#undef PLEXA_DEFAULT

const WinCalls kSystem = {
#define PLEXA_POINTER(ret, name, params, args, failure) System_##name,
    PLEXA_WIN_CALLS(PLEXA_POINTER) PLEXA_WIN_SIZED_CALLS(PLEXA_POINTER)
        PLEXA_WIN_STATUS_CALLS(PLEXA_POINTER)
#undef PLEXA_POINTER
};

}  // namespace

WinCalls g_win = kSystem;

const WinCalls& SystemCalls() { return kSystem; }
