#include <windows.h>

#include "app/report.h"
#include "app/wide.h"

namespace {

bool g_failed = false;
// The line under way, written whole at its end.
Text g_line;

// Writes to the console as UTF-16, so any name shows as it is; to a file or
// a pipe as the UTF-8 bytes themselves.
void Write(const Text& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) {
    g_failed = true;
    return;
  }
  DWORD mode, done = 0;
  bool ok;
  if (GetConsoleMode(out, &mode)) {
    std::wstring wide = Wide(text);
    ok = WriteConsoleW(out, wide.data(), DWORD(wide.size()), &done, nullptr) &&
         done == wide.size();
  } else {
    ok = WriteFile(out, text.data(), DWORD(text.size()), &done, nullptr) &&
         done == text.size();
  }
  g_failed = g_failed || !ok;
}

}  // namespace

void Report(const Text& text) {
  g_line += text;
}

void ReportLine(const Text& text) {
  g_line += text;
  g_line += "\r\n";
  Write(g_line);
  g_line.clear();
}

bool ReportFailed() {
  return g_failed;
}
