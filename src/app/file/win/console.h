// The console's Ctrl-C, Ctrl-Break and closing on Windows: the handler
// that removes the new file and ends the run, and the events held while a
// page changes.
#ifndef PLEXA_APP_FILE_WIN_CONSOLE_H_
#define PLEXA_APP_FILE_WIN_CONSOLE_H_

#include <windows.h>

// The status a run that Ctrl-C or Ctrl-Break ended exits with: 130, as a
// shell gives a program that SIGINT ended, and positive, so that a batch
// file's `if errorlevel 1` sees it (STATUS_CONTROL_C_EXIT is negative).
const UINT kStopStatus = 130;

// The console handler, installed by CreateNewFile and HeldConsoleEvents:
// it removes the new file, unless it took the page's place, and ends the
// process, with kStopStatus for Ctrl-C and Ctrl-Break (after the console's
// closing, a logoff or a shutdown, Windows ends it); or, when a Ctrl-C or
// Ctrl-Break waited for a page, returns TRUE and leaves the ending to the
// run. Public for tests, which call it as Windows does, on a thread of
// their own, only where it does not end the process.
BOOL WINAPI OnConsoleEvent(DWORD event);

// Forgets the console events that came, for tests that raised one.
void ForgetConsoleEvents();

// While it lives, a page is being changed (its new file put in its
// place, or its text rewritten in place) and must not be left half-way:
// Ctrl-C, Ctrl-Break and the console's closing wait. A Ctrl-C or
// Ctrl-Break that came meanwhile lets the run finish that page and tell of
// it, and StopStatus then ends the run; the console's closing ends it as
// soon as the page is whole. Installs the console handler the first time.
class HeldConsoleEvents {
 public:
  HeldConsoleEvents();
  ~HeldConsoleEvents();
  HeldConsoleEvents(const HeldConsoleEvents&) = delete;
  HeldConsoleEvents& operator=(const HeldConsoleEvents&) = delete;
};

#endif  // PLEXA_APP_FILE_WIN_CONSOLE_H_
