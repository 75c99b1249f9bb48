// Paths on Windows: full paths of any length, and their parts.
#ifndef PLEXA_APP_FILE_WIN_PATH_H_
#define PLEXA_APP_FILE_WIN_PATH_H_

#include <windows.h>

#include <string>

// The full path of `path` (GetFullPathNameW), as long as it needs to be:
// one that, or a new file's path beside it, reaches MAX_PATH characters is
// written in the \\?\ form, which every call takes whatever the system's
// long path setting. Empty with
// the last error set when the system cannot make one.
std::wstring FullPath(const std::wstring& path);

// The path of the file a handle is open on, at the end of any links on
// its way (GetFinalPathNameByHandleW), in the \\?\ form. Empty with the
// last error set.
std::wstring FinalPath(HANDLE h);

// Whether `path` is a pattern: it holds * or ?, and does not begin with
// \\?\ (a drive's or, as \\?\UNC\, a share's path that the system takes as
// it is: a file's name, never a pattern, as no name holds either
// character).
bool IsPattern(const std::wstring& path);

// The folder part of `path` (up to and with its last separator) and its
// last part.
std::wstring FolderOf(const std::wstring& path);
std::wstring NameOf(const std::wstring& path);

#endif  // PLEXA_APP_FILE_WIN_PATH_H_
