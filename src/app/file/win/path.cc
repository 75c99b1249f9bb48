// Paths are asked for with a buffer of the size the system says it needs,
// never a fixed one: a path may be 32,767 characters long.
#include "app/file/win/path.h"

#include "app/file/win/os_calls.h"

namespace {

// Calls `get(buffer, size)`, which returns the length written or, when
// the buffer is too small, the size it needs, until the path fits.
template <typename Get>
std::wstring Grow(const Get& get) {
  std::wstring out(MAX_PATH, L'\0');
  for (int tries = 0; tries < 4; ++tries) {
    DWORD n = get(&out[0], DWORD(out.size()));
    if (n == 0)
      return std::wstring();
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.assign(n + 1, L'\0');
  }
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return std::wstring();
}

bool Verbatim(const std::wstring& path) {
  return path.compare(0, 4, L"\\\\?\\") == 0 ||
         path.compare(0, 4, L"\\\\.\\") == 0;
}

}  // namespace

std::wstring FullPath(const std::wstring& path) {
  std::wstring full = Grow([&](wchar_t* into, DWORD size) {
    return g_win.GetFullPathNameW(path.c_str(), size, into, nullptr);
  });
  // A new file's name beside it is at most 28 characters longer.
  if (full.empty() || full.size() + 28 < MAX_PATH || Verbatim(full))
    return full;
  if (full.compare(0, 2, L"\\\\") == 0)
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool IsPattern(const std::wstring& path) {
  return path.compare(0, 4, L"\\\\?\\") != 0 &&
         path.find_first_of(L"*?") != std::wstring::npos;
}

std::wstring FinalPath(HANDLE h) {
  return Grow([&](wchar_t* into, DWORD size) {
    return g_win.GetFinalPathNameByHandleW(
        h, into, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
}

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
}

std::wstring NameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
