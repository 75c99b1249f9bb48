// What the Windows unit tests look at in their folder: its names, and
// which file a name holds.
#ifndef PLEXA_TESTS_WINDOWS_WIN_FILES_H_
#define PLEXA_TESTS_WINDOWS_WIN_FILES_H_

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The names in the folder `dir`, sorted.
inline std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Which file the name `path` holds (its file index; 0 when none).
inline uint64_t FileIndexOf(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return 0;
  BY_HANDLE_FILE_INFORMATION info = {};
  bool known = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return known ? uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow : 0;
}

#endif  // PLEXA_TESTS_WINDOWS_WIN_FILES_H_
