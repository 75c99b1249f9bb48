// The page itself on Windows. Its handle is held from the read to the end
// of the update, shared for reading, writing and deleting, so that a
// rename may put the new file in its place meanwhile. Every write, in place
// or by replacement, first makes sure that the page's name still holds the
// file that was read, unchanged: same file, same size, same time of its
// last write (an editor that saves over the same file keeps its identity).
//
// Runs of the tool on the same page take turns: each locks one byte far
// past any page's end (LockFileEx, never waiting: the shared policy waits)
// on the held handle, which keeps out no reader and no writer but another
// run of the tool.
//
// The page is named by the full path of the file that was opened, at the
// end of any links on its way: that file is replaced, and a link stays as
// it is.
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
#include "app/file/win/path.h"
#include "app/file/win/replace.h"
#include "app/file/win/rights.h"
#include "app/wide.h"

namespace {

// ---- 1. The page object --------------------------------------------------

class WindowsPage : public PageOps {
 public:
  explicit WindowsPage(PageContext* ctx) : ctx_(ctx) {}

  OpResult Open(const Text& path) override;
  OpResult Reopen() override;
  OpResult TakeTurn() override;
  FileId id() const override { return state_.id; }
  OpResult Read(Text& content, size_t limit) override;
  OpResult MayWrite(WriteCheck check) override;
  OpResult CanReplace() override {
    return CanGiveAll(file_.get(), path_, state_);
  }
  OpResult CreateNewFile() override;
  OpResult WriteNewFile(const Text& content) override;
  OpResult GiveNewFileRights() override { return GiveAll(file_.get(), temp_); }
  // The handle stays open: the rename acts on it, and no other program
  // may open the file meanwhile. WriteFile has told what was not written.
  OpResult CloseNewFile() override { return OpResult::Done(); }
  OpResult NameHoldsPage() override;
  OpResult PutNewFileInPlace() override;
  OpResult DropNewFile() override;
  OpResult WriteInPlace(const Text& content, const Text& old) override;

 private:
  OpResult OpenPath();
  OpResult TakeBack();

