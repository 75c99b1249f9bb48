// hold_file.exe HOW PATH SECONDS: holds PATH as another Windows program
// would, so that the tool can be run against it from a script
// (tests/windows_user_check.sh):
//   alone   opened for reading and writing, shared with no one, as a
//           program that keeps what it edits to itself;
//   range   opened sharing everything, its bytes locked (LockFileEx), as
//           a database or an editor locks its file;
//   all     the same, but the lock runs on to the largest offset, past
//           any end the file may reach.
// Once it holds the file it makes PATH.held; it lets the file go when
// PATH.held is deleted or after SECONDS. Exits with 2 if it cannot hold it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: hold_file alone|range|all PATH SECONDS\n", stderr);
    return 2;
  }
  const std::wstring how = argv[1];
  const std::wstring path = argv[2];
  const std::wstring held = path + L".held";
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            how == L"alone" ? 0 : all, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open: error %lu\n",
                 GetLastError());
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
  HANDLE mark = CreateFileW(held.c_str(), GENERIC_WRITE, all, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark == INVALID_HANDLE_VALUE)
    return 2;
  CloseHandle(mark);
  // Waits in steps of a tenth of a second, never past SECONDS.
  for (long step = std::wcstol(argv[3], nullptr, 10) * 10; step > 0; --step) {
    if (GetFileAttributesW(held.c_str()) == INVALID_FILE_ATTRIBUTES)
      break;
    Sleep(100);
  }
  CloseHandle(file);
  DeleteFileW(held.c_str());
  return 0;
}
