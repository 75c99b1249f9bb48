// The new file of a replacement on Windows, the console handler that
// removes it when Ctrl-C or Ctrl-Break ends the run before it has taken
// the page's place, and the new files that earlier runs left behind. One
// new file exists at a time.
#ifndef PLEXA_APP_FILE_WIN_NEW_FILE_H_
#define PLEXA_APP_FILE_WIN_NEW_FILE_H_

#include <windows.h>

#include <cstdint>
#include <string>

#include "app/file/page_ops.h"
#include "app/file/temp_name.h"

// Creates a new file beside the page at the full path `path`, named after
// it with numbers from `numbers`, that no other program may open while
// this one holds it, open for writing, for its rename and deletion through
// its handle, and for its rights and attributes, and registers it with the
// console handler, which it installs the first time. A name that is taken
// is passed over, and `numbers` is seeded anew. Returns the handle, which
// stays open and the registry's until KeepNewFile or DropNewFile, or
// INVALID_HANDLE_VALUE with the last error set; sets `*temp` to the new
// file's path.
HANDLE CreateNewFile(const std::wstring& path, TemporaryNumbers* numbers,
                     std::wstring* temp);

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

// Marks the new file as in its place: its handle is closed, and neither
// the handler nor DropNewFile removes it. Call while HeldConsoleEvents
// lives.
void KeepNewFile();

// Removes the new file, if there is one: through its handle, or by its
// name should that fail, waiting a moment for a program that holds it.
// False, with the last error set, when it stays.
bool DropNewFile();

// Deletes the file at `path` through a handle of its own, only if it is
// a regular file, the file `id` when that is known, and not open to
// anyone who forbids its deletion (its name goes when the last handle on
// it closes). False with the last error set.
bool DeleteIfSame(const std::wstring& path, const FileId* id);

// Opens the page at the full path `path` for reading, shared, as
// CreateFileW.
HANDLE OpenPageToRead(const std::wstring& path);

// Removes from the folder of the page at the full path `path` the new
// files that runs ended from outside left there: regular files named as
// CreateNewFile names this page's, that no run is writing. Pages whose
// names are cut in their new files' names are passed over, since another
// page's could then look the same. Call while the page is this run's.
void RemoveLeftovers(const std::wstring& path);

#endif  // PLEXA_APP_FILE_WIN_NEW_FILE_H_
