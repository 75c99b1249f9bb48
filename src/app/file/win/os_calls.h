// Every Win32 call the Windows file operations make, through one table.
//
// As on POSIX (posix/os_calls.h), the operations never call the system
// directly: they call through g_win, whose entries start as the system's
// own calls. A test may swap any entry for one of its own (to make the
// second WriteFile fail with a full disk, the rename that puts a new file
// in its page's place fail from its third call on, or run a hook at the
// moment of a call), so
// that every path through the layer, failures included, can be driven by
// the suite.
//
// The calls are listed once, below, as X(return type, name, parameters,
// arguments, the value that tells failure); the table, the system's
// defaults and the tests' wrappers are all made from the list. Calls that
// move a count of bytes (PLEXA_WIN_SIZED_CALLS) name that count `n`, so
// that a test can make them do part of their work. Calls that return
// their error rather than set the last error (PLEXA_WIN_STATUS_CALLS)
// return ERROR_SUCCESS when they succeed.
#ifndef PLEXA_APP_FILE_WIN_OS_CALLS_H_
#define PLEXA_APP_FILE_WIN_OS_CALLS_H_

#include <windows.h>

#include <aclapi.h>

#define PLEXA_WIN_CALLS(X)                                                    \
  X(HANDLE, CreateFileW,                                                      \
    (LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,       \
     DWORD how, DWORD flags, HANDLE model),                                   \
    (path, access, share, sa, how, flags, model), INVALID_HANDLE_VALUE)       \
  X(BOOL, CloseHandle, (HANDLE h), (h), FALSE)                                \
  X(BOOL, GetFileInformationByHandle,                                         \
    (HANDLE h, LPBY_HANDLE_FILE_INFORMATION info), (h, info), FALSE)          \
  X(BOOL, GetFileInformationByHandleEx,                                       \
    (HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size),      \
    (h, kind, info, size), FALSE)                                             \
  X(BOOL, SetFileInformationByHandle,                                         \
    (HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size),      \
    (h, kind, info, size), FALSE)                                             \
  X(DWORD, GetFileType, (HANDLE h), (h), FILE_TYPE_UNKNOWN)                   \
  X(BOOL, GetFileSizeEx, (HANDLE h, PLARGE_INTEGER size), (h, size), FALSE)   \
  X(BOOL, SetFilePointerEx,                                                   \
    (HANDLE h, LARGE_INTEGER to, PLARGE_INTEGER at, DWORD how),               \
    (h, to, at, how), FALSE)                                                  \
  X(BOOL, SetEndOfFile, (HANDLE h), (h), FALSE)                               \
  X(BOOL, LockFileEx,                                                         \
    (HANDLE h, DWORD flags, DWORD zero, DWORD low, DWORD high,                \
     LPOVERLAPPED at),                                                        \
    (h, flags, zero, low, high, at), FALSE)                                   \
  X(DWORD, GetFileAttributesW, (LPCWSTR path), (path),                        \
    INVALID_FILE_ATTRIBUTES)                                                  \
  X(BOOL, SetFileAttributesW, (LPCWSTR path, DWORD attributes),               \
    (path, attributes), FALSE)                                                \
  X(DWORD, GetFullPathNameW,                                                  \
    (LPCWSTR path, DWORD size, LPWSTR full, LPWSTR * name),                   \
    (path, size, full, name), 0)                                              \
  X(DWORD, GetFinalPathNameByHandleW,                                         \
    (HANDLE h, LPWSTR path, DWORD size, DWORD flags), (h, path, size, flags), \
    0)                                                                        \
  X(BOOL, DeleteFileW, (LPCWSTR path), (path), FALSE)                         \
  X(HANDLE, FindFirstFileExW,                                                 \
    (LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID found,                 \
     FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags),                   \
    (pattern, level, found, search, filter, flags), INVALID_HANDLE_VALUE)     \
  X(BOOL, FindNextFileW, (HANDLE find, LPWIN32_FIND_DATAW found),             \
    (find, found), FALSE)                                                     \
  X(BOOL, FindClose, (HANDLE find), (find), FALSE)

#define PLEXA_WIN_SIZED_CALLS(X)                                     \
  X(BOOL, ReadFile,                                                  \
    (HANDLE h, LPVOID into, DWORD n, LPDWORD got, LPOVERLAPPED at),  \
    (h, into, n, got, at), FALSE)                                    \
  X(BOOL, WriteFile,                                                 \
    (HANDLE h, LPCVOID from, DWORD n, LPDWORD put, LPOVERLAPPED at), \
    (h, from, n, put, at), FALSE)

#define PLEXA_WIN_STATUS_CALLS(X)                                            \
  X(DWORD, GetSecurityInfo,                                                  \
    (HANDLE h, SE_OBJECT_TYPE kind, SECURITY_INFORMATION what, PSID * owner, \
     PSID * group, PACL * dacl, PACL * sacl, PSECURITY_DESCRIPTOR * sd),     \
    (h, kind, what, owner, group, dacl, sacl, sd), ERROR_ACCESS_DENIED)      \
  X(DWORD, SetSecurityInfo,                                                  \
    (HANDLE h, SE_OBJECT_TYPE kind, SECURITY_INFORMATION what, PSID owner,   \
     PSID group, PACL dacl, PACL sacl),                                      \
    (h, kind, what, owner, group, dacl, sacl), ERROR_ACCESS_DENIED)

// The table: one pointer a call, named as the call.
struct WinCalls {
#define PLEXA_ENTRY(ret, name, params, args, failure) ret(WINAPI* name) params;
  PLEXA_WIN_CALLS(PLEXA_ENTRY)
  PLEXA_WIN_SIZED_CALLS(PLEXA_ENTRY)
  PLEXA_WIN_STATUS_CALLS(PLEXA_ENTRY)
#undef PLEXA_ENTRY
};

// The calls the operations make. Starts as SystemCalls(); only tests
// change it, and put it back.
extern WinCalls g_win;

// The system's own calls.
const WinCalls& SystemCalls();

#endif  // PLEXA_APP_FILE_WIN_OS_CALLS_H_
