#include <windows.h>

#include "app/standard_output.h"
#include "app/wide.h"

const char kLineEnd[] = "\r\n";

namespace {

bool WriteAllTo(DWORD which, const Text& text) {
  HANDLE out = GetStdHandle(which);
  if (out == INVALID_HANDLE_VALUE || out == nullptr)
    return false;
  DWORD mode, done = 0;
  if (GetConsoleMode(out, &mode)) {
    std::wstring wide = Wide(text);
    return WriteConsoleW(out, wide.data(), DWORD(wide.size()), &done,
                         nullptr) &&
           done == wide.size();
  }
  return WriteFile(out, text.data(), DWORD(text.size()), &done, nullptr) &&
         done == text.size();
}

}  // namespace

bool WriteStandardOutput(const Text& text) {
  return WriteAllTo(STD_OUTPUT_HANDLE, text);
}

void WriteStandardError(const Text& text) {
  WriteAllTo(STD_ERROR_HANDLE, text);
}
