// What the sweeps of the POSIX file layer's calls share: the ways a page is
// updated or checked, a run of one in process with the calls swapped for
// the fault plan's, the clean run each case is held to, and the promises a
// disturbed run must keep.
#ifndef PLEXA_TESTS_SUPPORT_SWEEP_SUPPORT_H_
#define PLEXA_TESTS_SUPPORT_SWEEP_SUPPORT_H_

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "app/file/file_io.h"
#include "app/file/page_ops.h"
#include "app/process.h"
#include "app/report.h"
#include "page_rights.h"
#include "posix_faults.h"
#include "temp_folder.h"

namespace sweep {

using namespace page_rights;

inline bool IsRoot() { return geteuid() == 0; }

// A way a page is updated or checked.
struct Way {
  const char* name;
  bool in_place = false;    // the folder takes no new file
  bool no_unnamed = false;  // the file system refuses unnamed files
  Mode mode = kUpdate;
  bool up_to_date = false;  // the page needs no change
  bool shrinks = false;     // the new text is shorter than the old
};

inline void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

inline const Way kWays[] = {
    {"replacement"},
    {"in-place-grows", true},
    {"in-place-shrinks", true, false, kUpdate, false, true},
    {"no-unnamed-files", false, true},
    {"check", false, false, kCheck},
    {"unchanged", false, false, kUpdate, true},
};

inline const Text kLong(3000, 'L');
inline Text InputText(const Way& w) {
  return "<!--begin_block nav-->" + Text(w.shrinks ? "short" : kLong) +
         "<!--end_block nav-->";
}
inline Text PageText(const Way& w, bool merged) {
  Text region = merged ? (w.shrinks ? "short" : kLong)
                       : (w.shrinks ? kLong + kLong : Text("old"));
  return "<h1>t</h1>\n<!--include_block nav-->" + region +
         "<!--end_block nav-->\n</body>\n";
}

// Who the sweep runs as, for its trace and its summary.
inline const char* AsWho() { return IsRoot() ? " as root" : " as a user"; }

// What one run did.
struct RunResult {
  int status = 0;
  Text out, err;
};

// Fails the test once for each promise in `broken` that `run` did not
// keep, with what the run reported.
inline void ReportBroken(const std::vector<Text>& broken,
                         const RunResult& run) {
  for (const Text& b : broken) {
    ADD_FAILURE() << b << "\n(status " << run.status
                  << ", reported: " << run.out << run.err << ")";
  }
}

// The milliseconds since `start`, for a sweep's summary.
inline long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now() - start)
      .count();
}

// One disturbed call: the nth of its name fails with `error` (0: moves
// fewer bytes than asked); with `for_good`, so does every one after it.
struct Case {
  Text call;
  int nth;
  int error;
  bool for_good = false;
};

inline Text Name(const Case& c) {
  return c.call + " #" + std::to_string(c.nth) + (c.for_good ? " on, " : " ") +
         (c.error ? strerrorname_np(c.error) : "short count");
}

// What a run left: the page, and the names in its folder.
struct Left {
  Snapshot page;
  std::set<Text> names;
};

// What a disturbed run did and left, and the fault plan's counts.
struct Disturbed {
  RunResult run;
  Left left;
  int struck = 0;  // times the fault struck
  int made = 0;    // calls the run made
};

}  // namespace sweep

class SweepTest : public TempFolderTest,
                  public testing::WithParamInterface<sweep::Way> {
 protected:
  typedef sweep::Text Text;

  Text Dir() const { return dir_ + "/d"; }
  Text Page() const { return Dir() + "/p.html"; }

  // Makes the folder, the input and the page for one run.
  void Prepare() {
    const sweep::Way& w = GetParam();
    Text d = Dir();
    ASSERT_EQ(0, mkdir(d.c_str(), 0755)) << strerror(errno);
    Put(d + "/blocks.html", sweep::InputText(w));
    // As root the page is another user's, with a capability too; the
    // owner's own otherwise.
    Text made = page_rights::MakePage(Page(), sweep::PageText(w, w.up_to_date),
                                      sweep::IsRoot());
    ASSERT_EQ("", made);
    if (w.in_place) {
      // The folder takes no new file: root passes by every permission, but
      // not by an append-only folder.
      ASSERT_EQ(0, chmod(d.c_str(), 0555));
      if (sweep::IsRoot()) {
        ASSERT_TRUE(page_rights::AppendOnly(d, true)) << strerror(errno);
      }
    }
  }

  void TearDown() override {
    Clear();
    TempFolderTest::TearDown();
  }

  void Clear() {
    Text d = Dir();
    if (sweep::IsRoot())
      page_rights::AppendOnly(d, false);
    chmod(d.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(d, ignored);
  }

  // Runs the update, or the check, of the page in process.
  sweep::RunResult Process(PosixFaults& faults) {
    const sweep::Way& w = GetParam();
    faults.RefuseUnnamedFiles(w.no_unnamed);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    sweep::RunResult r;
    {
      std::unique_ptr<FileSystem> fs = RealFileSystem(1);
      Input input(*fs, Dir() + "/blocks.html");
      r.status = int(ProcessTarget(*fs, input, Page(), w.mode));
    }
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    faults.RefuseUnnamedFiles(false);
    return r;
  }

  // Runs the way once clean, and records its calls into `calls_`; sets
  // what a disturbed run is held to. What a process does once, with its
  // first new file (install the signal handlers that remove it), is no call
  // of a page's update: a first run does it, unrecorded.
  void RunClean(PosixFaults& faults) {
    const sweep::Way& w = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare());
    Process(faults);
    Clear();
    ASSERT_NO_FATAL_FAILURE(Prepare());
    before_ = page_rights::Take(Page());
    names_ = page_rights::Names(Dir());
    g_faults.Record();
    clean_ = Process(faults);
    calls_ = g_faults.calls();
    g_faults.Reset();
    clean_after_ = page_rights::Take(Page());
    Clear();
    expected_ = before_;
    if (w.mode == kUpdate && !w.up_to_date)
      expected_.text = sweep::PageText(w, true);
    ASSERT_EQ(expected_, clean_after_) << "the clean run";
    ASSERT_EQ(w.mode == kCheck ? 1 : 0, clean_.status)
        << clean_.out << clean_.err;
    ASSERT_FALSE(calls_.empty());
  }

  // Runs the way with the fault of `c` (and `faults` armed), and returns
  // what the run did and left, with the fault plan's counts.
  sweep::Disturbed RunDisturbed(PosixFaults& faults, const sweep::Case& c) {
    sweep::Disturbed o;
    Prepare();
    if (HasFatalFailure())
      return o;
    Fault f = FailAt(c.call, c.nth, c.error);
    f.short_count = c.error == 0;
    f.every = c.for_good;
    g_faults.Arm(f);
    o.run = Process(faults);
    o.struck = g_faults.struck();
    o.made = g_faults.made();
    g_faults.Reset();
    o.left.page = page_rights::Take(Page());
    o.left.names = page_rights::Names(Dir());
    Clear();
    return o;
  }

  // What the run of `c`, which did `run` and left `left`, broke of the
  // promises.
  std::vector<Text> Broken(const sweep::Case& c, const sweep::RunResult& run,
                           const sweep::Left& left) const;

  std::vector<Text> calls_;  // of the clean run, in order
  page_rights::Snapshot before_, expected_, clean_after_;
  std::set<Text> names_;
  sweep::RunResult clean_;
};

#endif  // PLEXA_TESTS_SUPPORT_SWEEP_SUPPORT_H_
