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

// The folder part of `path` (up to and with its last separator) and its
// last part.
std::wstring FolderOf(const std::wstring& path);
std::wstring NameOf(const std::wstring& path);

#endif  // PLEXA_APP_FILE_WIN_PATH_H_
