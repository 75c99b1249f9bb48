// Every system call of a page's update made to fail, one at a time.
//
// For each way a page is written or checked, a clean run records the calls
// the file layer makes; then the run is made again once for every call of
// that record (each of its occurrences) and every error below, with that
// one call failing, and what the run leaves is held to the tool's
// promises: the page holds its old text or its new text, byte for byte,
// with its owner, group, mode, access list and attributes as they were;
// nothing is left beside it; the report says Ok only when the page holds
// the new text, and otherwise names the error; an interrupted call, or one
// that moves fewer bytes than asked, is tried again and never told. Calls
// added to the code later are swept without a change here.
//
// The ways: a replacement (as root, of another user's page with an access
// list, a user attribute, set-id bits and a capability; as an ordinary
// user, of the user's own page with all but the capability); a rewrite in
// place, where the folder takes no new file, of a page that grows and of
// one that shrinks; a replacement where the file system refuses unnamed
// files; --check; an update that finds the page as it should be; and a
// page made anew by WriteWholeFile, which either is there whole, with what
// any new file gets, or is not there at all.
// The suite runs it as root and, through CTest, as an ordinary user.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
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

using namespace page_rights;

namespace {

// The errors every call is made to fail with.
const int kErrors[] = {EIO, ENOSPC, EDQUOT, EINTR, EAGAIN, ENOMEM, EPERM};

// Calls that move bytes, which are also made to move fewer than asked.
const char* const kSized[] = {"read", "write", "pwrite"};

bool IsRoot() { return geteuid() == 0; }

// A way a page is updated or checked.
struct Way {
  const char* name;
  bool in_place = false;       // the folder takes no new file
  bool no_unnamed = false;     // the file system refuses unnamed files
  Mode mode = kUpdate;
  bool up_to_date = false;     // the page needs no change
  bool shrinks = false;        // the new text is shorter than the old
  bool creates = false;        // no page yet: WriteWholeFile makes it
};

void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

const Way kWays[] = {
    {"replacement"},
    {"in-place-grows", true},
    {"in-place-shrinks", true, false, kUpdate, false, true},
    {"no-unnamed-files", false, true},
    {"check", false, false, kCheck},
    {"unchanged", false, false, kUpdate, true},
    {"creation", false, false, kUpdate, false, false, true},
};

const Text kLong(3000, 'L');
Text InputText(const Way& w) {
  return "<!--begin_block nav-->" + Text(w.shrinks ? "short" : kLong) +
         "<!--end_block nav-->";
}
Text PageText(const Way& w, bool merged) {
  Text region = merged ? (w.shrinks ? "short" : kLong)
                       : (w.shrinks ? kLong + kLong : Text("old"));
  return "<h1>t</h1>\n<!--include_block nav-->" + region +
         "<!--end_block nav-->\n</body>\n";
}

// What one run did.
struct RunResult {
  int status = 0;
  Text out, err;
};

}  // namespace

