// interrupt_run DELAY_MS WHEN PROGRAM ARGS...: runs PROGRAM with ARGS in
// the current folder and presses Ctrl-C on it, as a user at the console
// would, DELAY_MS milliseconds after WHEN: once a file matching the
// pattern WHEN exists (".p.html.plexa-*": the run made its new file of
// p.html), or, for "+NAME", once the file NAME no longer has the size it
// had at the start (the run began to rewrite it in place). PROGRAM's
// output goes where this program's goes.
//
// A Ctrl-C reaches every program on a console, so this one first makes a
// console of its own: the event reaches PROGRAM and this program (which
// takes it and goes on), never the test that started it.
//
// Exits with PROGRAM's exit status; 3 when PROGRAM did not end within a
// minute of the event (it is then ended), 4 when PROGRAM ended before WHEN
// (no Ctrl-C was sent), 2 on a usage or system error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

BOOL WINAPI Taken(DWORD) { return TRUE; }

// Whether a file or folder matching `pattern` exists.
bool Exists(const std::wstring& pattern) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE)
    return false;
  FindClose(find);
  return true;
}

// The size of the file `name`, or -1.
long long SizeOf(const std::wstring& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data))
    return -1;
  return (long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fputs("usage: interrupt_run DELAY_MS WHEN PROGRAM ARGS...\n", stderr);
    return 2;
  }
  const DWORD delay = DWORD(std::wcstoul(argv[1], nullptr, 10));
  const std::wstring when = argv[2];
  const bool resized = !when.empty() && when[0] == L'+';
  const std::wstring name = resized ? when.substr(1) : when;
  const long long size = resized ? SizeOf(name) : 0;
  std::wstring line;
  for (int k = 3; k < argc; ++k)
    line += (k > 3 ? L" \"" : L"\"") + std::wstring(argv[k]) + L"\"";

  // The handles this program was given, kept across the change of console
  // (which may set new ones).
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  if (!AllocConsole()) {
    std::fprintf(stderr, "interrupt_run: no console: error %lu\n",
                 GetLastError());
    return 2;
  }
  // A handler, not SetConsoleCtrlHandler(NULL, TRUE): programs started
  // after that would inherit the ignoring of Ctrl-C; and an ignoring this
  // program inherited is undone for the same reason.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(Taken, TRUE);
  PROCESS_INFORMATION run = {};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &start, &run)) {
    std::fprintf(stderr, "interrupt_run: cannot start: error %lu\n",
                 GetLastError());
    return 2;
  }
  for (;;) {
    if (resized ? SizeOf(name) != size : Exists(name))
      break;
    if (WaitForSingleObject(run.hProcess, 0) == WAIT_OBJECT_0)
      return 4;
    SwitchToThread();  // the run may need this core
  }
  Sleep(delay);
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    std::fprintf(stderr, "interrupt_run: no Ctrl-C: error %lu\n",
                 GetLastError());
    TerminateProcess(run.hProcess, 2);
    return 2;
  }
  DWORD status = 3;
  if (WaitForSingleObject(run.hProcess, 60000) != WAIT_OBJECT_0)
    TerminateProcess(run.hProcess, 3);
  else
    GetExitCodeProcess(run.hProcess, &status);
  CloseHandle(run.hThread);
  CloseHandle(run.hProcess);
  return int(status);
}
