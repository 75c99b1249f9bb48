/*
 * Writes text to the standard output and error handles: a console gets it as UTF-16 through
 * WriteConsoleW, and a file or pipe gets the UTF-8 bytes through WriteFile. Only standard output
 * records an error number, that of its first failure.
 */
#include <windows.h>

#include "app/standard_output.h"
#include "app/wide.h"

const char kLineEnd[] = "\r\n";

namespace {

int g_output_error = 0;

bool WriteTo(HANDLE out, const Text& text) {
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

// A short write that the call calls a success leaves no error number.
bool WriteAllTo(DWORD which, const Text& text, int* error = nullptr) {
  HANDLE out = GetStdHandle(which);
  bool ok = out != INVALID_HANDLE_VALUE && out != nullptr;
  if (ok) {
    // Clearing the last error first makes a write that comes up short while reporting success
    // record 0, not the number of some earlier call.
    SetLastError(0);
    ok = WriteTo(out, text);
  }
  if (!ok && error && *error == 0)
    *error = int(GetLastError());
  return ok;
}

}  // namespace

bool WriteStandardOutput(const Text& text) {
  return WriteAllTo(STD_OUTPUT_HANDLE, text, &g_output_error);
}

int StandardOutputError() { return g_output_error; }

void WriteStandardError(const Text& text) {
  WriteAllTo(STD_ERROR_HANDLE, text);
}
