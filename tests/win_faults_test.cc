// The Windows file layer with its Win32 calls made to fail, in process:
// each state ReplaceFileW's documentation says a failure leaves, an
// editor's save in the middle of an update, and a held new file.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/file/file_io.h"
#include "app/file/stop.h"
#include "app/file/win/new_file.h"
#include "app/process.h"
#include "temp_folder.h"
#include "win_faults.h"

namespace {

class WinFaultsTest : public TempFolderTest {
 protected:
  std::vector<Text> Names() const {
    std::vector<Text> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Which file the name holds (0 when none).
  uint64_t FileIndex(const Text& path) const {
    HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE |
                               FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
      return 0;
    CloseHandle(h);
    return uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  }
  // The new file beside the page, while there is only one.
  Text NewFile() const {
    for (const Text& name : Names())
      if (name.find(".plexa-") != Text::npos)
        return Path(name);
    return Text();
  }

  WinFaults faults_;
  std::unique_ptr<FileSystem> fs_ = RealFileSystem(1);
};

// A Ctrl-C pressed at the moment of Press(): the console handler runs on
// a thread of its own, as Windows runs it, and may wait for the run.
class CtrlC {
 public:
  ~CtrlC() {
    if (thread_.joinable())
      thread_.join();
    ForgetConsoleEvents();
  }
  void Press() {
    thread_ = std::thread([this] {
      pressed_ = true;
      handled_ = OnConsoleEvent(CTRL_C_EVENT);
    });
    while (!pressed_)
      Sleep(1);
    Sleep(50);  // until the handler waits for the run
  }
  // What the handler returned, once it has: -1 when not pressed.
  int Handled() {
    if (thread_.joinable())
      thread_.join();
    return handled_;
  }

