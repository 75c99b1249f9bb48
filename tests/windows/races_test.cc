// Other programs at the very moment of a Win32 call, in process: a page
// deleted just before its replacement, a new file that cannot be renamed
// nor removed.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/file/file_io.h"
#include "app/process.h"
#include "app/wide.h"
#include "temp_folder.h"
#include "win_faults.h"
#include "win_files.h"

namespace {

const char kBlocks[] = "<!--begin_block nav-->NAV<!--end_block nav-->";
const char kOld[] = "<!--include_block nav-->old<!--end_block nav-->";
const char kNew[] = "<!--include_block nav-->NAV<!--end_block nav-->";

class WinRacesTest : public TempFolderTest {
 public:
  void SetUp() override {
    TempFolderTest::SetUp();
    Put(Path("blocks.html"), kBlocks);
    Put(Path("p.html"), kOld);
  }
  void TearDown() override {
    if (held_ != INVALID_HANDLE_VALUE)
      CloseHandle(held_);
    TempFolderTest::TearDown();
  }
  std::vector<Text> Names() const { return NamesIn(dir_); }
  // The names beside the page that its replacements make.
  std::vector<Text> Beside() const {
    std::vector<Text> names;
    for (const Text& name : Names())
      if (name.find(".plexa-") != Text::npos)
        names.push_back(name);
    return names;
  }
  // One run of p.html; its report line's end and what it told.
  int Run(Text* out, Text* err) {
    Input input(*fs_, Path("blocks.html"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int r = int(ProcessTarget(*fs_, input, Path("p.html")));
    *out = testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    // Line ends as "\n", however the capture gave them.
    err->erase(std::remove(err->begin(), err->end(), '\r'), err->end());
    return r;
  }
  // Opens the file `name` as a scanner does: sharing reading and writing,
  // not its deletion, until the test ends.
  void Hold(const Text& name) {
    held_ = CreateFileA(Path(name).c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held_) << name;
  }

  WinFaults faults_;
  std::unique_ptr<FileSystem> fs_ = RealFileSystem(1);
  HANDLE held_ = INVALID_HANDLE_VALUE;
};

// A deletion as Windows makes it, where wine differs: DeleteFileW marks
// the file for deletion when its last handle closes, and until then "calls
// to CreateFile to open the file fail with ERROR_ACCESS_DENIED", its
// FILE_STANDARD_INFO says DeletePending, and no rename can replace
// it. (Wine reports no pending deletion and replaces such a file.)
struct Deleted {
  std::wstring path;  // full, without \\?\; empty when none
  DWORD volume = 0, low = 0, high = 0;
};
Deleted g_deleted;

std::wstring Plain(LPCWSTR path) {
  std::wstring p = path ? path : L"";
  if (p.compare(0, 4, L"\\\\?\\") == 0)
    p = p.substr(4);
  for (wchar_t& ch : p)
    if (ch == L'/')
      ch = L'\\';
  return p;
}

// Whether `path` names the deleted file, which is still there.
bool IsDeleted(LPCWSTR path) {
  return !g_deleted.path.empty() &&
         _wcsicmp(Plain(path).c_str(), g_deleted.path.c_str()) == 0 &&
         SystemCalls().GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Deletes the file at `path` as Windows does.
void DeleteAsWindows(const Text& path) {
  HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info = {};
  ASSERT_TRUE(h != INVALID_HANDLE_VALUE &&
              GetFileInformationByHandle(h, &info));
  CloseHandle(h);
  wchar_t full[MAX_PATH];
  ASSERT_NE(0u, GetFullPathNameW(Plain(Wide(path).c_str()).c_str(), MAX_PATH,
                                 full, nullptr));
  g_deleted.path = full;
  g_deleted.volume = info.dwVolumeSerialNumber;
  g_deleted.low = info.nFileIndexLow;
  g_deleted.high = info.nFileIndexHigh;
  ASSERT_TRUE(DeleteFileA(path.c_str()));
}

HANDLE WINAPI WindowsCreateFileW(LPCWSTR p, DWORD a, DWORD s,
                                 LPSECURITY_ATTRIBUTES sa, DWORD how, DWORD f,
                                 HANDLE m) {
  if (IsDeleted(p)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return win_faults::CreateFileW(p, a, s, sa, how, f, m);
}
BOOL WINAPI WindowsGetFileInformationByHandleEx(HANDLE h,
                                                FILE_INFO_BY_HANDLE_CLASS kind,
                                                LPVOID info, DWORD size) {
  if (!win_faults::GetFileInformationByHandleEx(h, kind, info, size))
    return FALSE;
  BY_HANDLE_FILE_INFORMATION id = {};
  if (kind == FileStandardInfo && !g_deleted.path.empty() &&
      GetFileInformationByHandle(h, &id) &&
      id.dwVolumeSerialNumber == g_deleted.volume &&
      id.nFileIndexLow == g_deleted.low && id.nFileIndexHigh == g_deleted.high)
    static_cast<FILE_STANDARD_INFO*>(info)->DeletePending = TRUE;
  return TRUE;
}

// Another program deletes the page while the run holds it, at the last
// look before the new file takes its place (whether its deletion is
// pending): the page is not written back, and the run says so.
Text g_page;  // the page to delete at that look; cleared once deleted
bool g_gone_at_once = false;
BOOL WINAPI DeleteAtTheLastLook(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind,
                                LPVOID info, DWORD size) {
  if (kind == FileStandardInfo && !g_page.empty()) {
    if (g_gone_at_once)
      MoveFileA(g_page.c_str(), (g_page + "-away").c_str());
    else
      DeleteAsWindows(g_page);
    g_page.clear();
  }
  return WindowsGetFileInformationByHandleEx(h, kind, info, size);
}

TEST_F(WinRacesTest, APageDeletedDuringItsUpdateIsNotWrittenBack) {
  const Text page = Path("p.html");
  for (bool at_once : {false, true}) {
    // Where a deletion takes the name at once (Windows 10's POSIX
    // semantics), and the file lives on in the run's handle.
    SCOPED_TRACE(at_once ? "its name gone at once" : "its deletion pending");
    Put(page, kOld);
    const WinCalls saved = g_win;
    g_win.CreateFileW = WindowsCreateFileW;
    g_win.GetFileInformationByHandleEx = DeleteAtTheLastLook;
    g_page = page;
    g_gone_at_once = at_once;
    Text out, err;
    int r = Run(&out, &err);
    g_win = saved;
    DeleteFileA((page + "-away").c_str());
    EXPECT_TRUE(g_page.empty()) << "the page was not deleted";
    g_deleted = Deleted();
    EXPECT_EQ(-1, r);
    EXPECT_EQ(0u, out.find(" Error write file " + page)) << out;
    EXPECT_EQ(0u, err.find("plexa: " + page + ": ")) << err;
    EXPECT_EQ(std::vector<Text>{"blocks.html"}, Names()) << "it came back";
  }
}

// The rename fails (a full disk), and the new file can be removed neither
// through its handle nor by its name: the page keeps its old text, and the
// run names the file that keeps the new one.
BOOL WINAPI NoRenameNorDeletion(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind,
                                LPVOID info, DWORD size) {
  if (kind == FileRenameInfo || int(kind) == 22 ||
      kind == FileDispositionInfo) {
    g_faults.At("rename or deletion");
    SetLastError(kind == FileDispositionInfo ? ERROR_ACCESS_DENIED
                                             : ERROR_DISK_FULL);
    return FALSE;
  }
  return SystemCalls().SetFileInformationByHandle(h, kind, info, size);
}
BOOL WINAPI NoDeletion(LPCWSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST_F(WinRacesTest, ANewFileThatStaysBesideThePageIsNamed) {
  Fault f;
  f.call = "rename or deletion";
  f.every = true;
  f.hook = [] {};
  g_faults.Arm(f);
  g_win.SetFileInformationByHandle = NoRenameNorDeletion;
  g_win.DeleteFileW = NoDeletion;
  Text out, err;
  int r = Run(&out, &err);
  g_win = SystemCalls();
  EXPECT_GE(g_faults.struck(), 2) << "the rename and the deletion failed";
  EXPECT_EQ(-1, r);
  EXPECT_EQ(kOld, Slurp(Path("p.html")));
  ASSERT_EQ(1u, Beside().size());
  const Text kept = Beside()[0];
  EXPECT_EQ(kNew, Slurp(Path(kept)));
  EXPECT_NE(Text::npos, err.find("its new text is kept in " + kept + "\n"))
      << err;
  DeleteFileA(Path(kept).c_str());
}

}  // namespace
