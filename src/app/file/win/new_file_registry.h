// What the console handler must reach to remove the new file: the only
// state of the Windows file layer outside the objects a run owns. Internal
// to new_file.cc, console.cc and leftovers.cc.
//
// The handler runs on a thread of its own while the run goes on. A lock
// keeps the two apart: the handler takes it, and the run holds it while
// the new file changes state, so the handler finds the file open (and
// deletes it through its handle, which works though nobody else may open
// it; the handle stays open until the file is renamed into its page's
// place), or in its place (and leaves it alone).
#ifndef PLEXA_APP_FILE_WIN_NEW_FILE_REGISTRY_H_
#define PLEXA_APP_FILE_WIN_NEW_FILE_REGISTRY_H_

#include <windows.h>

#include <atomic>
#include <string>

inline SRWLOCK g_lock = SRWLOCK_INIT;
inline std::atomic<bool> g_event{false};        // a Ctrl-C or Ctrl-Break came
inline std::atomic<bool> g_stop{false};         // it waited for a page
inline HANDLE g_handle = INVALID_HANDLE_VALUE;  // the new file, while open
inline std::wstring g_name;  // its path, while it is registered
inline bool g_named = false;

// Holds the lock for as long as it lives.
class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&g_lock); }
  ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
};

// Marks the file open on `h` for deletion when its last handle closes.
bool DeleteThrough(HANDLE h);

// Deletes the file at `path`, tried again for a second while another
// program holds it. True when it is gone.
bool DeleteByName(const std::wstring& path);

// Installs the console handler (console.cc), once.
void InstallConsoleHandler();

#endif  // PLEXA_APP_FILE_WIN_NEW_FILE_REGISTRY_H_
