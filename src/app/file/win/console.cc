// The console handler on Windows, and the events held while a page
// changes.
//
// The run holds the registry's lock (new_file_registry.h) while it puts
// the new file in place or rewrites a page in place. A Ctrl-C or
// Ctrl-Break that came meanwhile has waited for a page that may end in a
// state the user must be told of (both files kept, old text not back): the
// handler lets the lock go and the run go on, and the run ends itself once
// it has told of that page. The closing of the console (or a logoff, a
// shutdown) cannot wait so: Windows ends the process as soon as the
// handler returns, whatever it returns, so the handler itself removes the
// new file then, as it does at other times; it then keeps the lock while
// the process ends.
//
// A Ctrl-C or Ctrl-Break is not left to the default handling, which ends
// the process with STATUS_CONTROL_C_EXIT on Windows (a negative status,
// which a batch file's `if errorlevel 1` takes for success) and with 0
// under wine: the handler ends the process itself, with kStopStatus, while
// it holds the lock, so that no page is changing. It terminates the process
// rather than exit it: the libraries' clean-up at exit could wait for a
// lock that a thread it stopped held.
#include "app/file/win/console.h"

#include "app/file/page_ops.h"
#include "app/file/stop.h"
#include "app/file/win/new_file_registry.h"

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const bool key = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (key)
    g_event = true;
  AcquireSRWLockExclusive(&g_lock);
  if (key && g_stop) {
    // The run tells of the page it waited for, and then ends.
    ReleaseSRWLockExclusive(&g_lock);
    return TRUE;
  }
  // The lock is kept until the process ends.
  if (g_handle != INVALID_HANDLE_VALUE)
    DeleteThrough(g_handle);
  else if (g_named)
    DeleteByName(g_name);
  g_named = false;
  if (key) {
    TerminateProcess(GetCurrentProcess(), kStopStatus);
    ExitProcess(kStopStatus);  // should this thread outlive the call
  }
  return FALSE;  // and let Windows end the process
}

void InstallConsoleHandler() {
  static bool installed = false;
  if (!installed) {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    installed = true;
  }
}

HeldConsoleEvents::HeldConsoleEvents() {
  InstallConsoleHandler();
  AcquireSRWLockExclusive(&g_lock);
}

HeldConsoleEvents::~HeldConsoleEvents() {
  if (g_event)
    g_stop = true;
  ReleaseSRWLockExclusive(&g_lock);
}

int StopStatus() { return g_stop ? int(kStopStatus) : 0; }

void ForgetConsoleEvents() {
  g_event = false;
  g_stop = false;
}

void FailWritesInsteadOfDying() {
  // Windows ends no process for a write to a closed pipe or a full disk.
  // The console handler is installed now, so that a Ctrl-C before the
  // first page changes ends the run with kStopStatus too.
  InstallConsoleHandler();
}
