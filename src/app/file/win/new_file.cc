// The only state of the file layer that lives outside the objects a run
// owns: what the console handler must reach to remove the new file.
#include "app/file/win/new_file.h"

#include <bcrypt.h>

#include <cwchar>

#include "app/file/page_ops.h"

namespace {

// The new file under way. The path is copied in only when it fits, so the
// handler always finds a terminated path.
wchar_t g_path[MAX_PATH * 2 + 64];
volatile LONG g_live = 0;

BOOL WINAPI OnConsoleEvent(DWORD) {
  if (InterlockedCompareExchange(&g_live, 0, 1) == 1)
    DeleteFileW(g_path);
  return FALSE;  // and let the default handling end the process
}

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
  static bool installed = false;
  if (!installed) {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    installed = true;
  }
  size_t slash = path.find_last_of(L"\\/");
  std::wstring dir =
      slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  std::wstring name =
      slash == std::wstring::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = dir + TemporaryName(name, numbers->Next());
    if (temp->size() >= sizeof g_path / sizeof g_path[0]) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    wcscpy(g_path, temp->c_str());
    InterlockedExchange(&g_live, 1);
    HANDLE h = CreateFileW(temp->c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
      return h;
    DWORD err = GetLastError();
    InterlockedExchange(&g_live, 0);
    if (err != ERROR_FILE_EXISTS) {
      SetLastError(err);
      return INVALID_HANDLE_VALUE;
    }
    numbers->Seed(RandomSeed());
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

void KeepNewFile() {
  InterlockedExchange(&g_live, 0);
}

void DropNewFile() {
  if (InterlockedCompareExchange(&g_live, 0, 1) == 1) {
    DWORD saved = GetLastError();
    DeleteFileW(g_path);
    SetLastError(saved);
  }
}

void FailWritesInsteadOfDying() {
  // Windows ends no process for a write to a closed pipe or a full disk.
}
