// The only state of the file layer that lives outside the objects a run
// owns: what the console handler must reach to remove the new file.
//
// The handler runs on a thread of its own while the run goes on. A lock
// keeps the two apart: the handler takes it and never lets it go (the
// process is ending), and the run holds it while the new file changes
// state, so the handler finds the file open (and deletes it through its
// handle, which works though nobody else may open it), closed under its
// name (and deletes it by name), or in its place (and leaves it alone).
// The run also holds it while it puts the new file in place or rewrites a
// page in place; an event that came meanwhile is acted on by the run
// itself as it lets go, so that no report line follows it.
#include "app/file/win/new_file.h"

#include <bcrypt.h>

#include <atomic>
#include <chrono>

#include "app/file/page_ops.h"
#include "app/file/win/handle.h"
#include "app/file/win/path.h"

namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
std::atomic<bool> g_event{false};        // an event waits for the lock
HANDLE g_handle = INVALID_HANDLE_VALUE;  // the new file, while it is open
std::wstring g_name;                     // its path, while it is registered
bool g_named = false;

// Marks the file open on `h` for deletion when its last handle closes.
bool DeleteThrough(HANDLE h) {
  FILE_DISPOSITION_INFO gone = {};
  gone.DeleteFile = TRUE;
  return g_win.SetFileInformationByHandle(h, FileDispositionInfo, &gone,
                                          sizeof gone) != 0;
}

// Removes the new file, unless it took the page's place. Called with the
// lock held, as the process ends.
void RemoveRegistered() {
  if (g_handle != INVALID_HANDLE_VALUE)
    DeleteThrough(g_handle);
  else if (g_named)
    g_win.DeleteFileW(g_name.c_str());
  g_named = false;
}

BOOL WINAPI OnConsoleEvent(DWORD) {
  g_event = true;
  AcquireSRWLockExclusive(&g_lock);  // kept until the process ends
  RemoveRegistered();
  return FALSE;  // and let the default handling end the process
}

void InstallHandler() {
  static bool installed = false;
  if (!installed) {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    installed = true;
  }
}

class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&g_lock); }
  ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
};

}  // namespace

uint64_t RandomSeed() {
  uint64_t seed = 0;
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&seed),
                                      sizeof seed,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    seed = GetTickCount64() ^ (uint64_t(GetCurrentProcessId()) << 32);
  return seed;
}

HANDLE CreateNewFile(const std::wstring& path, TemporaryNumbers* numbers,
                     std::wstring* temp) {
  InstallHandler();
  std::wstring dir = FolderOf(path), name = NameOf(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = dir + TemporaryName(name, numbers->Next());
    // Registered before it exists: the handler may come at any moment.
    Locked locked;
    g_name = *temp;
    HANDLE h = g_win.CreateFileW(temp->c_str(), GENERIC_WRITE | DELETE, 0,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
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

bool CloseNewFile() {
  Locked locked;
  HANDLE h = g_handle;
  g_handle = INVALID_HANDLE_VALUE;
  return h == INVALID_HANDLE_VALUE || g_win.CloseHandle(h);
}

HeldConsoleEvents::HeldConsoleEvents() {
  InstallHandler();
  AcquireSRWLockExclusive(&g_lock);
}

HeldConsoleEvents::~HeldConsoleEvents() {
  if (g_event) {
    // The page is whole again: the run ends here, as the handler, which
    // waits for the lock, would have ended it, and the lock stays held.
    RemoveRegistered();
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  ReleaseSRWLockExclusive(&g_lock);
}

void KeepNewFile() {
  // Called while PlacingNewFile holds the lock, or after the file closed.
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
  bool gone = true;
  if (g_named) {
    // Tried again while a program holds it, and once whatever the error.
    HolderWait wait(std::chrono::milliseconds(1000));
    for (int tries = 0; !(gone = g_win.DeleteFileW(g_name.c_str()));
         ++tries) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) {
        gone = true;
        break;
      }
      if (!(wait.Again(error) || tries == 0))
        break;
    }
  }
  g_named = false;
  return gone;
}

bool DeleteIfSame(const std::wstring& path, const FileId* id) {
  // A new file that is being written is held without sharing, and cannot
  // be opened here; the old file of a replacement is still held by its
  // page's handle, which shares its deletion.
  Handle h(g_win.CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                             kShareAll,
                             nullptr, OPEN_EXISTING,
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

void RemoveLeftovers(const std::wstring& path) {
  std::wstring name = NameOf(path);
  std::wstring page = CutPageName(name);
  if (page.size() != name.size())
    return;
  const std::wstring head = L"." + page + L".plexa-", tail = L".tmp";
  const std::wstring dir = FolderOf(path);
  WIN32_FIND_DATAW found;
  HANDLE find = g_win.FindFirstFileExW((dir + head + L"*" + tail).c_str(),
                                       FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE)
    return;
  do {
    // The pattern may also match a short name: the long one must be the
    // page's, with 16 hexadecimal digits.
    std::wstring n = found.cFileName;
    if (n.size() != head.size() + 16 + tail.size() ||
        n.compare(0, head.size(), head) != 0 ||
        n.compare(n.size() - tail.size(), tail.size(), tail) != 0 ||
        n.find_first_not_of(L"0123456789abcdef", head.size()) !=
            head.size() + 16)
      continue;
    if (g_named && dir + n == g_name)
      continue;  // this run's own
    DeleteIfSame(dir + n, nullptr);
  } while (g_win.FindNextFileW(find, &found));
  g_win.FindClose(find);
}

void FailWritesInsteadOfDying() {
  // Windows ends no process for a write to a closed pipe or a full disk.
}
