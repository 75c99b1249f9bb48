// One rename puts the new file in its page's place, so that the page's
// name holds its old text or its new text at every moment, whoever holds
// either file and whenever the run ends.
//
// The rename is SetFileInformationByHandle on the new file's own handle
// rather than MoveFileExW with MOVEFILE_REPLACE_EXISTING, which names the
// new file by its path: the handle is the file whose rights were given and
// read back and whose text was written, held without sharing from its
// creation to its rename, so that no other program can open it meanwhile
// (a scanner that holds a new file without sharing its deletion would
// keep it from being renamed or removed) nor put another file under its
// name. The rename acts on what was checked, not on whatever the name
// holds at that moment.
//
// FileRenameInfoEx with FILE_RENAME_FLAG_REPLACE_IF_EXISTS and
// FILE_RENAME_FLAG_POSIX_SEMANTICS replaces a file that programs hold open
// sharing its deletion (this run's own handle on the page among them);
// their handles go on reading the old file. Where the system or the file
// system does not have it (before Windows 10, FAT, many network shares,
// wine), FileRenameInfo with ReplaceIfExists replaces only a file that
// nobody holds: its documented failure, with ERROR_ACCESS_DENIED, then
// leaves both files as they were. Either way a failed rename changes
// nothing, which is looked at rather than assumed.
#include "app/file/win/replace.h"

#include <cstring>
#include <vector>

#include "app/file/steps.h"
#include "app/file/win/handle.h"
#include "app/file/win/path.h"
#include "app/wide.h"

namespace {

// Not in every SDK's headers: the class and its flags as Windows defines
// them.
const int kFileRenameInfoEx = 22;
const DWORD kReplaceIfExists = 0x1;
const DWORD kPosixSemantics = 0x2;

// Whether the name `to` holds the file `id`.
bool Holds(const std::wstring& to, const FileId& id) {
  DWORD saved = GetLastError();
  Handle h(g_win.CreateFileW(to.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                             nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FileId now;
  bool holds = h.ok() && IdOf(h.get(), &now) && now == id;
  SetLastError(saved);
  return holds;
}

}  // namespace

OpResult RenameOver(HANDLE fresh, const FileId& fresh_id,
                    const std::wstring& to, Over how, bool* unsupported) {
  *unsupported = false;
  const size_t name_bytes = to.size() * sizeof(wchar_t);
  // The structure, then the name and its terminating null.
  std::vector<char> buf(sizeof(FILE_RENAME_INFO) + name_bytes);
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  FILE_INFO_BY_HANDLE_CLASS kind = FileRenameInfo;
  if (how == Over::kOpenFile) {
    // Flags share the first member's place with ReplaceIfExists.
    const DWORD flags = kReplaceIfExists | kPosixSemantics;
    std::memcpy(buf.data(), &flags, sizeof flags);
    kind = FILE_INFO_BY_HANDLE_CLASS(kFileRenameInfoEx);
  } else {
    info->ReplaceIfExists = TRUE;
  }
  info->RootDirectory = nullptr;
  info->FileNameLength = DWORD(name_bytes);
  std::memcpy(info->FileName, to.c_str(), name_bytes + sizeof(wchar_t));
  if (g_win.SetFileInformationByHandle(fresh, kind, info, DWORD(buf.size())))
    return OpResult::Done();
  const DWORD error = GetLastError();
  // A rename the system did and reported failed (a share may) is done.
  if (Holds(to, fresh_id))
    return OpResult::Done();
  SetLastError(error);
  if (how == Over::kOpenFile &&
      (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION ||
       error == ERROR_NOT_SUPPORTED)) {
    *unsupported = true;
    return Refused(kPutInPlace, "SetFileInformationByHandle");
  }
  // A page held without its deletion shared, mapped into a program's
  // memory, or that this user may not delete.
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
      error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE)
    return Refused(kPutInPlace, "SetFileInformationByHandle");
  return Failed(kPutInPlace, "SetFileInformationByHandle");
}

Text KeptBeside(const std::wstring& old_file, const std::wstring& new_file) {
  const Text old_name = Narrow(NameOf(old_file));
  const Text new_name = Narrow(NameOf(new_file));
  if (!old_file.empty() && !new_file.empty())
    return kOldKeptIn + old_name + kNewKeptToo + new_name;
  if (!old_file.empty())
    return kOldKeptIn + old_name;
  if (!new_file.empty())
    return kNewKeptIn + new_name;
  return Text();
}
