// The new file of a replacement on Windows, and the console handler that
// removes it when Ctrl-C or Ctrl-Break ends the run before it has taken
// the page's place. One new file exists at a time.
#ifndef PLEXA_APP_FILE_WIN_NEW_FILE_H_
#define PLEXA_APP_FILE_WIN_NEW_FILE_H_

#include <windows.h>

#include <cstdint>
#include <string>

#include "app/file/temp_name.h"

// Creates a new file beside the page at `path`, named after it with
// numbers from `numbers`, that no other program may open while this one
// holds it, and registers it with the console handler, which it installs
// the first time. A name that is taken is passed over, and `numbers` is
// seeded anew. Returns the handle, or INVALID_HANDLE_VALUE with the last
// error set; sets `*temp` to the new file's path.
HANDLE CreateNewFile(const std::wstring& path, TemporaryNumbers* numbers,
                     std::wstring* temp);

// Marks the new file as in its place: the handler leaves it alone.
void KeepNewFile();

// Removes the new file, if there is one; the last error is kept.
void DropNewFile();

#endif  // PLEXA_APP_FILE_WIN_NEW_FILE_H_
