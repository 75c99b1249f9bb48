// The system's own calls, each behind a function of the table's type (the
// C library's own declarations differ in details such as variadic modes).
#include "app/file/posix/os_calls.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>

namespace {

#define PLEXA_DEFAULT(ret, name, params, args) \
  ret System_##name params { return ::name args; }
PLEXA_POSIX_CALLS(PLEXA_DEFAULT)
PLEXA_POSIX_SIZED_CALLS(PLEXA_DEFAULT)
PLEXA_POSIX_SURE_CALLS(PLEXA_DEFAULT)
#undef PLEXA_DEFAULT

const PosixCalls kSystem = {
#define PLEXA_POINTER(ret, name, params, args) {System_##name},
    PLEXA_POSIX_CALLS(PLEXA_POINTER) PLEXA_POSIX_SIZED_CALLS(PLEXA_POINTER)
        PLEXA_POSIX_SURE_CALLS(PLEXA_POINTER)
#undef PLEXA_POINTER
};

}  // namespace

PosixCalls g_os = kSystem;

const PosixCalls& SystemCalls() { return kSystem; }
