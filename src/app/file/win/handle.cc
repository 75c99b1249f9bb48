// Line ends are those of a text stream. The C runtime's text mode is not
// used for that, since it also ends a read at a byte 26 (Ctrl-Z).
#include "app/file/win/handle.h"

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
  for (char ch : text)
    n += ch == '\n';
  return n;
}

bool IdOf(HANDLE h, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info))
    return false;
  id->volume = info.dwVolumeSerialNumber;
  id->file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

bool ReadHandle(HANDLE h, Text& content, size_t limit, bool* stream) {
  // Only a file on disk has a length in advance; a pipe is read to its end.
  bool disk = GetFileType(h) == FILE_TYPE_DISK;
  if (stream)
    *stream = !disk;
  size_t hint = 0;
  if (disk) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size))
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
      if (!ReadFile(h, into, DWORD(n), &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
      return long(got);
    };
    SetLastError(0);
    if (!ReadToEnd(read_some, hint, disk, limit, ibuf, &size)) {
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

bool WriteAll(HANDLE h, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    DWORD chunk = DWORD(size - done < 0x40000000 ? size - done : 0x40000000);
    DWORD put = 0;
    if (!WriteFile(h, data + done, chunk, &put, nullptr))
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
