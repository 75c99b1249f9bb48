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

#include <bcrypt.h>

#include <cstdint>
#include <string>

#include "app/file_io.h"
#include "app/read_loop.h"
#include "app/temp_name.h"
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
  void Reset(HANDLE h) {
    if (ok())
      CloseHandle(h_);
    h_ = h;
  }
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

TemporaryNumbers g_numbers;

void SeedTemporaryNumbers() {
  uint64_t seed = 0;
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&seed),
                                      sizeof seed,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    seed = GetTickCount64() ^ (uint64_t(GetCurrentProcessId()) << 32);
  g_numbers.Seed(seed);
}

// Creates a new file beside `path`, named after it. A name that is taken is
// passed over. Returns the handle, or an invalid one with the last error
// set.
HANDLE CreateTemporary(const std::wstring& path, std::wstring* temp) {
  static bool seeded = false;
  if (!seeded) {
    SeedTemporaryNumbers();
    seeded = true;
  }
  size_t slash = path.find_last_of(L"\\/");
  std::wstring dir = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = dir + TemporaryName(name, g_numbers.Next());
    if (temp->size() >= sizeof g_temp_path / sizeof g_temp_path[0]) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    wcscpy(g_temp_path, temp->c_str());
    InterlockedExchange(&g_temp_live, 1);
    HANDLE h = CreateFileW(temp->c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
      return h;
    DWORD err = GetLastError();
    InterlockedExchange(&g_temp_live, 0);
    if (err != ERROR_FILE_EXISTS) {
      SetLastError(err);
      return INVALID_HANDLE_VALUE;
    }
    SeedTemporaryNumbers();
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

namespace {

// Reads an open file to its end, as ReadWholeFile says.
int ReadHandle(HANDLE h, Text& content, size_t limit, bool* stream) {
  // Only a file on disk has a length in advance; a pipe is read to its end.
  bool disk = GetFileType(h) == FILE_TYPE_DISK;
  if (stream)
    *stream = !disk;
  size_t hint = 0;
  if (disk) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size) ||
        static_cast<unsigned long long>(size.QuadPart) > limit)
      return -1;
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
    if (!ReadToEnd(read_some, hint, disk, limit, ibuf, &size))
      return -1;
    content.assign(ibuf.Data(), FoldLineEnds(ibuf.Data(), size));
  } catch (...) {
    return -1;
  }
  return 0;
}

// Which file a handle is open on, whatever its name.
struct FileId {
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const FileId& o) const {
    return volume == o.volume && high == o.high && low == o.low;
  }
};

bool IdOf(HANDLE h, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info))
    return false;
  id->volume = info.dwVolumeSerialNumber;
  id->high = info.nFileIndexHigh;
  id->low = info.nFileIndexLow;
  return true;
}

}  // namespace

struct Page::State {
  std::wstring path;
  Handle file{INVALID_HANDLE_VALUE};
  FileId id;
  bool absent = false;
  bool device = false;
  bool moved = false;

  // True when the page's name still holds the file that was read.
  bool NameHoldsFile() const {
    Handle now(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
    FileId id_now;
    return now.ok() && IdOf(now.get(), &id_now) && id_now == id;
  }
};

Page::Page() : state_(new State) {}
Page::~Page() = default;

bool Page::Moved() const {
  return state_->moved;
}

int Page::Open(const Text& Path, bool MayBeAbsent) {
  state_.reset(new State);
  state_->path = Wide(Path);
  if (Reopen() == 0)
    return 0;
  if (MayBeAbsent && GetLastError() == ERROR_FILE_NOT_FOUND) {
    state_->absent = true;
    return 0;
  }
  return -1;
}

int Page::Reopen() {
  State& s = *state_;
  s.moved = false;
  // A folder cannot be opened this way, and fails here.
  HANDLE h = CreateFileW(s.path.c_str(), GENERIC_READ, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return -1;
  s.file.Reset(h);
  DWORD type = GetFileType(h);
  if (type == FILE_TYPE_PIPE) {
    SetLastError(ERROR_BAD_PIPE);
    return -1;  // a named pipe would keep the run waiting
  }
  s.device = type != FILE_TYPE_DISK;
  return s.device || IdOf(h, &s.id) ? 0 : -1;
}

bool Page::MayWrite() {
  State& s = *state_;
  if (s.absent)
    return true;
  DWORD attributes = GetFileAttributesW(s.path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
    return false;
  Handle probe(CreateFileW(s.path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return probe.ok();
}

int ReadWholeFile(Page& page, Text& Content, size_t Limit) {
  Page::State& s = *page.state_;
  if (s.absent) {
    Content.clear();
    return 0;
  }
  int r = ReadHandle(s.file.get(), Content, Limit, nullptr);
  // The page is not kept open: a replacement needs it closed.
  s.file.Close();
  return r;
}

int ReadWholeFile(const Text& Path, Text& Content, size_t Limit,
                  bool* Stream) {
  Handle h(CreateFileW(Wide(Path).c_str(), GENERIC_READ, kShareAll, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok())
    return -1;
  return ReadHandle(h.get(), Content, Limit, Stream);
}

int ReadStandardInput(Text& Content, size_t Limit) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == INVALID_HANDLE_VALUE || in == nullptr)
    return -1;
  return ReadHandle(in, Content, Limit, nullptr);
}

int WriteWholeFile(Page& page, const Text& Content) {
  Page::State& s = *page.state_;
  const std::wstring& path = s.path;
  Text data = ExpandLineEnds(Content);
  if (!s.absent && !page.MayWrite())
    return -1;
  if (s.device) {
    // A device is written to, never replaced or cut.
    Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.ok() && WriteAll(h.get(), data) && h.Close() ? 0 : -1;
  }
  std::wstring temp;
  Handle out(CreateTemporary(path, &temp));
  if (!out.ok()) {
    if (!s.absent && GetLastError() == ERROR_ACCESS_DENIED)
      return WriteInPlace(path, data);
    return -1;
  }
  bool ok = WriteAll(out.get(), data);
  ok = out.Close() && ok;
  if (!ok) {
    DropTemporary(temp);
    return -1;
  }
  if (s.absent) {
    ok = MoveFileExW(temp.c_str(), path.c_str(), 0);
    if (!ok)
      DropTemporary(temp);
    InterlockedExchange(&g_temp_live, 0);
    return ok ? 0 : -1;
  }
  // Only the file that was read is replaced.
  if (!s.NameHoldsFile()) {
    DropTemporary(temp);
    s.moved = true;
    return -1;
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

int WriteWholeFile(const Text& Path, const Text& Content) {
  Page page;
  if (page.Open(Path, true) != 0)
    return -1;
  return WriteWholeFile(page, Content);
}
