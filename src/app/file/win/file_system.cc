// The file system object of a run on Windows: its pages, and whole files
// read by name (the input) or from standard input.
#include <windows.h>

#include "app/file/page_ops.h"
#include "app/file/win/handle.h"
#include "app/file/win/new_file_registry.h"
#include "app/file/win/page.h"
#include "app/file/win/path.h"
#include "app/wide.h"

namespace {

// The input is opened by its full path, as a page is, so that one past
// MAX_PATH characters takes the \\?\ form, which Windows takes whatever its
// long path setting. A device's reserved name (CON, NUL, COM1), whose full
// path is \\.\NAME, is opened as it is given, so that the system handles
// it as it always has (CON, read, is the console's input).
std::wstring InputPath(const std::wstring& given) {
  std::wstring full = FullPath(given);
  if (full.compare(0, 4, L"\\\\.\\") == 0 &&
      given.compare(0, 4, L"\\\\.\\") != 0)
    return given;
  return full;
}

class WindowsFileSystem : public FileSystem {
 public:
  explicit WindowsFileSystem(uint64_t seed) : ctx_(seed) {}
  std::unique_ptr<PageOps> NewPage() override { return NewWindowsPage(&ctx_); }
  OpResult ReadFile(const Text& path, Text& content, size_t limit, bool* stream,
                    FileId* id) override {
    // A folder cannot be opened this way, and fails here: with words of
    // its own, since the system's would be "access denied".
    std::wstring wide = InputPath(Wide(path));
    if (wide.empty())
      return Failed(nullptr, "GetFullPathNameW");
    Handle h(g_win.CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok()) {
      DWORD err = GetLastError();
      DWORD attributes = g_win.GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return OpResult::Make(Outcome::kFailed, 0, kIsFolder);
      SetLastError(err);
      return Failed(nullptr, "CreateFileW");
    }
    bool is_stream = false;
    if (!ReadHandle(h.get(), content, limit, &is_stream))
      return Failed(nullptr, "ReadFile");
    if (stream)
      *stream = is_stream;
    if (id && (is_stream || !IdOf(h.get(), id)))
      *id = FileId();
    return OpResult::Done();
  }
  OpResult ReadStandardInput(Text& content, size_t limit) override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE || in == nullptr)
      return OpResult::Make(Outcome::kFailed, 0, kNoStandardInput);
    if (!ReadHandle(in, content, limit, nullptr))
      return Failed(nullptr, "ReadFile");
    return OpResult::Done();
  }
  // A name that holds something already (a file, a folder) is left for
  // the page's open to tell of, as is a pattern, which names no file.
  OpResult CreateIfMissing(const Text& path, FileId* made_id) override {
    *made_id = FileId();
    const std::wstring wide = Wide(path);
    if (IsPattern(wide))
      return OpResult::Done();
    const std::wstring full = FullPath(wide);
    if (full.empty())
      return Failed(nullptr, "GetFullPathNameW");
    if (g_win.GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES)
      return OpResult::Done();
    Handle made(g_win.CreateFileW(full.c_str(), GENERIC_WRITE, kShareAll,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!made.ok() && GetLastError() != ERROR_FILE_EXISTS)
      return Failed(nullptr, "CreateFileW");
    if (made.ok() && !IdOf(made.get(), made_id))
      *made_id = FileId();
    return OpResult::Done();
  }
  // Opened, not followed, and deleted through that handle once it is seen
  // to be the file that was made, empty still.
  void RemoveMade(const Text& path, const FileId& made) override {
    const std::wstring full = FullPath(Wide(path));
    if (full.empty())
      return;
    Handle h(g_win.CreateFileW(full.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                               kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FileId id;
    LARGE_INTEGER size;
    if (h.ok() && IdOf(h.get(), &id) && id == made &&
        g_win.GetFileSizeEx(h.get(), &size) && size.QuadPart == 0)
      DeleteThrough(h.get());
  }

 private:
  PageContext ctx_;
};

}  // namespace

std::unique_ptr<FileSystem> RealFileSystem(uint64_t seed, bool) {
  return std::unique_ptr<FileSystem>(new WindowsFileSystem(seed));
}

int LastSystemError() { return int(GetLastError()); }

Text SystemMessage(int error) {
  wchar_t* words = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, DWORD(error), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  std::wstring text = n && words ? std::wstring(words, n) : std::wstring();
  LocalFree(words);
  // The system's sentences end with a full stop and a line end.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' ||
                           text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  return text.empty() ? kErrorNumber + std::to_string(error) : Narrow(text);
}
