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
#include "app/wide.h"

namespace {

const char kKeptStep[] =
    "cannot put the new file in its place, nor the old file back";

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
// holder is waited for a moment, after which a later run removes it, and
// `r` names it meanwhile.
OpResult RemoveBackup(const std::wstring& backup, const FileId& old,
                      OpResult r) {
  DWORD saved = GetLastError();
  HolderWait wait(kHolderBound);
  for (int tries = 0; !DeleteIfSame(backup, &old); ++tries) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND)
      break;
    if (!(wait.Again(error) || tries == 0)) {
      bool there = false;
      FileId id;
      if (WhatIsAt(backup, &there, &id) && there && id == old)
        r.cause.kept = KeptBeside(backup, L"");
      break;
    }
  }
  SetLastError(saved);
  return r;
}

// What stays beside the page once nothing more is moved: the old file
// under the backup's name, the new file under its own, each where it is
// found; in `r`'s words.
OpResult Stays(const Replacement& r, const std::wstring& backup,
               OpResult result) {
  DWORD saved = GetLastError();
  bool there = false;
  FileId id;
  std::wstring old_at, new_at;
  if (WhatIsAt(backup, &there, &id) && there && id == r.old.id)
    old_at = backup;
  if (WhatIsAt(r.temp, &there, &id) && there && id == r.fresh)
    new_at = r.temp;
  result.cause.kept = KeptBeside(old_at, new_at);
  SetLastError(saved);
  return result;
}

}  // namespace

Text KeptBeside(const std::wstring& old_file, const std::wstring& new_file) {
  const Text old_name = Narrow(NameOf(old_file));
  const Text new_name = Narrow(NameOf(new_file));
  if (!old_file.empty() && !new_file.empty())
    return "its old text is kept in " + old_name + ", its new text in " +
           new_name;
  if (!old_file.empty())
    return "its old text is kept in " + old_name;
  if (!new_file.empty())
    return "its new text is kept in " + new_name;
  return Text();
}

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
  // A page that another program deleted since it was read is not written
  // back. (Windows refuses to replace a file whose deletion is pending;
  // this looks first, for every system.)
  if (r.held->ok() && DeletePending(r.held->get()))
    return Moved();
  if (g_win.ReplaceFileW(r.page.c_str(), r.temp.c_str(), backup.c_str(),
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                         nullptr)) {
    KeepNewFile();
    return RemoveBackup(backup, r.old.id, OpResult::Done());
  }
  const DWORD error = GetLastError();
  bool there = false, pending = false;
  FileId now;
  bool known = WhatIsAt(r.page, &there, &now, &pending);
  // Another program deleted the page, which this run's handle keeps until
  // it closes (a file whose deletion is pending cannot be opened): it is
  // not written back.
  if ((known && pending && now == r.old.id) ||
      (!known && r.held->ok() && DeletePending(r.held->get())))
    return Moved();
  if (!known) {
    // Not known what the name holds: nothing is removed.
    KeepNewFile();
    return Stays(r, backup, Failed(kKeptStep, "CreateFileW"));
  }
  if (there && now == r.fresh) {
    KeepNewFile();
    return RemoveBackup(backup, r.old.id, OpResult::Done());
  }
  if (there && now == r.old.id) {
    // Nothing changed: the page may be rewritten in place.
    SetLastError(error);
    return Refused(kPutInPlace, "ReplaceFileW");
  }
  if (there) {
    // Another program put its own file there meanwhile.
    return RemoveBackup(backup, r.old.id, Moved());
  }
  // The name holds nothing. Where ReplaceFileW left the old file under the
  // backup's name (1177), the new file goes to the page's name, where no
  // file has come meanwhile; otherwise another program deleted the page or
  // moved it away, and it is not written back.
  bool kept = false;
  FileId at_backup;
  if (!(WhatIsAt(backup, &kept, &at_backup) && kept &&
        at_backup == r.old.id))
    return Moved();
  HolderWait move_wait(kHolderBound);
  bool moved;
  while (!(moved = g_win.MoveFileExW(r.temp.c_str(), r.page.c_str(), 0)) &&
         move_wait.Again(GetLastError())) {
  }
  if (moved) {
    KeepNewFile();
    return RemoveBackup(backup, r.old.id, OpResult::Done());
  }
  DWORD move_error = GetLastError();
  if (g_win.MoveFileExW(backup.c_str(), r.page.c_str(), 0)) {
    SetLastError(error);
    return Failed(kPutInPlace, "ReplaceFileW");
  }
  KeepNewFile();
  SetLastError(move_error);
  return Stays(r, backup, Failed(kKeptStep, "MoveFileExW"));
}
