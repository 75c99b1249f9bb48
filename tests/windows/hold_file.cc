// hold_file.exe HOW PATH SECONDS: holds PATH as another Windows program
// would, so that the tool can be run against it from a test or a script
// (tests/windows/user_check.sh):
//   alone   opened for reading and writing, shared with no one, as a
//           program that keeps what it edits to itself;
//   range   opened sharing everything, its bytes locked (LockFileEx), as
//           a database or an editor locks its file;
//   all     the same, but the lock runs on to the largest offset, past
//           any end the file may reach;
//   page    opened for reading, shared for reading only, as a virus
//           scanner opens a file;
//   new     PATH is a page: each new file that appears in its folder,
//           named as the tool names them, is held as `page` holds PATH,
//           for SECONDS from when it was opened;
//   folder  PATH is a folder, opened sharing reading and writing but not
//           its deletion, as a program that watches it.
// Once it holds what it holds (for `new`, once it watches) it makes
// PATH.held; it lets go when PATH.held is deleted or after SECONDS (a
// decimal number: 0.05). Exits with 2 if it cannot hold it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "new_file_holder.h"

namespace {

const DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Holds each new file of the page at `path` for `ms`, until `held` goes
// and nothing is held, or twice `ms` and 10 s have passed.
void HoldNewFiles(const std::wstring& path, const std::wstring& held,
                  ULONGLONG ms) {
  const size_t slash = path.find_last_of(L"\\/");
  const std::wstring dir =
      slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  // Those of any page in its folder: a run of several pages meets it at
  // each.
  NewFileHolder holder(dir, L".*.plexa-*.tmp", FILE_SHARE_READ, ms);
  const ULONGLONG start = GetTickCount64();
  while (GetTickCount64() - start < 2 * ms + 10000) {
    if (GetFileAttributesW(held.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !holder.Holding())
      break;
    holder.Look();
    Sleep(1);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs(
        "usage: hold_file alone|range|all|page|new|folder PATH "
        "SECONDS\n",
        stderr);
    return 2;
  }
  const std::wstring how = argv[1];
  const std::wstring path = argv[2];
  const std::wstring held = path + L".held";
  const ULONGLONG ms = ULONGLONG(std::wcstod(argv[3], nullptr) * 1000);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (how == L"folder")
    file = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  else if (how == L"page")
    file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  else if (how != L"new")
    file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       how == L"alone" ? 0 : kAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (how != L"new" && file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open: error %lu\n", GetLastError());
    return 2;
  }
  LARGE_INTEGER size = {};
  if (how == L"all")
    size.QuadPart = -1;  // every offset, as two halves of all ones
  else if (how == L"range" && !GetFileSizeEx(file, &size))
    return 2;
  if (size.QuadPart != 0) {
    OVERLAPPED from_start = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                    0, size.LowPart, DWORD(size.HighPart), &from_start)) {
      std::fprintf(stderr, "hold_file: cannot lock: error %lu\n",
                   GetLastError());
      return 2;
    }
  }
  HANDLE mark = CreateFileW(held.c_str(), GENERIC_WRITE, kAll, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark == INVALID_HANDLE_VALUE)
    return 2;
  CloseHandle(mark);
  if (how == L"new") {
    HoldNewFiles(path, held, ms);
  } else {
    // Waits in steps of 10 ms, never past SECONDS.
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < ms &&
           GetFileAttributesW(held.c_str()) != INVALID_FILE_ATTRIBUTES)
      Sleep(10);
    CloseHandle(file);
  }
  DeleteFileW(held.c_str());
  return 0;
}
