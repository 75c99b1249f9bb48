// The new file put in its page's place on Windows by one rename of the
// new file's own handle, and the words that name what stays beside a page.
#ifndef PLEXA_APP_FILE_WIN_REPLACE_H_
#define PLEXA_APP_FILE_WIN_REPLACE_H_

#include <windows.h>

#include <string>

#include "app/file/page_ops.h"

// How a rename may treat a file under the name it takes.
enum class Over {
  kOpenFile,    // it replaces the file there, which programs may hold open
                // sharing its deletion (POSIX semantics)
  kClosedFile,  // it replaces the file there, which nobody may hold open
};

// Renames the new file open on `fresh` (with DELETE access) to the full
// path `to`, in one step: the name holds the file it held or the new one,
// never neither. kDone when the name holds the new file `fresh_id`;
// kRefused (kPutInPlace) when the folder, the file there or a program
// holding it forbids it, nothing changed, and `*unsupported` set when the
// system or the file system has no such rename; kFailed otherwise.
OpResult RenameOver(HANDLE fresh, const FileId& fresh_id,
                    const std::wstring& to, Over how, bool* unsupported);

// The words that name what stays beside a page: the file that keeps its
// old text, the one that keeps its new text, or both (an empty path for
// none): "its new text is kept in .p.html.plexa-3f9c01d2a4b7e865.tmp".
Text KeptBeside(const std::wstring& old_file, const std::wstring& new_file);

#endif  // PLEXA_APP_FILE_WIN_REPLACE_H_
