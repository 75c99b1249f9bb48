// The Windows file layer with its Win32 calls made to fail, in process:
// each failure of the rename that puts a new file in its page's place, an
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
#include "win_files.h"

namespace {

class WinFaultsTest : public TempFolderTest {
 protected:
  std::vector<Text> Names() const { return NamesIn(dir_); }
  // Which file the name holds (0 when none).
  uint64_t FileIndex(const Text& path) const { return FileIndexOf(path); }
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
    while (!pressed_) Sleep(1);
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

// The rename that puts a new file in its page's place, as the tests see
// it: SetFileInformationByHandle with FileRenameInfo or FileRenameInfoEx,
// counted under the name "rename" so that a fault strikes it whichever
// of the two the system takes; every other class goes on to the wrappers.
BOOL WINAPI CountedRename(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                          DWORD size) {
  if (kind != FileRenameInfo && int(kind) != 22)
    return win_faults::SetFileInformationByHandle(h, kind, info, size);
  FaultPlan::Action a = g_faults.At("rename");
  if (a.fail) {
    SetLastError(DWORD(a.error));
    return FALSE;
  }
  return SystemCalls().SetFileInformationByHandle(h, kind, info, size);
}

// A rename that the system did but reported failed, as a share may.
BOOL WINAPI DoneButFailed(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                          DWORD size) {
  BOOL done = CountedRename(h, kind, info, size);
  if (done && (kind == FileRenameInfo || int(kind) == 22)) {
    SetLastError(ERROR_UNEXP_NET_ERR);
    return FALSE;
  }
  return done;
}

// Each way the rename may fail, every time it is tried: the page's name
// holds its old text or its new one throughout, the report says Ok only
// for the new one, and nothing is left beside it. A refusal (a program
// that holds the page, a page this user may not delete) has the page
// rewritten in place; any other failure leaves it as it was.
TEST_F(WinFaultsTest, EachFailureOfTheRename) {
  struct Case {
    const char* what;
    DWORD error;  // 0: done, but reported failed
    int result;
    const char* text;
    bool replaced;  // the page ends as the new file, not rewritten
  } cases[] = {
      {"access denied", ERROR_ACCESS_DENIED, 0, "new text", false},
      {"a sharing violation", ERROR_SHARING_VIOLATION, 0, "new text", false},
      {"mapped by a program", ERROR_USER_MAPPED_FILE, 0, "new text", false},
      {"a full disk", ERROR_DISK_FULL, -1, "old text", false},
      {"done, reported failed", 0, 0, "new text", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(Path("a.html"), "old text");
    uint64_t before = FileIndex(Path("a.html"));
    Fault f = FailAt("rename", 1, int(c.error));
    f.every = true;
    if (c.error == 0)
      f.hook = [] {};
    g_faults.Arm(f);
    g_win.SetFileInformationByHandle = c.error ? CountedRename : DoneButFailed;
    Cause why;
    EXPECT_EQ(c.result, WriteWholeFile(*fs_, Path("a.html"), "new text", &why))
        << Describe(why);
    g_win.SetFileInformationByHandle = win_faults::SetFileInformationByHandle;
    EXPECT_GE(g_faults.struck(), 1) << "the fault struck";
    EXPECT_EQ(c.text, Slurp(Path("a.html")));
    EXPECT_EQ(std::vector<Text>{"a.html"}, Names());
    EXPECT_EQ(c.replaced, FileIndex(Path("a.html")) != before)
        << "replaced, or rewritten in place";
    if (c.result != 0) {
      EXPECT_STREQ("SetFileInformationByHandle", why.call);
      EXPECT_EQ(c.error, DWORD(why.error));
    }
  }
}

// While the rename is refused and the page is rewritten in place instead,
// a program holds the new file: it is removed all the same, and a Ctrl-C
// pressed meanwhile waits until the page is whole; the run still tells of
// the page, and then ends.
TEST_F(WinFaultsTest, ACtrlCDuringARefusedRenameWaitsForThePage) {
  for (bool pressed : {false, true}) {
    SCOPED_TRACE(pressed ? "Ctrl-C pressed meanwhile" : "no key pressed");
    Put(Path("a.html"), "old text");
    HANDLE held = INVALID_HANDLE_VALUE;
    CtrlC key;
    Fault f = FailAt("rename", 1, ERROR_SHARING_VIOLATION);
    f.every = true;
    f.hook = [&] {
      if (pressed)
        key.Press();
      // Held without sharing as the run holds it: no program opens it.
      held = CreateFileA(NewFile().c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    };
    g_faults.Arm(f);
    g_win.SetFileInformationByHandle = CountedRename;
    Cause why;
    EXPECT_EQ(0, WriteWholeFile(*fs_, Path("a.html"), "new text", &why))
        << Describe(why);
    g_win.SetFileInformationByHandle = win_faults::SetFileInformationByHandle;
    if (pressed) {
      // The handler left the ending to the run, which ends after the page.
      EXPECT_EQ(TRUE, key.Handled());
      EXPECT_EQ(130, StopStatus()) << "a status `if errorlevel 1` sees";
    }
    EXPECT_EQ(INVALID_HANDLE_VALUE, held) << "another program held it";
    if (held != INVALID_HANDLE_VALUE)
      CloseHandle(held);
    EXPECT_GE(g_faults.struck(), 1);
    EXPECT_EQ("new text", Slurp(Path("a.html")));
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
  Fault f = FailAt("rename", 1, ERROR_ACCESS_DENIED);
  f.every = true;
  f.hook = [&] {
    key.Press();
    // Another program saves its own file under the page's name.
    ASSERT_TRUE(MoveFileA(page.c_str(), (dir_ + "-away").c_str()));
    Put(page, theirs);
  };
  g_faults.Arm(f);
  g_win.SetFileInformationByHandle = CountedRename;
  Input input(*fs_, Path("blocks.html"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int r = int(ProcessTarget(*fs_, input, page));
  testing::internal::GetCapturedStdout();
  Text err = testing::internal::GetCapturedStderr();
  g_win.SetFileInformationByHandle = win_faults::SetFileInformationByHandle;
  EXPECT_EQ(TRUE, key.Handled());
  DeleteFileA((dir_ + "-away").c_str());
  EXPECT_GE(g_faults.struck(), 1);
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

// A missing file that WriteWholeFile makes and then fails to write is
// gone again: the failure leaves the folder as it found it.
TEST_F(WinFaultsTest, AMissingFileThatFailsToBeWrittenIsGoneAgain) {
  g_faults.Arm(FailAt("WriteFile", 1, int(ERROR_DISK_FULL)));
  Cause why;
  EXPECT_EQ(-1, WriteWholeFile(*fs_, Path("a.html"), "new text", &why));
  EXPECT_EQ(1, g_faults.struck());
  EXPECT_STREQ("WriteFile", why.call);
  EXPECT_EQ(std::vector<Text>{}, Names());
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
    Put(Path("a.html"),
        "before <!--include_block nav-->old<!--end_block nav-->");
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
    EXPECT_EQ(
        edit.substr(0, 7) + "<!--include_block nav-->NAV<!--end_block nav-->",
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
BOOL WINAPI NoWriteOnceLengthSet(HANDLE h, LPCVOID data, DWORD n, LPDWORD done,
                                 LPOVERLAPPED o) {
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
    EXPECT_EQ(-1, WriteWholeFile(
                      *fs_, page,
                      put_back_fails ? "the new text, longer" : "new", &why));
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
