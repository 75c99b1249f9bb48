// Whole-file transfer on Windows. Files are opened with deny-none sharing,
// so other programs may keep them open for reading and writing meanwhile.
// Line ends are those of a text stream: a carriage return and line feed
// pair is read as a line feed, and every line feed is written as the pair.
// The C runtime's text mode is not used for that, since it also ends a read
// at a byte 26 (Ctrl-Z); here every other byte passes as it is.
//
// As on other platforms, a target is replaced through a new file beside it,
// here with ReplaceFileW, which keeps the old file's attributes and
// security; a target held open by a program that forbids that is rewritten
// in place instead.
#include <windows.h>

#include <string>

#include "app/file_io.h"
#include "app/read_loop.h"
#include "app/wide.h"
#include "buffer/anew.h"

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle when it goes out of scope, on every path.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok())
      CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  bool Close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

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

// Writes each line feed as a carriage return and line feed pair.
Text ExpandLineEnds(const Text& text) {
  Text out;
  out.reserve(text.size() + text.size() / 16);
  for (char ch : text) {
    if (ch == '\n')
      out += '\r';
    out += ch;
  }
  return out;
}

bool WriteAll(HANDLE h, const Text& data) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = DWORD(data.size() - done < 0x40000000 ? data.size() - done
                                                        : 0x40000000);
    DWORD put = 0;
    if (!WriteFile(h, data.data() + done, chunk, &put, nullptr) || put == 0)
      return false;
    done += put;
  }
  return true;
}

// The new file under way, for the console's Ctrl-C handler to remove.
wchar_t g_temp_path[MAX_PATH * 2 + 64];
volatile LONG g_temp_live = 0;

BOOL WINAPI OnConsoleEvent(DWORD) {
  if (InterlockedCompareExchange(&g_temp_live, 0, 1) == 1)
    DeleteFileW(g_temp_path);
  return FALSE;  // and let the default handling end the process
}

// Creates a new file beside `path`, named after it
// ('.page.html.plexa-1234-0.tmp'). Returns the handle, or an invalid one
// with the last error set.
HANDLE CreateTemporary(const std::wstring& path, std::wstring* temp) {
  size_t slash = path.find_last_of(L"\\/");
  std::wstring dir = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (name.size() > 120)
    name.resize(120);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = dir + L"." + name + L".plexa-" +
            std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++) + L".tmp";
    if (temp->size() >= sizeof g_temp_path / sizeof g_temp_path[0]) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateFileW(temp->c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      wcscpy(g_temp_path, temp->c_str());
      InterlockedExchange(&g_temp_live, 1);
      return h;
    }
    if (GetLastError() != ERROR_FILE_EXISTS)
      return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

void DropTemporary(const std::wstring& temp) {
  InterlockedExchange(&g_temp_live, 0);
  DeleteFileW(temp.c_str());
}

// The fallback where the target cannot be replaced: rewrite it where it
// stands. Its new length is set first, so that a full disk fails before
// anything changes; a crash part-way can still leave a mix.
int WriteInPlace(const std::wstring& path, const Text& data) {
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok())
    return -1;
  LARGE_INTEGER size, zero;
  size.QuadPart = LONGLONG(data.size());
  zero.QuadPart = 0;
  if (!SetFilePointerEx(h.get(), size, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(h.get()) ||
      !SetFilePointerEx(h.get(), zero, nullptr, FILE_BEGIN) ||
      !WriteAll(h.get(), data))
    return -1;
  return h.Close() ? 0 : -1;
}

}  // namespace

void RemoveTemporaryFileOnInterrupt() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int ReadWholeFile(const Text& Path, Text& Content, size_t Limit) {
  // A folder cannot be opened this way, and fails here.
  Handle h(CreateFileW(Wide(Path).c_str(), GENERIC_READ, kShareAll, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok())
    return -1;
  // Only a file on disk has a length in advance; a pipe is read to its end.
  size_t hint = 0;
  if (GetFileType(h.get()) == FILE_TYPE_DISK) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h.get(), &size) ||
        static_cast<unsigned long long>(size.QuadPart) > Limit)
      return -1;
    hint = static_cast<size_t>(size.QuadPart);
  }
  try {
    ANew<char, 1> ibuf;
    size_t size = 0;
    auto read_some = [&h](char* into, size_t n) -> long {
      DWORD got = 0;
      DWORD chunk = DWORD(n < 0x40000000 ? n : 0x40000000);
      if (!ReadFile(h.get(), into, chunk, &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
      return long(got);
    };
    if (!ReadToEnd(read_some, hint, Limit, ibuf, &size))
      return -1;
    Content.assign(ibuf.Data(), FoldLineEnds(ibuf.Data(), size));
  } catch (...) {
    return -1;
  }
  return 0;
}

int WriteWholeFile(const Text& Path, const Text& Content) {
  std::wstring path = Wide(Path);
  Text data = ExpandLineEnds(Content);
  DWORD attributes = GetFileAttributesW(path.c_str());
  bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists) {
    // What may not be written in place may not be replaced either.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
      return -1;
    Handle probe(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.ok())
      return -1;
  }
  std::wstring temp;
  Handle out(CreateTemporary(path, &temp));
  if (!out.ok()) {
    if (exists && GetLastError() == ERROR_ACCESS_DENIED)
      return WriteInPlace(path, data);
    return -1;
  }
  bool ok = WriteAll(out.get(), data);
  ok = out.Close() && ok;
  if (!ok) {
    DropTemporary(temp);
    return -1;
  }
  if (!exists) {
    ok = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!ok)
      DropTemporary(temp);
    InterlockedExchange(&g_temp_live, 0);
    return ok ? 0 : -1;
  }
  if (ReplaceFileW(path.c_str(), temp.c_str(), nullptr,
                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    InterlockedExchange(&g_temp_live, 0);
    return 0;
  }
  // Another program holds the target open without letting it be replaced
  // (no delete sharing): rewrite it in place, as it allows writing.
  DropTemporary(temp);
  return WriteInPlace(path, data);
}
