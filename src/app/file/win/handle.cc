// Line ends are those of a text stream. The C runtime's text mode is not
// used for that, since it also ends a read at a byte 26 (Ctrl-Z).
#include "app/file/win/handle.h"

#include <algorithm>
#include <thread>

#include "app/file/read_loop.h"
#include "buffer/anew.h"

namespace {

// Folds each carriage return and line feed pair into a line feed.
size_t FoldLineEnds(char* text, size_t n) {
  size_t out = 0;
  for (size_t k = 0; k < n; ++k) {
    if (text[k] == '\r' && k + 1 < n && text[k + 1] == '\n')
      continue;
    text[out++] = text[k];
  }
  return out;
}

}  // namespace

uint64_t ExpandedSize(const Text& text) {
  uint64_t n = text.size();
  for (char ch : text) n += ch == '\n';
  return n;
}

bool IdOf(HANDLE h, FileId* id) {
  FileState state;
  if (!StateOf(h, &state))
    return false;
  *id = state.id;
  return true;
}

bool StateOf(HANDLE h, FileState* state) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!g_win.GetFileInformationByHandle(h, &info))
    return false;
  state->id.volume = info.dwVolumeSerialNumber;
  state->id.file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  state->size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  state->written = uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32 |
                   info.ftLastWriteTime.dwLowDateTime;
  state->attributes = info.dwFileAttributes;
  state->links = info.nNumberOfLinks;
  return true;
}

bool DeletePending(HANDLE h) {
  FILE_STANDARD_INFO info = {};
  return g_win.GetFileInformationByHandleEx(h, FileStandardInfo, &info,
                                            sizeof info) &&
         info.DeletePending;
}

bool HolderWait::Again(DWORD error) {
  // A program that holds a file without sharing its deletion (a virus
  // scanner, an indexer, a backup) lets go within moments.
  if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
    return false;
  if (std::chrono::steady_clock::now() - start_ >= bound_)
    return false;
  std::this_thread::sleep_for(pause_);
  pause_ = std::min(pause_ * 2, std::chrono::milliseconds(50));
  return true;
}

bool ReadHandle(HANDLE h, Text& content, size_t limit, bool* stream) {
  // Only a file on disk has a length in advance; a pipe is read to its end.
  bool disk = g_win.GetFileType(h) == FILE_TYPE_DISK;
  if (stream)
    *stream = !disk;
  size_t hint = 0;
  if (disk) {
    LARGE_INTEGER size;
    if (!g_win.GetFileSizeEx(h, &size))
      return false;
    if (static_cast<unsigned long long>(size.QuadPart) > limit) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      return false;
    }
    hint = static_cast<size_t>(size.QuadPart);
  }
  try {
    ANew<char, 1> ibuf;
    size_t size = 0;
    auto read_some = [h](char* into, size_t n) -> long {
      DWORD got = 0;
      if (!g_win.ReadFile(h, into, DWORD(n), &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
      return long(got);
    };
    SetLastError(0);
    // Read until ReadFile says the end: a short read is not taken for it,
    // whatever the file (one more call, which finds the end).
    if (!ReadToEnd(read_some, hint, false, limit, ibuf, &size)) {
      if (GetLastError() == 0)
        SetLastError(ERROR_FILE_TOO_LARGE);
      return false;
    }
    content.assign(ibuf.Data(), FoldLineEnds(ibuf.Data(), size));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

bool ReadBytes(HANDLE h, Text& bytes, size_t limit) {
  LARGE_INTEGER zero, size;
  zero.QuadPart = 0;
  if (!g_win.SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) ||
      !g_win.GetFileSizeEx(h, &size))
    return false;
  if (static_cast<unsigned long long>(size.QuadPart) > limit) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  try {
    bytes.assign(size_t(size.QuadPart), '\0');
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    DWORD chunk = DWORD(bytes.size() - done < 0x40000000 ? bytes.size() - done
                                                         : 0x40000000);
    if (!g_win.ReadFile(h, &bytes[done], chunk, &got, nullptr))
      return false;
    if (got == 0)
      break;  // it was cut meanwhile
    done += got;
  }
  bytes.resize(done);
  return true;
}

bool WriteAll(HANDLE h, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    DWORD chunk = DWORD(size - done < 0x40000000 ? size - done : 0x40000000);
    DWORD put = 0;
    if (!g_win.WriteFile(h, data + done, chunk, &put, nullptr))
      return false;
    if (put == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += put;
  }
  return true;
}

// Through a buffer of its own rather than a whole expanded copy: a 32-bit
// process holding a page near the size limit, and the page merged, may
// have no room left for a third text that size.
bool WriteText(HANDLE h, const Text& text) {
  char buf[1 << 16];
  size_t n = 0;
  for (char ch : text) {
    if (n + 2 > sizeof buf) {
      if (!WriteAll(h, buf, n))
        return false;
      n = 0;
    }
    if (ch == '\n')
      buf[n++] = '\r';
    buf[n++] = ch;
  }
  return WriteAll(h, buf, n);
}