 private:
  std::thread thread_;
  std::atomic<bool> pressed_{false};
  std::atomic<int> handled_{-1};
};

// A failure of ReplaceFileW with 1176 that leaves the page's file under the
// backup's name, as a system may that renames it there first.
int g_to_backup = 0;  // calls of PageToBackupThen1176 so far
BOOL WINAPI PageToBackupThen1176(LPCWSTR replaced, LPCWSTR, LPCWSTR backup,
                                 DWORD, LPVOID, LPVOID) {
  ++g_to_backup;
  SystemCalls().MoveFileExW(replaced, backup, 0);
  SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  return FALSE;
}

// Each failure of ReplaceFileW, as its documentation describes what it
// leaves, and as another system may leave it: the page ends with its old
// or its new text, and the report says Ok only for the new one; nothing
// is left beside it.
TEST_F(WinFaultsTest, EachFailureStateOfReplaceFileW) {
  struct Case {
    const char* what;
    DWORD error;
    bool at_backup;      // the page's file under the backup's name, as seen
    bool replaced;       // the page ends as the new file, not rewritten
  } cases[] = {
      {"1175: nothing changed", ERROR_UNABLE_TO_REMOVE_REPLACED, false, false},
      {"1176: nothing changed", ERROR_UNABLE_TO_MOVE_REPLACEMENT, false,
       false},
      {"1177: the page under the backup's name",
       ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false, true},
      {"a sharing violation", ERROR_SHARING_VIOLATION, false, false},
      {"1176 with the page under the backup's name",
       ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(Path("a.html"), "old text");
    uint64_t before = FileIndex(Path("a.html"));
    if (c.at_backup)
      g_win.ReplaceFileW = PageToBackupThen1176;
    else
      g_faults.Arm(FailAt("ReplaceFileW", 1, int(c.error)));
    Cause why;
    EXPECT_EQ(0, WriteWholeFile(*fs_, Path("a.html"), "new text", &why))
        << Describe(why);
    if (c.at_backup)
      g_win.ReplaceFileW = win_faults::ReplaceFileW;
    EXPECT_EQ(1, c.at_backup ? g_to_backup : g_faults.struck());
    EXPECT_EQ("new text", Slurp(Path("a.html")));
    EXPECT_EQ(std::vector<Text>{"a.html"}, Names());
    EXPECT_EQ(c.replaced, FileIndex(Path("a.html")) != before)
        << "replaced, or rewritten in place";
  }
}

// After 1177 the new file cannot be moved to the page's name either while
// another program holds it: the old file is moved back, and the page keeps
// its old text. The held new file is left, and the next run removes it.
// A Ctrl-C pressed meanwhile waits until that is over: the run still tells
// of the page, and then ends.
TEST_F(WinFaultsTest, AHeldNewFileAfter1177PutsTheOldFileBack) {
  for (bool pressed : {false, true}) {
    SCOPED_TRACE(pressed ? "Ctrl-C pressed meanwhile" : "no key pressed");
    Put(Path("a.html"), "old text");
    HANDLE held = INVALID_HANDLE_VALUE;
    CtrlC key;
    Fault f = FailAt("ReplaceFileW", 1, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
    f.hook = [&] {
      if (pressed)
        key.Press();
      held = CreateFileA(NewFile().c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    };
    g_faults.Arm(f);
    Cause why;
    EXPECT_EQ(-1, WriteWholeFile(*fs_, Path("a.html"), "new text", &why));
    if (pressed) {
      // The handler left the ending to the run, which ends after the page.
      EXPECT_EQ(TRUE, key.Handled());
      EXPECT_EQ(130, StopStatus()) << "a status `if errorlevel 1` sees";
    }
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    CloseHandle(held);
    EXPECT_EQ(1, g_faults.struck());
    EXPECT_STREQ("ReplaceFileW", why.call);
    EXPECT_EQ(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, DWORD(why.error));
    EXPECT_EQ("old text", Slurp(Path("a.html")));
    // The next run, in the page's turn, removes what was left.
    EXPECT_EQ(0, WriteWholeFile(*fs_, Path("a.html"), "newer text"));
    EXPECT_EQ("newer text", Slurp(Path("a.html")));
    EXPECT_EQ(std::vector<Text>{"a.html"}, Names());
  }
}

// A Ctrl-C that waited while the new file was to take the page's place,
// which another program's file took meanwhile, ends the run there: the
// page is not begun again, the other program's file stays, and the run
// says why.
TEST_F(WinFaultsTest, ACtrlCThatWaitedBeginsThePageNotAgain) {
  const Text theirs = "THEIRS <!--include_block nav-->x<!--end_block nav-->";
  Put(Path("blocks.html"), "<!--begin_block nav-->NAV<!--end_block nav-->");
  const Text page = Path("a.html");
  Put(page, "mine <!--include_block nav-->old<!--end_block nav-->");
  CtrlC key;
  Fault f = FailAt("ReplaceFileW", 1, ERROR_UNABLE_TO_REMOVE_REPLACED);
  f.hook = [&] {
    key.Press();
    // Another program saves its own file under the page's name.
    ASSERT_TRUE(MoveFileA(page.c_str(), (dir_ + "-away").c_str()));
    Put(page, theirs);
  };
  g_faults.Arm(f);
  Input input(*fs_, Path("blocks.html"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int r = int(ProcessTarget(*fs_, input, page));
  testing::internal::GetCapturedStdout();
  Text err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(TRUE, key.Handled());
  DeleteFileA((dir_ + "-away").c_str());
  EXPECT_EQ(1, g_faults.struck());
  EXPECT_EQ(-1, r);
  EXPECT_EQ(theirs, Slurp(page)) << "the page was begun again";
  EXPECT_NE(Text::npos, err.find("another program replaced it")) << err;
  EXPECT_EQ((std::vector<Text>{"a.html", "blocks.html"}), Names());
}

// A failure names the call that failed.
TEST_F(WinFaultsTest, AFailureNamesItsCall) {
  struct Case {
    const char* call;
    int nth;
    DWORD error;
  } cases[] = {
      {"WriteFile", 1, ERROR_DISK_FULL},
      {"CreateFileW", 1, ERROR_ACCESS_DENIED},
      {"GetFullPathNameW", 1, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Put(Path("a.html"), "old text");
    g_faults.Arm(FailAt(c.call, c.nth, int(c.error)));
    Cause why;
    EXPECT_EQ(-1, WriteWholeFile(*fs_, Path("a.html"), "new text", &why));
    EXPECT_EQ(1, g_faults.struck());
    EXPECT_STREQ(c.call, why.call);
    EXPECT_EQ(c.error, DWORD(why.error));
    EXPECT_NE(Text::npos, Describe(why).find(c.call));
    EXPECT_EQ("old text", Slurp(Path("a.html")));
    EXPECT_EQ(std::vector<Text>{"a.html"}, Names());
  }
}

// An editor that saves over the page (CREATE_ALWAYS keeps the file, and
// its identity) while a run writes the new file: the run sees the size or
// the time of the last write change, reads the page again and merges the
// blocks into the edit.
TEST_F(WinFaultsTest, AnEditorsSaveDuringARunIsMergedNotLost) {
  const Text kBlocks = "<!--begin_block nav-->NAV<!--end_block nav-->";
  for (const Text& edit :
       {Text("edited <!--include_block nav-->x<!--end_block nav-->"),
        Text("EDITED <!--include_block nav-->old<!--end_block nav-->")}) {
    SCOPED_TRACE(edit);
    Put(Path("blocks.html"), kBlocks);
    // The second edit is of the same size: only its time tells it.
    Put(Path("a.html"), "before <!--include_block nav-->old<!--end_block nav-->");
    const Text page = Path("a.html");
    Fault f;
    f.call = "WriteFile";  // the new file's text, before its check
    f.hook = [&] {
      Sleep(30);
      HANDLE h = CreateFileA(page.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, 0, nullptr);
      DWORD put = 0;
      WriteFile(h, edit.data(), DWORD(edit.size()), &put, nullptr);
      CloseHandle(h);
    };
    g_faults.Arm(f);
    Input input(*fs_, Path("blocks.html"));
    EXPECT_EQ(0, int(ProcessTarget(*fs_, input, page)));
    EXPECT_EQ(1, g_faults.struck());
    EXPECT_EQ(edit.substr(0, 7) + "<!--include_block nav-->NAV<!--end_block nav-->",
              Slurp(page));
    EXPECT_EQ((std::vector<Text>{"a.html", "blocks.html"}), Names());
  }
}

// What a failed rewrite in place says of the old text is true: a length
// that cannot be set leaves the page as it was, and is not told as old
// text lost; a put-back that fails too is told.
int g_lengths = 0;  // calls of SetEndOfFile so far
BOOL WINAPI FirstLengthOnly(HANDLE h) {
  if (++g_lengths == 1)
    return SetEndOfFile(h);
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}
BOOL WINAPI NoWriteOnceLengthSet(HANDLE h, LPCVOID data, DWORD n,
                                 LPDWORD done, LPOVERLAPPED o) {
  if (g_lengths == 0)
    return WriteFile(h, data, n, done, o);
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

TEST_F(WinFaultsTest, AFailedRewriteInPlaceTellsTrulyWhetherTheOldTextIsBack) {
  for (bool put_back_fails : {false, true}) {
    SCOPED_TRACE(put_back_fails ? "the write and the length put back fail"
                                : "no length can be set");
    const Text page = Path("a.html");
    Put(page, "old text");
    // Held as a program holds it that forbids its replacement: the page is
    // rewritten in place.
    HANDLE held = CreateFileA(page.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    g_lengths = 0;
    Fault every_length = FailAt("SetEndOfFile", 1, ERROR_DISK_FULL);
    every_length.every = true;
    auto saved = g_win;
    if (put_back_fails) {
      g_win.SetEndOfFile = FirstLengthOnly;
      g_win.WriteFile = NoWriteOnceLengthSet;
    } else {
      g_faults.Arm(every_length);
    }
    Cause why;
    EXPECT_EQ(-1, WriteWholeFile(*fs_, page,
                                 put_back_fails ? "the new text, longer"
                                                : "new",
                                 &why));
    g_win = saved;
    CloseHandle(held);
    EXPECT_GE(put_back_fails ? g_lengths - 1 : g_faults.struck(), 1)
        << "the fault struck";
    const Text told = Describe(why);
    EXPECT_EQ(!put_back_fails, Slurp(page) == "old text") << Slurp(page);
    EXPECT_EQ(put_back_fails,
              told.find("nor put its old text back") != Text::npos)
        << told;
    EXPECT_EQ(std::vector<Text>{"a.html"}, Names());
  }
}

}  // namespace
