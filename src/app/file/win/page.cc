// The page itself on Windows. Its handle is held from the read to the end
// of the update, shared for reading, writing and deleting, so that
// ReplaceFileW may put the new file in its place meanwhile. Every write,
// in place or by replacement, first makes sure that the page's name still
// holds the file that was read.
//
// Runs of the tool on the same page take turns: each locks one byte far
// past any page's end (LockFileEx, never waiting: the shared policy waits)
// on the held handle, which keeps out no reader and no writer but another
// run of the tool.
//
// Sections:
//   1. The page object
//   2. Opening and turns between runs
//   3. Reading and asking
//   4. Replacing
//   5. Writing in place
#include "app/file/win/page.h"

#include "app/file/win/handle.h"
#include "app/file/win/new_file.h"
#include "app/wide.h"

namespace {

// ---- 1. The page object --------------------------------------------------

class WindowsPage : public PageOps {
 public:
  explicit WindowsPage(PageContext* ctx) : ctx_(ctx) {}

  OpResult Open(const Text& path, bool may_be_absent) override;
  OpResult Reopen() override;
  OpResult TakeTurn() override;
  Kind kind() const override { return kind_; }
  FileId id() const override { return kind_ == kFile ? id_ : FileId(); }
  OpResult Read(Text& content, size_t limit) override;
  OpResult MayWrite(bool soon) override;
  OpResult CanReplace() override { return OpResult::Done(); }
  OpResult CreateNewFile() override;
  OpResult WriteNewFile(const Text& content) override;
  // ReplaceFileW gives the new file the page's attributes and security.
  OpResult GiveNewFileRights() override { return OpResult::Done(); }
  OpResult CloseNewFile() override;
  OpResult NameHoldsPage() override;
  OpResult PutNewFileInPlace() override;
  void DropNewFile() override;
  OpResult WriteInPlace(const Text& content, const Text& old) override;

 private:
  OpResult OpenPath(bool may_be_absent);

