// Other programs at the very moment of a Win32 call, in process: a page
// deleted just before its replacement, a program that holds what a
// replacement leaves beside the page, a run that opens a page in the
// instant another run's replacement has it under no name.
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
  std::vector<Text> Names() const {
    std::vector<Text> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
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
// FILE_STANDARD_INFO says DeletePending, and ReplaceFileW cannot replace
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
                         FILE_SHARE_READ | FILE_SHARE_WRITE |
                             FILE_SHARE_DELETE,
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
BOOL WINAPI WindowsReplaceFileW(LPCWSTR a, LPCWSTR b, LPCWSTR c, DWORD f,
                                LPVOID x, LPVOID y) {
  FaultPlan::Action act = g_faults.At("ReplaceFileW");  // its hook first
  if (act.fail || IsDeleted(a)) {
    SetLastError(act.fail ? DWORD(act.error) : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return SystemCalls().ReplaceFileW(a, b, c, f, x, y);
}

// Deletes the page the first time the name of a replacement's file is
// looked at: when the backup's name is drawn, just before the replacement.
Text g_page;
DWORD WINAPI DeleteAtTheBackupsName(LPCWSTR path) {
  if (!g_page.empty() && std::wstring(path).find(L".plexa-") !=
                             std::wstring::npos) {
    DeleteAsWindows(g_page);
    g_page.clear();
  }
  return SystemCalls().GetFileAttributesW(path);
}

// Another program deletes the page while the run holds it, at the moment
// before the new file takes its place: the page is not written back, and
// the run says so.
TEST_F(WinRacesTest, APageDeletedDuringItsUpdateIsNotWrittenBack) {
  const Text page = Path("p.html");
  enum When { kBeforeTheLastLook, kAtTheCall, kNameGoneAtOnce };
  struct Case {
    const char* what;
    When when;
  } cases[] = {
      {"deleted as the backup's name is drawn", kBeforeTheLastLook},
      {"deleted as ReplaceFileW is called, which refuses it", kAtTheCall},
      // Where a deletion takes the name at once (Windows 10's POSIX
      // semantics), and the file lives on in the run's handle.
      {"its name gone at once", kNameGoneAtOnce},
  };
  const Text away = dir_ + "-away";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(page, kOld);
    const WinCalls saved = g_win;
    g_win.CreateFileW = WindowsCreateFileW;
    g_win.GetFileInformationByHandleEx = WindowsGetFileInformationByHandleEx;
    g_win.ReplaceFileW = WindowsReplaceFileW;
    Fault f;
    f.call = "ReplaceFileW";
    if (c.when == kBeforeTheLastLook) {
      g_page = page;
      g_win.GetFileAttributesW = DeleteAtTheBackupsName;
    } else if (c.when == kAtTheCall) {
      f.hook = [page] { DeleteAsWindows(page); };
    } else {
      f.hook = [page, away] {
        ASSERT_TRUE(MoveFileA(page.c_str(), away.c_str()));
      };
      f.error = ERROR_FILE_NOT_FOUND;
    }
    g_faults.Arm(f);
    Text out, err;
    int r = Run(&out, &err);
    g_win = saved;
    DeleteFileA(away.c_str());
    if (c.when == kBeforeTheLastLook)
      EXPECT_TRUE(g_page.empty()) << "the page was not deleted";
    else
      EXPECT_EQ(1, g_faults.struck());
    g_deleted = Deleted();
    EXPECT_EQ(-1, r);
    EXPECT_EQ(0u, out.find(" Error write file " + page)) << out;
    EXPECT_EQ(0u, err.find("plexa: " + page + ": ")) << err;
    EXPECT_EQ(std::vector<Text>{"blocks.html"}, Names()) << "it came back";
  }
}

// Runs the system's ReplaceFileW, then, when it put the new file in the
// page's place, holds the file left beside the page: the old file, under
// the backup's name, as a scanner would hold it.
WinRacesTest* g_test = nullptr;
BOOL WINAPI ReplaceThenHoldTheOldFile(LPCWSTR a, LPCWSTR b, LPCWSTR c,
                                      DWORD f, LPVOID x, LPVOID y) {
  BOOL done = SystemCalls().ReplaceFileW(a, b, c, f, x, y);
  if (done && g_test->Beside().size() == 1)
    g_test->Hold(g_test->Beside()[0]);
  return done;
}

// A program holds the page's old file, under the name it had during the
// replacement, past the wait of 2 seconds: the page holds its new text,
// and standard error names the file that keeps the old one.
TEST_F(WinRacesTest, AnOldFileThatStaysBesideThePageIsNamed) {
  g_test = this;
  g_win.ReplaceFileW = ReplaceThenHoldTheOldFile;
  Text out, err;
  int r = Run(&out, &err);
  ASSERT_NE(INVALID_HANDLE_VALUE, held_) << "the old file was not held";
  EXPECT_EQ(0, r) << err;
  EXPECT_EQ(kNew, Slurp(Path("p.html")));
  ASSERT_EQ(1u, Beside().size());
  const Text kept = Beside()[0];
  EXPECT_EQ(kOld, Slurp(Path(kept)));
  EXPECT_EQ(0u, err.find("plexa: " + Path("p.html") +
                         ": its old text is kept in " + kept + "\n"))
      << err;
}

BOOL WINAPI NoMove(LPCWSTR, LPCWSTR, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// ReplaceFileW leaves the old file under the backup's name (1177), and
// neither file can then be moved to the page's name: both stay, and the
// run says which holds which text.
TEST_F(WinRacesTest, WhereBothFilesStayTheRunSaysWhichHoldsWhichText) {
  g_faults.Arm(FailAt("ReplaceFileW", 1, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2));
  g_win.MoveFileExW = NoMove;
  Text out, err;
  int r = Run(&out, &err);
  EXPECT_EQ(1, g_faults.struck());
  EXPECT_EQ(-1, r);
  const std::vector<Text> beside = Beside();
  ASSERT_EQ(2u, beside.size());
  const bool first_old = Slurp(Path(beside[0])) == kOld;
  const Text old_file = beside[first_old ? 0 : 1];
  const Text new_file = beside[first_old ? 1 : 0];
  EXPECT_EQ(kOld, Slurp(Path(old_file)));
  EXPECT_EQ(kNew, Slurp(Path(new_file)));
  EXPECT_NE(Text::npos, err.find("its old text is kept in " + old_file +
                                 ", its new text in " + new_file + "\n"))
      << err;
}

// A run that opens the page in the instant another run's replacement has
// it under no name (between ReplaceFileW's two renames) finds it missing:
// while another run's file is beside the page, the open is tried again a
// few times; otherwise a missing page is missing at once.
int g_misses = 0;
HANDLE WINAPI MissingTwice(LPCWSTR p, DWORD a, DWORD s,
                           LPSECURITY_ATTRIBUTES sa, DWORD how, DWORD f,
                           HANDLE m) {
  const std::wstring path = p;
  if (a == GENERIC_READ && how == OPEN_EXISTING && g_misses < 2 &&
      path.size() > 7 && path.compare(path.size() - 7, 7, L"\\p.html") == 0) {
    ++g_misses;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return SystemCalls().CreateFileW(p, a, s, sa, how, f, m);
}

TEST_F(WinRacesTest, APageOpenedWhileAnotherRunReplacesItIsFound) {
  for (bool another_run : {true, false}) {
    SCOPED_TRACE(another_run ? "another run's file beside it" : "alone");
    Put(Path("p.html"), kOld);
    if (another_run)
      Put(Path(".p.html.plexa-0123456789abcdef.tmp"), kOld);
    g_misses = 0;
    g_win.CreateFileW = MissingTwice;
    Text out, err;
    int r = Run(&out, &err);
    g_win = SystemCalls();
    EXPECT_EQ(another_run ? 0 : -1, r) << err;
    EXPECT_EQ(another_run ? 2 : 1, g_misses);
    EXPECT_EQ(another_run ? kNew : kOld, Slurp(Path("p.html")));
  }
}

}  // namespace
