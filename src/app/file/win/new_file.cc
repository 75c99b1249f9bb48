// The only state of the file layer that lives outside the objects a run
// owns: what the console handler must reach to remove the new file.
//
// The handler runs on a thread of its own while the run goes on. A lock
// keeps the two apart: the handler takes it, and the run holds it while
// the new file changes state, so the handler finds the file open (and
// deletes it through its handle, which works though nobody else may open
// it; the handle stays open until the file is renamed into its page's
// place), or in its place (and leaves it alone); it then keeps the lock
// while the process ends.
// The run also holds it while it puts the new file in place or rewrites a
// page in place. A Ctrl-C or Ctrl-Break that came meanwhile has waited
// for a page that may end in a state the user must be told of (both files
// kept, old text not back): the handler lets the lock go and the run go
// on, and the run ends itself once it has told of that page. The closing
// of the console (or a logoff, a shutdown) cannot wait so: Windows ends
// the process as soon as the handler returns, whatever it returns, so the
// handler itself removes the new file then, as it does at other times.
//
// A Ctrl-C or Ctrl-Break is not left to the default handling, which ends
// the process with STATUS_CONTROL_C_EXIT on Windows (a negative status,
// which a batch file's `if errorlevel 1` takes for success) and with 0
// under wine: the handler ends the process itself, with kStopStatus, while
// it holds the lock, so that no page is changing. It terminates the process
// rather than exit it: the libraries' clean-up at exit could wait for a
// lock that a thread it stopped held.
#include "app/file/win/new_file.h"

#include <bcrypt.h>

#include <atomic>
#include <chrono>

#include "app/file/page_ops.h"
#include "app/file/stop.h"
#include "app/file/win/handle.h"
#include "app/file/win/path.h"

namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
std::atomic<bool> g_event{false};        // an event came
std::atomic<bool> g_stop{false};         // it waited for a page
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

// Deletes the file at `path`, tried again for a second while another
// program holds it (a scanner that opened it without sharing its
// deletion), and once whatever the error. True when it is gone.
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

}  // namespace

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const bool key = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (key)
    g_event = true;
  AcquireSRWLockExclusive(&g_lock);
  if (key && g_stop) {
    // The run tells of the page it waited for, and then ends.
    ReleaseSRWLockExclusive(&g_lock);
    return TRUE;
  }
  // The lock is kept until the process ends.
  if (g_handle != INVALID_HANDLE_VALUE)
    DeleteThrough(g_handle);
  else if (g_named)
    DeleteByName(g_name);
  g_named = false;
  if (key) {
    TerminateProcess(GetCurrentProcess(), kStopStatus);
    ExitProcess(kStopStatus);  // should this thread outlive the call
  }
  return FALSE;  // and let Windows end the process
}

namespace {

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

// What the new file is opened for: its text, its rename and deletion
// through its handle, and its rights and attributes, given and read back.
const DWORD kNewFileAccess = GENERIC_WRITE | DELETE | READ_CONTROL |
                             WRITE_DAC | FILE_READ_ATTRIBUTES;

HANDLE CreateNewFile(const std::wstring& path, TemporaryNumbers* numbers,
                     std::wstring* temp) {
  InstallHandler();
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

HeldConsoleEvents::HeldConsoleEvents() {
  InstallHandler();
  AcquireSRWLockExclusive(&g_lock);
}

HeldConsoleEvents::~HeldConsoleEvents() {
  if (g_event)
    g_stop = true;
  ReleaseSRWLockExclusive(&g_lock);
}

int StopStatus() { return g_stop ? int(kStopStatus) : 0; }

void ForgetConsoleEvents() {
  g_event = false;
  g_stop = false;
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

namespace {

const wchar_t kTail[] = L".tmp";

// How the names of the page `name`'s new files begin.
std::wstring HeadOf(const std::wstring& name) {
  return L"." + CutPageName(name) + L".plexa-";
}

// Looks for the new files of the page at `path`, as FindFirstFileExW.
HANDLE FindNewFiles(const std::wstring& path, WIN32_FIND_DATAW* found) {
  return g_win.FindFirstFileExW(
      (FolderOf(path) + HeadOf(NameOf(path)) + L"*" + kTail).c_str(),
      FindExInfoBasic, found, FindExSearchNameMatch, nullptr, 0);
}

}  // namespace

HANDLE OpenPageToRead(const std::wstring& path) {
  return g_win.CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void RemoveLeftovers(const std::wstring& path) {
  std::wstring name = NameOf(path);
  if (CutPageName(name).size() != name.size())
    return;
  const std::wstring head = HeadOf(name), tail = kTail;
  const std::wstring dir = FolderOf(path);
  WIN32_FIND_DATAW found;
  HANDLE find = FindNewFiles(path, &found);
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
  // The console handler is installed now, so that a Ctrl-C before the
  // first page changes ends the run with kStopStatus too.
  InstallHandler();
}
