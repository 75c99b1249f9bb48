// ReplaceFileW's documentation lists what each failure leaves: after
// ERROR_UNABLE_TO_REMOVE_REPLACED (1175) both files keep their names;
// after ERROR_UNABLE_TO_MOVE_REPLACEMENT (1176) they keep them too when a
// backup name was given (without one, the replaced file no longer exists
// and the new file keeps its own name); after
// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 (1177) the replaced file exists under
// another name (the backup's) and the new file under its own. A backup
// name is always given, so the old file is never deleted by the call; and
// since another system may do otherwise, what the page's name holds is
// looked at after every failure before anything is removed.
#include "app/file/win/replace.h"

#include <chrono>

#include "app/file/win/new_file.h"
#include "app/file/win/path.h"

namespace {

const char kKeptStep[] =
    "cannot put the new file in its place, nor the old file back; both are "
    "kept beside it";

// How long a holder of the page or of the new file is waited for.
const std::chrono::milliseconds kHolderBound(2000);

// What the name `path` holds: true with `*there` false when nothing, or
// a file that goes when its last handle closes (`*pending`); true with
// `*there` and `*id` when a file; false with the last error set when that
// cannot be told.
bool LookAt(const std::wstring& path, bool* there, FileId* id,
            bool* pending) {
  Handle h(g_win.CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                             nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  *there = h.ok();
  if (pending)
    *pending = false;
  if (!h.ok())
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  if (!IdOf(h.get(), id))
    return false;
  if (pending && DeletePending(h.get())) {
    *there = false;
    *pending = true;
  }
  return true;
}

// LookAt, tried again while a program holds the file, and once whatever
// the error.
bool WhatIsAt(const std::wstring& path, bool* there, FileId* id,
              bool* pending = nullptr) {
  HolderWait wait(kHolderBound);
  for (int tries = 0;; ++tries) {
    if (LookAt(path, there, id, pending))
      return true;
    if (!(wait.Again(GetLastError()) || tries == 0))
      return false;
  }
}

// Removes the old file from under the backup's name, if it is there; a
// holder is waited for a moment, after which a later run removes it.
void RemoveBackup(const std::wstring& backup, const FileId& old) {
  DWORD saved = GetLastError();
  HolderWait wait(kHolderBound);
  for (int tries = 0; !DeleteIfSame(backup, &old); ++tries) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND ||
        !(wait.Again(error) || tries == 0))
      break;
  }
  SetLastError(saved);
}

}  // namespace

OpResult PutInPlace(const Replacement& r, TemporaryNumbers* numbers) {
  // The backup's name is one that nothing has: ReplaceFileW may replace
  // what it finds there.
  std::wstring backup;
  int tries = 0;
  do {
    backup = FolderOf(r.page) + TemporaryName(NameOf(r.page), numbers->Next());
  } while (g_win.GetFileAttributesW(backup.c_str()) !=
               INVALID_FILE_ATTRIBUTES &&
           ++tries < 100);
  if (g_win.ReplaceFileW(r.page.c_str(), r.temp.c_str(), backup.c_str(),
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                         nullptr)) {
    KeepNewFile();
    RemoveBackup(backup, r.old.id);
    return OpResult::Done();
  }
  const DWORD error = GetLastError();
  bool there = false, pending = false;
  FileId now;
  bool known = WhatIsAt(r.page, &there, &now, &pending);
  // Another program deleted the page, which this run's handle keeps until
  // it closes (a file whose deletion is pending cannot be opened: its
  // name is looked at again once the handle is closed).
  if ((known && pending && now == r.old.id) ||
      (!known && r.held->ok() && DeletePending(r.held->get()))) {
    r.held->Reset(INVALID_HANDLE_VALUE);
    known = WhatIsAt(r.page, &there, &now, &pending);
  }
  if (!known) {
    // Not known what the name holds: nothing is removed.
    KeepNewFile();
    return Failed(kKeptStep, "CreateFileW");
  }
  if (there && now == r.fresh) {
    KeepNewFile();
    RemoveBackup(backup, r.old.id);
    return OpResult::Done();
  }
  if (there && now == r.old.id) {
    // Nothing changed: the page may be rewritten in place.
    SetLastError(error);
    return Refused(kPutInPlace, "ReplaceFileW");
  }
  if (there) {
    // Another program put its own file there meanwhile.
    RemoveBackup(backup, r.old.id);
    return Moved();
  }
  // The name holds nothing: the new file goes there, where no file has
  // come meanwhile.
  HolderWait move_wait(kHolderBound);
  bool moved;
  while (!(moved = g_win.MoveFileExW(r.temp.c_str(), r.page.c_str(), 0)) &&
         move_wait.Again(GetLastError())) {
  }
  if (moved) {
    KeepNewFile();
    RemoveBackup(backup, r.old.id);
    return OpResult::Done();
  }
  DWORD move_error = GetLastError();
  bool kept = false;
  FileId at_backup;
  if (WhatIsAt(backup, &kept, &at_backup) && kept &&
      at_backup == r.old.id &&
      g_win.MoveFileExW(backup.c_str(), r.page.c_str(), 0)) {
    SetLastError(error);
    return Failed(kPutInPlace, "ReplaceFileW");
  }
  KeepNewFile();
  SetLastError(move_error);
  return Failed(kKeptStep, "MoveFileExW");
}
