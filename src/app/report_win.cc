#include <windows.h>

#include <shellapi.h>

#include "app/report.h"
#include "app/wide.h"

namespace {

// Writes to the console as UTF-16, so any name shows as it is; to a file or
// a pipe as the UTF-8 bytes themselves.
void Write(const Text& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr || text.empty())
    return;
  DWORD mode, done;
  if (GetConsoleMode(out, &mode)) {
    std::wstring wide = Wide(text);
    WriteConsoleW(out, wide.data(), DWORD(wide.size()), &done, nullptr);
  } else {
    WriteFile(out, text.data(), DWORD(text.size()), &done, nullptr);
  }
}

}  // namespace

void Report(const Text& text) {
  Write(text);
}

void ReportLine(const Text& text) {
  Write(text + "\r\n");
}

std::vector<Text> CommandLine(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide)
    return std::vector<Text>(argv, argv + argc);
  std::vector<Text> args;
  for (int k = 0; k < n; ++k)
    args.push_back(Narrow(wide[k]));
  LocalFree(wide);
  return args;
}
