// The new file of a replacement on Windows, which the console handler
// (console.h) removes when Ctrl-C or Ctrl-Break ends the run before it has
// taken the page's place, and the new files that earlier runs left behind
// (leftovers.cc). One new file exists at a time.
#ifndef PLEXA_APP_FILE_WIN_NEW_FILE_H_
#define PLEXA_APP_FILE_WIN_NEW_FILE_H_

#include <windows.h>

#include <cstdint>
#include <string>

#include "app/file/page_ops.h"
#include "app/file/temp_name.h"
#include "app/file/win/console.h"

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