  PageContext* ctx_;
  std::wstring given_;  // the full path the page was named by
  std::wstring path_;   // the full path of the file written
  Handle file_;         // the page, held and locked
  FileState state_;
  HANDLE temp_ = INVALID_HANDLE_VALUE;  // the new file, the registry's
  std::wstring temp_path_;
  FileId temp_id_;
};

// ---- 2. Opening and turns between runs -----------------------------------

OpResult WindowsPage::Open(const Text& path) {
  // No name holds a wildcard: a target that still does is a pattern that
  // matched no file (a \\?\ path is none, and fails to open).
  const std::wstring wide = Wide(path);
  if (IsPattern(wide))
    return OpResult::Make(Outcome::kFailed, 0, kNoMatch);
  given_ = FullPath(wide);
  if (given_.empty())
    return Failed(nullptr, "GetFullPathNameW");
  return OpenPath();
}

OpResult WindowsPage::Reopen() {
  file_.Reset(INVALID_HANDLE_VALUE);
  return OpenPath();
}

// Locks the byte at this offset: no page reaches it.
OVERLAPPED TurnByte() {
  OVERLAPPED at = {};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

OpResult WindowsPage::OpenPath() {
  path_ = given_;
  file_.Reset(OpenPageToRead(path_));
  if (!file_.ok()) {
    DWORD err = GetLastError();
    // A folder cannot be opened this way.
    DWORD attributes = g_win.GetFileAttributesW(path_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return OpResult::Make(Outcome::kFailed, 0, kFolderNoPage);
    SetLastError(err);
    return Failed(nullptr, "CreateFileW");
  }
  // A page is a file on disk: a pipe would keep the run waiting, and a
  // device (CON, NUL, a port) may never end or act on being read.
  DWORD type = g_win.GetFileType(file_.get());
  if (type == FILE_TYPE_PIPE)
    return OpResult::Make(Outcome::kFailed, 0, kPipeNoPage);
  if (type != FILE_TYPE_DISK)
    return OpResult::Make(Outcome::kFailed, 0, kDeviceNoPage);
  if (!StateOf(file_.get(), &state_))
    return Failed(nullptr, "GetFileInformationByHandle");
  // Links on the way, whether the system shows them as reparse points or
  // not: the file at their end is the one written. (Where the system
  // cannot say, the page is named as it was given.)
  std::wstring final_path = FinalPath(file_.get());
  if (!final_path.empty())
    path_ = final_path;
  return OpResult::Done();
}

OpResult WindowsPage::TakeTurn() {
  OVERLAPPED at = TurnByte();
  if (g_win.LockFileEx(file_.get(),
                       LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                       1, 0, &at) ||
      GetLastError() != ERROR_LOCK_VIOLATION)
    return OpResult::Done();  // ours, or a file system without locks
  return Refused(nullptr, "LockFileEx");
}

OpResult WindowsPage::NameHoldsPage() {
  Handle now(g_win.CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
  if (!now.ok())
    return GetLastError() == ERROR_FILE_NOT_FOUND
               ? Moved()
               : Failed(nullptr, "CreateFileW");
  FileState state_now;
  if (!StateOf(now.get(), &state_now))
    return Failed(nullptr, "GetFileInformationByHandle");
  return state_now.Same(state_) ? OpResult::Done() : Moved();
}

// ---- 3. Reading and asking -----------------------------------------------

OpResult WindowsPage::Read(Text& content, size_t limit) {
  if (!ReadHandle(file_.get(), content, limit, nullptr))
    return Failed(nullptr, "ReadFile");
  return OpResult::Done();
}

OpResult WindowsPage::MayWrite(WriteCheck) {
  DWORD attributes = g_win.GetFileAttributesW(path_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return Failed(nullptr, "GetFileAttributesW");
  if (attributes & FILE_ATTRIBUTE_READONLY)
    return OpResult::Make(Outcome::kFailed, 0, kMarkedReadOnly);
  Handle probe(g_win.CreateFileW(path_.c_str(), GENERIC_WRITE, kShareAll,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
  return probe.ok() ? OpResult::Done() : Failed(nullptr, "CreateFileW");
}

// ---- 4. Replacing --------------------------------------------------------

OpResult WindowsPage::CreateNewFile() {
  const char* step = kMakeNewFile;
  temp_ = ::CreateNewFile(path_, &ctx_->numbers, &temp_path_);
  if (temp_ == INVALID_HANDLE_VALUE) {
    // A folder that takes no new file, or not its name (too long where a
    // file system counts otherwise than Windows does, or a name it cannot
    // hold): the page is rewritten in place.
    DWORD err = GetLastError();
    return err == ERROR_ACCESS_DENIED || err == ERROR_INVALID_NAME ||
                   err == ERROR_FILENAME_EXCED_RANGE ||
                   err == ERROR_PATH_NOT_FOUND
               ? Refused(step, "CreateFileW")
               : Failed(step, "CreateFileW");
  }
  if (!IdOf(temp_, &temp_id_)) {
    OpResult r = Failed(step, "GetFileInformationByHandle");
    DropNewFile();
    return r;
  }
  // Runs ended from outside may have left new files of this page: this
  // run, whose turn it is, removes them.
  RemoveLeftovers(path_);
  return OpResult::Done();
}

OpResult WindowsPage::WriteNewFile(const Text& content) {
  if (!WriteText(temp_, content))
    return Failed(kWriteNewFile, "WriteFile");
  return OpResult::Done();
}

OpResult WindowsPage::PutNewFileInPlace() {
  // The console handler waits meanwhile: the page is whole again only when
  // the rename is done, or the page taken back after it failed.
  HeldConsoleEvents held;
  bool unsupported = false;
  // A page that another program deleted since it was read is not written
  // back: its deletion may wait for its last handle to close, or have
  // taken its name at once. (Between this look and the rename, as between
  // any look and any rename, it still may.)
  if (DeletePending(file_.get()))
    return Moved();
  OpResult r = NameHoldsPage();
  if (!r.done())
    return r;
  r = RenameOver(temp_, temp_id_, path_, Over::kOpenFile, &unsupported);
  if (unsupported) {
    // This rename replaces only a file nobody holds: the page's own handle
    // lets go of it first, and with it the page's turn, which is taken back
    // should the rename be refused.
    file_.Reset(INVALID_HANDLE_VALUE);
    r = RenameOver(temp_, temp_id_, path_, Over::kClosedFile, &unsupported);
    if (!r.done()) {
      OpResult back = TakeBack();
      if (!back.done())
        return back;
    }
  }
  if (r.done())
    KeepNewFile();
  return r;
}

// Opens the page again after its handle let go of it, and takes its turn
// without waiting: kMoved when its name no longer holds the file that was
// read, unchanged, or when another run took its turn meanwhile (this run
// then reads it again in its own turn).
OpResult WindowsPage::TakeBack() {
  DWORD error = GetLastError();
  file_.Reset(OpenPageToRead(path_));
  FileState now;
  if (!file_.ok())
    return GetLastError() == ERROR_FILE_NOT_FOUND
               ? Moved()
               : Failed(nullptr, "CreateFileW");
  if (!StateOf(file_.get(), &now))
    return Failed(nullptr, "GetFileInformationByHandle");
  if (!now.Same(state_))
    return Moved();
  OpResult turn = TakeTurn();
  if (turn.outcome == Outcome::kRefused)
    return Moved();
  SetLastError(error);
  return OpResult::Done();
}

OpResult WindowsPage::DropNewFile() {
  temp_ = INVALID_HANDLE_VALUE;
  if (!::DropNewFile()) {
    OpResult r = Failed(kDropNewFile, "DeleteFileW");
    r.cause.kept = KeptBeside(L"", temp_path_);
    return r;
  }
  return OpResult::Done();
}

// ---- 5. Writing in place -------------------------------------------------

// Writes `data` over the whole file open on `h`, its length first: with
// `expand`, a text whose line feeds go out as carriage return and line feed
// pairs; without, bytes as they are. `*changed` is left false while the
// file is still as it was (its length could not be set).
OpResult Overwrite(HANDLE h, const Text& data, bool expand, const char* step,
                   bool* changed) {
  LARGE_INTEGER length, zero;
  length.QuadPart = LONGLONG(expand ? ExpandedSize(data) : data.size());
  zero.QuadPart = 0;
  if (!g_win.SetFilePointerEx(h, length, nullptr, FILE_BEGIN))
    return Failed(step, "SetFilePointerEx");
  if (!g_win.SetEndOfFile(h))
    return Failed(step, "SetEndOfFile");
  *changed = true;
  if (!g_win.SetFilePointerEx(h, zero, nullptr, FILE_BEGIN))
    return Failed(step, "SetFilePointerEx");
  if (!(expand ? WriteText(h, data) : WriteAll(h, data.data(), data.size())))
    return Failed(step, "WriteFile");
  return OpResult::Done();
}

// The new length is set first, so that a full disk fails before anything
// changes. The page's bytes as they are on disk are read first (the text
// that was read has its line ends folded), so that a write that fails
// part-way is undone: the page keeps its old text, unless putting it back
// fails too. A crash part-way can still leave a mix.
OpResult WindowsPage::WriteInPlace(const Text& content, const Text&) {
  // Ctrl-C waits until the page holds its new text or its old one.
  HeldConsoleEvents held;
  Handle out(g_win.CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                               kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.ok())
    return GetLastError() == ERROR_FILE_NOT_FOUND
               ? Moved()
               : Failed(kOpenToWrite, "CreateFileW");
  const char* step = kRewrite;
  FileState now;
  // A page another program deleted lives only until its last handle
  // closes: what is written to it would be lost.
  if (g_win.GetFileType(out.get()) != FILE_TYPE_DISK ||
      !StateOf(out.get(), &now) || !now.Same(state_) ||
      DeletePending(out.get()))
    return Moved();
  Text was;
  if (!ReadBytes(out.get(), was, kMaxTextSize))
    return Failed(step, "ReadFile");
  bool changed = false, again = false;
  OpResult r = Overwrite(out.get(), content, true, step, &changed);
  if (!r.done()) {
    // A page whose length could not be set is untouched: it is not put
    // back, which could fail the same way and be told as old text lost.
    if (changed)
      r.cause.step = Overwrite(out.get(), was, false, step, &again).done()
                         ? kRewriteOldBack
                         : kRewriteNoOldBack;
    return r;
  }
  if (!out.Close())
    return Failed(step, "CloseHandle");
  return OpResult::Done();
}

}  // namespace

std::unique_ptr<PageOps> NewWindowsPage(PageContext* ctx) {
  return std::unique_ptr<PageOps>(new WindowsPage(ctx));
}
