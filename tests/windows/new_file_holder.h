// A program that holds each new file that appears in a folder a while, as
// virus scanners and indexers do: for tests, and for hold_file.exe.
#ifndef PLEXA_TESTS_WINDOWS_NEW_FILE_HOLDER_H_
#define PLEXA_TESTS_WINDOWS_NEW_FILE_HOLDER_H_

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

// Holds each file of `dir` (ending with a separator, or empty) that
// `pattern` matches, opened for reading and sharing `share`, for `hold_ms`
// from when it opened it; one it could not open it tries again.
class NewFileHolder {
 public:
  NewFileHolder(const std::wstring& dir, const std::wstring& pattern,
                DWORD share, ULONGLONG hold_ms)
      : dir_(dir), pattern_(dir + pattern), share_(share), hold_ms_(hold_ms) {}
  ~NewFileHolder() {
    for (const Held& h : open_) CloseHandle(h.h);
  }
  NewFileHolder(const NewFileHolder&) = delete;
  NewFileHolder& operator=(const NewFileHolder&) = delete;

  // One look at the folder: holds the files not held before, lets go of
  // those held for long enough.
  void Look() {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern_.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do Hold(found.cFileName);
      while (FindNextFileW(find, &found));
      FindClose(find);
    }
    for (size_t k = 0; k < open_.size();) {
      if (GetTickCount64() - open_[k].since >= hold_ms_) {
        CloseHandle(open_[k].h);
        open_.erase(open_.begin() + long(k));
      } else {
        ++k;
      }
    }
  }
  // Whether it holds a file now.
  bool Holding() const { return !open_.empty(); }
  // How many new files it has found, held or not.
  int Found() const { return int(tried_.size()); }

 private:
  struct Held {
    HANDLE h;
    ULONGLONG since;
  };
  static bool Has(const std::vector<std::wstring>& names,
                  const std::wstring& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  void Hold(const std::wstring& name) {
    if (Has(held_, name))
      return;
    if (!Has(tried_, name))
      tried_.push_back(name);
    HANDLE h = CreateFileW((dir_ + name).c_str(), GENERIC_READ, share_, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      held_.push_back(name);
      open_.push_back({h, GetTickCount64()});
    }
  }

  std::wstring dir_, pattern_;
  DWORD share_;
  ULONGLONG hold_ms_;
  std::vector<Held> open_;
  std::vector<std::wstring> held_, tried_;
};

#endif  // PLEXA_TESTS_WINDOWS_NEW_FILE_HOLDER_H_