class SweepTest : public TempFolderTest,
                  public testing::WithParamInterface<Way> {
 protected:
  Text Dir() const { return dir_ + "/d"; }
  Text Page() const { return Dir() + "/p.html"; }

  // Makes the folder, the input and the page for one run.
  void Prepare() {
    const Way& w = GetParam();
    Text d = Dir();
    ASSERT_EQ(0, mkdir(d.c_str(), 0755)) << strerror(errno);
    Put(d + "/blocks.html", InputText(w));
    if (w.creates)
      return;
    // As root the page is another user's, with a capability too; the
    // owner's own otherwise.
    Text made = MakePage(Page(), PageText(w, w.up_to_date), IsRoot());
    ASSERT_EQ("", made);
    if (w.in_place) {
      // The folder takes no new file: root passes by every permission, but
      // not by an append-only folder.
      ASSERT_EQ(0, chmod(d.c_str(), 0555));
      if (IsRoot()) {
        ASSERT_TRUE(AppendOnly(d, true)) << strerror(errno);
      }
    }
  }

  void TearDown() override {
    Clear();
    TempFolderTest::TearDown();
  }

  void Clear() {
    Text d = Dir();
    if (IsRoot()) AppendOnly(d, false);
    chmod(d.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(d, ignored);
  }

  // Runs the update, or the check, of the page in process.
  RunResult Process(PosixFaults& faults) {
    const Way& w = GetParam();
    faults.RefuseUnnamedFiles(w.no_unnamed);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunResult r;
    if (w.creates) {
      // Told as a run tells a failed write.
      Cause why;
      r.status = WriteWholeFile(*RealFileSystem(1), Page(), PageText(w, true),
                                &why);
      if (r.status != 0) {
        ReportLine(" Error write file " + Page());
        Tell(Page(), Describe(why));
      }
    } else {
      std::unique_ptr<FileSystem> fs = RealFileSystem(1);
      Input input(*fs, Dir() + "/blocks.html");
      r.status = ProcessTarget(*fs, input, Page(), w.mode);
    }
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    faults.RefuseUnnamedFiles(false);
    return r;
  }
};

namespace {

// One disturbed call.
struct Case {
  Text call;
  int nth;
  int error;  // 0: a short count
};

Text Name(const Case& c) {
  return c.call + " #" + std::to_string(c.nth) + " " +
         (c.error ? strerrorname_np(c.error) : "short count");
}

}  // namespace

TEST_P(SweepTest, EveryCallFailingKeepsThePromises) {
  const Way& w = GetParam();
  PosixFaults faults;
  // What a process does once, with its first new file (install the signal
  // handlers that remove it), is no call of a page's update: a first run
  // does it, unrecorded.
  ASSERT_NO_FATAL_FAILURE(Prepare());
  Process(faults);
  Clear();
  // The clean run, recorded.
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const Snapshot before = Take(Page());
  const std::set<Text> names = Names(Dir());
  g_faults.Record();
  const RunResult clean = Process(faults);
  const std::vector<Text> calls = g_faults.calls();
  g_faults.Reset();
  const Snapshot clean_after = Take(Page());
  Clear();
  Snapshot expected = before;
  if (w.mode == kUpdate && !w.up_to_date)
    expected.text = PageText(w, true);
  if (w.creates) {
    // What any new file gets in the folder.
    mode_t mask = umask(0);
    umask(mask);
    expected.exists = true;
    expected.uid = geteuid();
    expected.gid = getegid();
    expected.mode = S_IFREG | (0666 & ~mask);
  }
  std::set<Text> created = names;
  created.insert("p.html");
  ASSERT_EQ(expected, clean_after) << "the clean run";
  ASSERT_EQ(w.mode == kCheck ? -1 : 0, clean.status) << clean.out << clean.err;
  ASSERT_FALSE(calls.empty());

  std::vector<Case> cases;
  std::map<Text, int> seen;
  for (const Text& call : calls) {
    int nth = ++seen[call];
    for (int error : kErrors) cases.push_back({call, nth, error});
    if (std::find(std::begin(kSized), std::end(kSized), call) !=
        std::end(kSized))
      cases.push_back({call, nth, 0});
  }

  auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(w.name) + (IsRoot() ? " as root" : " as a user") +
                 ": " + Name(c));
    ASSERT_NO_FATAL_FAILURE(Prepare());
    Fault f = FailAt(c.call, c.nth, c.error);
    f.short_count = c.error == 0;
    g_faults.Arm(f);
    const RunResult run = Process(faults);
    const int struck = g_faults.struck();
    g_faults.Reset();
    const Snapshot after = Take(Page());
    const std::set<Text> left = Names(Dir());
    Clear();

    // What the run broke of its promises.
    std::vector<Text> broken;
    if (struck != 1)
      broken.push_back("the fault struck " + std::to_string(struck) +
                       " times");
    // A right that a write takes from a file (set-id bits, a capability)
    // and that a failing call kept the run from giving back may be lost,
    // but only when standard error says so; nothing else may change.
    Snapshot rights = after;
    rights.text = before.text;
    if (w.creates && after == expected)
      rights = before;  // a new page, as any new file is
    if (run.status != 0 && run.err.find("set-id") != Text::npos)
      rights.mode |= before.mode & (S_ISUID | S_ISGID);
    if (run.status != 0 && run.err.find("capabilit") != Text::npos &&
        before.xattrs.count("security.capability"))
      rights.xattrs["security.capability"] =
          before.xattrs.at("security.capability");
    if (!(rights == before))
      broken.push_back("the page's rights changed: " +
                       testing::PrintToString(after));
    if (after.text != before.text && after.text != expected.text)
      broken.push_back("the page holds neither its old nor its new text");
    // What standard error says of the old text is true.
    if (run.err.find("its old text is back") != Text::npos &&
        after.text != before.text)
      broken.push_back("told the old text is back, but it is not");
    if (run.err.find("nor put its old text back") != Text::npos &&
        after.text == before.text)
      broken.push_back("told the old text is not back, but it is");
    if (left != names && !(w.creates && after.exists && left == created))
      broken.push_back("the folder holds other names after the run");
    if (run.status == 0 && after.text != expected.text)
      broken.push_back("reported Ok without the new text");
    if (run.status == 0 && !(run.out + run.err).empty())
      broken.push_back("Ok, yet told: " + run.out + run.err);
    bool as_clean = run.status == clean.status && run.out == clean.out &&
                    run.err == clean.err && after.text == clean_after.text;
    if (c.error == EINTR || c.error == 0) {
      // Tried again, never told.
      if (!as_clean)
        broken.push_back("not tried again: " + run.out + run.err);
    } else if (!as_clean) {
      if (run.status != -1 || run.out.compare(0, 7, " Error ") != 0 ||
          std::count(run.out.begin(), run.out.end(), '\n') != 1)
        broken.push_back("the report is no error line: " + run.out);
      Text told = "plexa: " + Page() + ": ";
      if (run.err.compare(0, told.size(), told) != 0 &&
          run.err.find("plexa: " + Dir() + "/blocks.html: ") != 0)
        broken.push_back("standard error does not name the file: " + run.err);
      if (run.err.find(SystemMessage(c.error)) == Text::npos)
        broken.push_back("standard error does not name the error: " + run.err);
      if (run.err.find(" " + c.call + ":") == Text::npos &&
          run.err.find(" " + c.call + " or ") == Text::npos)
        broken.push_back("standard error does not name the call: " + run.err);
    }

    for (const Text& b : broken) {
      ADD_FAILURE() << b << "\n(status " << run.status << ", reported: "
                    << run.out << run.err << ")";
    }
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                .count();
  std::cout << "sweep " << w.name << (IsRoot() ? " as root: " : " as a user: ")
            << calls.size() << " calls, " << cases.size() << " cases in " << ms
            << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(Ways, SweepTest, testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<Way>& info) {
                           Text n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });
