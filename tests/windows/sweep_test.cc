// Every Win32 call of a clean run, made to fail in turn with each of a few
// errors, on each way a page is written: a replacement, a rewrite in place
// (the page held by a program that forbids its replacement), and --check.
// Whatever fails, the page holds its old text or its new one, nothing is
// left beside it, and the run says Ok only when the page holds the new
// text. The calls are taken from a recorded run, so a call added to the
// code later is swept without a change here.
//
// Then each fails for good, from one of its occurrences on, every time:
// the run still ends, within a bound on the calls it makes, the page's
// name holds its old or its new text, and what stays beside it (a new
// file that could not be removed when every deletion fails) is named on
// standard error.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/file/write_policy.h"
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
  // One run on a fresh page, the way `way`; returns ProcessTarget's result,
  // and what it told on standard error in `*err` where asked.
  int RunOnce(Way way, Text* err = nullptr) {
    const Text page = Path("pages/p.html");
    Put(page, kOld);
    HANDLE held = INVALID_HANDLE_VALUE;
    if (way == kInPlace)
      held = CreateFileA(page.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    std::unique_ptr<FileSystem> fs = RealFileSystem(7);
    Input input(*fs, Path("blocks.html"));
    if (err)
      testing::internal::CaptureStderr();
    int r = int(
        ProcessTarget(*fs, input, page, way == kChecking ? kCheck : kUpdate));
    if (err)
      *err = testing::internal::GetCapturedStderr();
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
      std::vector<DWORD> errors = {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                                   ERROR_DISK_FULL};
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
  void SweepForGood(Way way) {
    g_faults.Record();
    ASSERT_EQ(way == kChecking ? 1 : 0, RunOnce(way)) << "a clean run";
    const std::vector<std::string> calls = g_faults.calls();
    ASSERT_FALSE(calls.empty());
    // Each call of the clean run made at most a few times over (a refused
    // replacement, then the rewrite in place), plus the waits for a holder
    // (2 seconds at one try in 50 ms) and for a turn (5 seconds).
    const int bound = 4 * int(calls.size()) + 3 * 2000 / 50 +
                      kTurnWaitSeconds * 1000 / 50 + 40;
    std::map<std::string, int> seen;
    int cases = 0, most = 0;
    for (const std::string& call : calls) {
      int nth = ++seen[call];
      for (DWORD error : {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED,
                          ERROR_LOCK_VIOLATION, ERROR_DISK_FULL}) {
        SCOPED_TRACE(call + " #" + std::to_string(nth) + " on, error " +
                     std::to_string(error));
        Fault f = FailAt(call, nth, int(error));
        f.every = true;
        g_faults.Arm(f);
        Text err;
        int r = RunOnce(way, &err);
        ++cases;
        most = std::max(most, g_faults.made());
        EXPECT_GE(g_faults.struck(), 1);
        EXPECT_LE(g_faults.made(), bound) << "the run tries without end";
        Text text = Slurp(Path("pages/p.html"));
        if (way == kChecking) {
          EXPECT_EQ(kOld, text);
        } else {
          EXPECT_TRUE(text == kOld || text == kNew) << "[" << text << "]";
          if (r == 0) {
            EXPECT_EQ(kNew, text) << "Ok only with the new text";
          }
        }
        for (const Text& name : Names()) {
          if (name == "p.html")
            continue;
          EXPECT_NE(Text::npos, err.find(name))
              << name << " is left unnamed: " << err;
          std::filesystem::remove(Path("pages/" + name));
        }
      }
    }
    std::printf("for good: %d calls, %d cases, at most %d calls a run\n",
                int(calls.size()), cases, most);
  }

  WinFaults faults_;
};

TEST_F(WinSweepTest, Replacement) { Sweep(kReplace); }
TEST_F(WinSweepTest, RewriteInPlace) { Sweep(kInPlace); }
TEST_F(WinSweepTest, Check) { Sweep(kChecking); }
TEST_F(WinSweepTest, ReplacementForGood) { SweepForGood(kReplace); }
TEST_F(WinSweepTest, RewriteInPlaceForGood) { SweepForGood(kInPlace); }
TEST_F(WinSweepTest, CheckForGood) { SweepForGood(kChecking); }

}  // namespace
