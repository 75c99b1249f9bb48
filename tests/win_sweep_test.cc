// Every Win32 call of a clean run, made to fail in turn with each of a few
// errors, on each way a page is written: a replacement, a rewrite in place
// (the page held by a program that forbids its replacement), and --check.
// Whatever fails, the page holds its old text or its new one, nothing is
// left beside it, and the run says Ok only when the page holds the new
// text. The calls are taken from a recorded run, so a call added to the
// code later is swept without a change here.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/process.h"
#include "temp_folder.h"
#include "win_faults.h"

namespace {

const char kBlocks[] = "<!--begin_block nav-->NAV<!--end_block nav-->";
const char kOld[] = "a\r\n<!--include_block nav-->old<!--end_block nav-->\r\n";
const char kNew[] = "a\r\n<!--include_block nav-->NAV<!--end_block nav-->\r\n";

enum Way { kReplace, kInPlace, kChecking };

class WinSweepTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directory(Path("pages"));
    Put(Path("blocks.html"), kBlocks);
  }
  std::vector<Text> Names() const {
    std::vector<Text> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("pages")))
      names.push_back(e.path().filename().string());
    return names;
  }
  // One run on a fresh page, the way `way`; returns ProcessTarget's result.
  int RunOnce(Way way) {
    const Text page = Path("pages/p.html");
    Put(page, kOld);
    HANDLE held = INVALID_HANDLE_VALUE;
    if (way == kInPlace)
      held = CreateFileA(page.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    std::unique_ptr<FileSystem> fs = RealFileSystem(7);
    Input input(*fs, Path("blocks.html"));
    int r = int(
        ProcessTarget(*fs, input, page, way == kChecking ? kCheck : kUpdate));
    if (held != INVALID_HANDLE_VALUE)
      CloseHandle(held);
    return r;
  }
  void Sweep(Way way) {
    g_faults.Record();
    ASSERT_EQ(way == kChecking ? 1 : 0, RunOnce(way)) << "a clean run";
    const std::vector<std::string> calls = g_faults.calls();
    ASSERT_FALSE(calls.empty());
    std::map<std::string, int> seen;
    int cases = 0;
    for (const std::string& call : calls) {
      int nth = ++seen[call];
      std::vector<DWORD> errors = {ERROR_ACCESS_DENIED,
                                   ERROR_SHARING_VIOLATION, ERROR_DISK_FULL};
      if (call == "ReplaceFileW")
        errors.insert(errors.end(), {ERROR_UNABLE_TO_REMOVE_REPLACED,
                                     ERROR_UNABLE_TO_MOVE_REPLACEMENT,
                                     ERROR_UNABLE_TO_MOVE_REPLACEMENT_2});
      std::vector<Fault> faults;
      for (DWORD error : errors)
        faults.push_back(FailAt(call, nth, int(error)));
      if (call == "ReadFile" || call == "WriteFile") {
        Fault shorter = FailAt(call, nth, 0);
        shorter.short_count = true;
        faults.push_back(shorter);
      }
      for (const Fault& f : faults) {
        SCOPED_TRACE(call + " #" + std::to_string(nth) + " error " +
                     std::to_string(f.error));
        g_faults.Arm(f);
        int r = RunOnce(way);
        ++cases;
        EXPECT_GE(g_faults.struck(), 1);
        Text text = Slurp(Path("pages/p.html"));
        if (way == kChecking) {
          EXPECT_EQ(kOld, text);
        } else {
          EXPECT_TRUE(text == kOld || text == kNew) << text;
          if (r == 0) {
            EXPECT_EQ(kNew, text) << "Ok only with the new text";
          }
        }
        EXPECT_EQ(std::vector<Text>{"p.html"}, Names());
      }
    }
    std::printf("%d calls, %d cases\n", int(calls.size()), cases);
  }

  WinFaults faults_;
};

TEST_F(WinSweepTest, Replacement) { Sweep(kReplace); }
TEST_F(WinSweepTest, RewriteInPlace) { Sweep(kInPlace); }
TEST_F(WinSweepTest, Check) { Sweep(kChecking); }

}  // namespace
