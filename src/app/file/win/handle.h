// Handles that close themselves, which file a handle is open on, and whole
// reads and writes with the line ends of a text stream.
#ifndef PLEXA_APP_FILE_WIN_HANDLE_H_
#define PLEXA_APP_FILE_WIN_HANDLE_H_

#include <windows.h>

#include <chrono>

#include "app/file/page_ops.h"
#include "app/file/win/os_calls.h"
#include "blocks/blocks.h"

// Every file is opened with deny-none sharing, so other programs may keep
// it open for reading, writing and renaming meanwhile.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle when it goes out of scope, on every path.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { Reset(INVALID_HANDLE_VALUE); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  void Reset(HANDLE h) {
    if (ok()) {
      DWORD saved = GetLastError();  // a failure being reported keeps it
      g_win.CloseHandle(h_);
      SetLastError(saved);
    }
    h_ = h;
  }
  // Closes now and says whether everything written reached the file.
  bool Close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return g_win.CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

// Which file a handle is open on, whatever its name.
bool IdOf(HANDLE h, FileId* id);

// What a write to a file changes besides its content: its size and the
// time of its last write; and which file it is, its attributes and how
// many names it has.
struct FileState {
  FileId id;
  uint64_t size = 0;
  uint64_t written = 0;
  DWORD attributes = 0;
  DWORD links = 1;
  // Whether `o` is the same file, unchanged by any write since.
  bool Same(const FileState& o) const {
    return id == o.id && size == o.size && written == o.written;
  }
};

// The state of the file a handle is open on. False with the last error set.
bool StateOf(HANDLE h, FileState* state);

// Whether the file a handle is open on is to be deleted when its last
// handle closes (another program deleted it while it was open): its text
// will go, whatever is written to it.
bool DeletePending(HANDLE h);

// A bounded wait for another program to let go of a file: Again pauses
// (a millisecond, growing to 50) and says true while `error` is one that
// a holder causes and the bound has not passed.
class HolderWait {
 public:
  explicit HolderWait(std::chrono::milliseconds bound) : bound_(bound) {}
  bool Again(DWORD error);

 private:
  std::chrono::steady_clock::time_point start_ =
      std::chrono::steady_clock::now();
  std::chrono::milliseconds bound_;
  std::chrono::milliseconds pause_{1};
};

// Reads an open file to its end into `content`, each carriage return and
// line feed pair as a line feed and every other byte, Ctrl-Z included, as
// it is. `*stream`, when given, is set when the file is not one on disk.
// False with the last error set, `content` untouched.
bool ReadHandle(HANDLE h, Text& content, size_t limit, bool* stream);

// Reads a file on disk from its start to its end into `bytes`, every
// byte as it is. False with the last error set.
bool ReadBytes(HANDLE h, Text& bytes, size_t limit);

// The length of `text` with every line feed as a carriage return and line
// feed pair.
uint64_t ExpandedSize(const Text& text);

// Writes all of the `size` bytes at `data`, byte for byte. False with the
// last error set.
bool WriteAll(HANDLE h, const char* data, size_t size);

// Writes `text` with its line ends expanded. False with the last error set.
bool WriteText(HANDLE h, const Text& text);

#endif  // PLEXA_APP_FILE_WIN_HANDLE_H_
