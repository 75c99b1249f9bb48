// The new file put in the page's place on Windows, by ReplaceFileW, and
// what is done in each state the call may leave behind.
#ifndef PLEXA_APP_FILE_WIN_REPLACE_H_
#define PLEXA_APP_FILE_WIN_REPLACE_H_

#include <string>

#include "app/file/page_ops.h"
#include "app/file/temp_name.h"
#include "app/file/win/handle.h"

// One replacement: the page at the full path `page`, the file `old` that
// was read from it and is held open by `held`, and the closed new file
// `temp`, which is `fresh`.
struct Replacement {
  std::wstring page;
  std::wstring temp;
  FileState old;
  Handle* held;
  FileId fresh;
};

// Puts the new file in the page's place. The page's old file is moved to
// a backup name beside it meanwhile, so that in whatever state
// ReplaceFileW fails the old text stays on disk; each state is then read
// from the files themselves, not assumed from the error:
//   - the name holds the new file: done;
//   - it holds the old file, nothing changed (1175, 1176, a sharing
//     violation): kRefused, and the page may be rewritten in place;
//   - it holds another program's file: kMoved;
//   - it holds the old file only until its last handle closes, or nothing
//     while the old file is not under the backup's name: another program
//     deleted the page or moved it away, and it is not written back
//     (kMoved; so too when its deletion is pending before the call);
//   - it holds nothing, the old file under the backup's name (1177): the
//     new file is moved to the page's name, for a moment while it is
//     held; failing that, the old file is moved back (kFailed); failing
//     that too, both stay where they are (kFailed, the new file kept):
//     the only copies of a text are never removed.
// Done only when the page's name holds the new text; the backup is
// removed then, as it is whenever the page's name holds a file. Whatever
// stays beside the page (a backup that a program held past the wait, the
// files of the last state) is named in the result's cause.kept.
OpResult PutInPlace(const Replacement& r, TemporaryNumbers* numbers);

// The words that name what stays beside a page: the file that keeps its
// old text, the one that keeps its new text, or both (an empty path for
// none): "its old text is kept in .p.html.plexa-3f9c01d2a4b7e865.tmp".
Text KeptBeside(const std::wstring& old_file, const std::wstring& new_file);

#endif  // PLEXA_APP_FILE_WIN_REPLACE_H_
