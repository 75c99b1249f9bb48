// The new file of a replacement on Windows: made under its name, held
// without sharing until it is renamed into its page's place or removed,
// and registered with the console handler throughout
// (new_file_registry.h).
#include "app/file/win/new_file.h"

#include <chrono>

#include "app/file/page_ops.h"
#include "app/file/win/handle.h"
#include "app/file/win/new_file_registry.h"
#include "app/file/win/path.h"

bool DeleteThrough(HANDLE h) {
  FILE_DISPOSITION_INFO gone = {};
  gone.DeleteFile = TRUE;
  return g_win.SetFileInformationByHandle(h, FileDispositionInfo, &gone,
                                          sizeof gone) != 0;
}

// A scanner may have opened it without sharing its deletion: a second's
// wait for it, and one try whatever the error.
bool DeleteByName(const std::wstring& path) {
  HolderWait wait(std::chrono::milliseconds(1000));
  for (int tries = 0; !g_win.DeleteFileW(path.c_str()); ++tries) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND)
      return true;
    if (!(wait.Again(error) || tries == 0))
      return false;
  }
  return true;
}

// What the new file is opened for: its text, its rename and deletion
// through its handle, and its rights and attributes, given and read back.
const DWORD kNewFileAccess =
    GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES;

HANDLE CreateNewFile(const std::wstring& path, TemporaryNumbers* numbers,
                     std::wstring* temp) {
  InstallConsoleHandler();
  std::wstring dir = FolderOf(path), name = NameOf(path);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *temp = dir + TemporaryName(name, numbers->Next());
    // Registered before it exists: the handler may come at any moment.
    Locked locked;
    g_name = *temp;
    // WRITE_OWNER only where the folder gives it to the file's maker: it
    // is needed only to give the new file another owner or group.
    HANDLE h = INVALID_HANDLE_VALUE;
    for (DWORD owner : {DWORD(WRITE_OWNER), DWORD(0)}) {
      h = g_win.CreateFileW(temp->c_str(), kNewFileAccess | owner, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED)
        break;
    }
    if (h != INVALID_HANDLE_VALUE) {
      g_handle = h;
      g_named = true;
      return h;
    }
    if (GetLastError() != ERROR_FILE_EXISTS)
      return INVALID_HANDLE_VALUE;
    numbers->Seed(RandomSeed());
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

void KeepNewFile() {
  // Called while HeldConsoleEvents holds the lock.
  if (g_handle != INVALID_HANDLE_VALUE)
    g_win.CloseHandle(g_handle);
  g_handle = INVALID_HANDLE_VALUE;
  g_named = false;
}

bool DropNewFile() {
  Locked locked;
  if (g_handle != INVALID_HANDLE_VALUE) {
    bool gone = DeleteThrough(g_handle);
    g_win.CloseHandle(g_handle);
    g_handle = INVALID_HANDLE_VALUE;
    g_named = g_named && !gone;  // if not, by its name, now it is closed
  }
  bool gone = !g_named || DeleteByName(g_name);
  g_named = false;
  return gone;
}

bool DeleteIfSame(const std::wstring& path, const FileId* id) {
  // A new file that is being written is held without sharing, and cannot
  // be opened here; the old file of a replacement is still held by its
  // page's handle, which shares its deletion.
  Handle h(g_win.CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                             kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FileState state;
  if (!h.ok() || !StateOf(h.get(), &state))
    return false;
  if ((state.attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      (id && !(state.id == *id))) {
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  return DeleteThrough(h.get());
}

HANDLE OpenPageToRead(const std::wstring& path) {
  return g_win.CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