  PageContext* ctx_;
  std::wstring path_;
  Handle file_;  // the page, held and locked
  Kind kind_ = kFile;
  FileId id_;
  Handle temp_;
  std::wstring temp_path_;
};

// ---- 2. Opening and turns between runs -----------------------------------

OpResult WindowsPage::Open(const Text& path, bool may_be_absent) {
  path_ = Wide(path);
  return OpenPath(may_be_absent);
}

OpResult WindowsPage::Reopen() {
  file_.Reset(INVALID_HANDLE_VALUE);
  kind_ = kFile;
  return OpenPath(false);
}

// Locks the byte at this offset: no page reaches it.
OVERLAPPED TurnByte() {
  OVERLAPPED at = {};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

OpResult WindowsPage::OpenPath(bool may_be_absent) {
  file_.Reset(CreateFileW(path_.c_str(), GENERIC_READ, kShareAll, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_.ok()) {
    DWORD err = GetLastError();
    if (may_be_absent && err == ERROR_FILE_NOT_FOUND) {
      kind_ = kAbsent;
      return OpResult::Done();
    }
    // A folder cannot be opened this way.
    DWORD attributes = GetFileAttributesW(path_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return OpResult::Make(Outcome::kFailed, 0, "a folder is no page");
    SetLastError(err);
    return Failed();
  }
  // A page is a file on disk: a pipe would keep the run waiting, and a
  // device (CON, NUL, a port) may never end or act on being read.
  DWORD type = GetFileType(file_.get());
  if (type == FILE_TYPE_PIPE)
    return OpResult::Make(Outcome::kFailed, 0, "a named pipe is no page");
  if (type != FILE_TYPE_DISK)
    return OpResult::Make(Outcome::kFailed, 0, "a device is no page");
  if (!IdOf(file_.get(), &id_))
    return Failed();
  return OpResult::Done();
}

OpResult WindowsPage::TakeTurn() {
  OVERLAPPED at = TurnByte();
  if (LockFileEx(file_.get(),
                 LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &at) ||
      GetLastError() != ERROR_LOCK_VIOLATION)
    return OpResult::Done();  // ours, or a file system without locks
  return Refused(nullptr);
}

OpResult WindowsPage::NameHoldsPage() {
  Handle now(CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
  if (!now.ok())
    return GetLastError() == ERROR_FILE_NOT_FOUND ? Moved() : Failed();
  FileId id_now;
  if (!IdOf(now.get(), &id_now))
    return Failed();
  return id_now == id_ ? OpResult::Done() : Moved();
}

// ---- 3. Reading and asking -----------------------------------------------

OpResult WindowsPage::Read(Text& content, size_t limit) {
  if (kind_ == kAbsent) {
    content.clear();
    return OpResult::Done();
  }
  if (!ReadHandle(file_.get(), content, limit, nullptr))
    return Failed();
  return OpResult::Done();
}

OpResult WindowsPage::MayWrite(bool) {
  if (kind_ == kAbsent)
    return OpResult::Done();
  DWORD attributes = GetFileAttributesW(path_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return Failed();
  if (attributes & FILE_ATTRIBUTE_READONLY)
    return OpResult::Make(Outcome::kFailed, 0, "it is marked read-only");
  Handle probe(CreateFileW(path_.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return probe.ok() ? OpResult::Done() : Failed();
}

// ---- 4. Replacing --------------------------------------------------------

OpResult WindowsPage::CreateNewFile() {
  temp_.Reset(::CreateNewFile(path_, &ctx_->numbers, &temp_path_));
  if (temp_.ok())
    return OpResult::Done();
  const char* step = "cannot make a new file beside it";
  return GetLastError() == ERROR_ACCESS_DENIED ? Refused(step) : Failed(step);
}

OpResult WindowsPage::WriteNewFile(const Text& content) {
  if (!WriteText(temp_.get(), content))
    return Failed("cannot write the new file beside it");
  return OpResult::Done();
}

OpResult WindowsPage::CloseNewFile() {
  if (!temp_.Close())
    return Failed("cannot write the new file beside it");
  return OpResult::Done();
}

OpResult WindowsPage::PutNewFileInPlace() {
  bool ok = kind_ == kAbsent
                ? MoveFileExW(temp_path_.c_str(), path_.c_str(), 0)
                : ReplaceFileW(path_.c_str(), temp_path_.c_str(), nullptr,
                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                               nullptr);
  if (ok) {
    KeepNewFile();
    return OpResult::Done();
  }
  // Another program holds the page open without letting it be replaced
  // (no delete sharing): it may still be written in place.
  const char* step = "cannot put the new file in its place";
  return kind_ == kFile ? Refused(step) : Failed(step);
}

void WindowsPage::DropNewFile() {
  temp_.Reset(INVALID_HANDLE_VALUE);
  ::DropNewFile();
}

// ---- 5. Writing in place -------------------------------------------------

// The new length is set first, so that a full disk fails before anything
// changes; a crash part-way can still leave a mix. (The old text, as read,
// has its line ends folded: it could not be put back byte for byte, and is
// not used.)
OpResult WindowsPage::WriteInPlace(const Text& content, const Text&) {
  Handle out(CreateFileW(path_.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.ok())
    return GetLastError() == ERROR_FILE_NOT_FOUND
               ? Moved()
               : Failed("cannot open it for writing");
  const char* step = "cannot rewrite it in place";
  FileId id_now;
  if (GetFileType(out.get()) != FILE_TYPE_DISK || !IdOf(out.get(), &id_now) ||
      !(id_now == id_))
    return Moved();
  LARGE_INTEGER length, zero;
  length.QuadPart = LONGLONG(ExpandedSize(content));
  zero.QuadPart = 0;
  if (!SetFilePointerEx(out.get(), length, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(out.get()) ||
      !SetFilePointerEx(out.get(), zero, nullptr, FILE_BEGIN) ||
      !WriteText(out.get(), content) || !out.Close())
    return Failed(step);
  return OpResult::Done();
}

}  // namespace

std::unique_ptr<PageOps> NewWindowsPage(PageContext* ctx) {
  return std::unique_ptr<PageOps>(new WindowsPage(ctx));
}
