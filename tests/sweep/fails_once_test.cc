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
// files; --check; and an update that finds the page as it should be.
// The suite runs it as root and, through CTest, as an ordinary user
// (fails_for_good_test.cc adds calls that fail every time).
#include <chrono>
#include <map>

#include "app/file/write_policy.h"
#include "sweep_support.h"

using namespace sweep;

namespace {

// The errors every call is made to fail with.
const int kErrors[] = {EIO, ENOSPC, EDQUOT, EINTR, EAGAIN, ENOMEM, EPERM};

// Calls that move bytes, which are also made to move fewer than asked.
const char* const kSized[] = {"read", "write", "pwrite"};

// Failures that no run may pass over, although it could go on as if the
// call had worked: the new file's text that does not reach the disk, and
// the close of the new file, where a file system tells of a write it
// could not make (NFS, a quota). The run fails, and the page keeps its
// old text.
struct MustTell {
  const char* way;
  const char* call;
  const char* after;  // the first `call` after the first of these; or null
  int error;
};
const MustTell kMustTell[] = {
    {"replacement", "pwrite", nullptr, ENOSPC},
    {"replacement", "close", "pwrite", EIO},
    {"replacement", "close", "pwrite", EDQUOT},
};

// Which occurrence of its call the row `m` is in `calls`; 0 if none.
int Occurrence(const std::vector<Text>& calls, const MustTell& m) {
  auto from = calls.begin();
  if (m.after) {
    from = std::find(calls.begin(), calls.end(), m.after);
    if (from == calls.end())
      return 0;
  }
  auto at = std::find(from, calls.end(), m.call);
  if (at == calls.end())
    return 0;
  return int(std::count(calls.begin(), at + 1, m.call));
}

}  // namespace

std::vector<Text> SweepTest::Broken(const Case& c, const RunResult& run,
                                    const Left& left) const {
  const Snapshot& after = left.page;
  std::vector<Text> broken;
  // A right that a write takes from a file (set-id bits, a capability)
  // and that a failing call kept the run from giving back may be lost,
  // but only when standard error says so; nothing else may change.
  Snapshot rights = after;
  rights.text = before_.text;
  if (run.status != 0 && run.err.find("set-id") != Text::npos)
    rights.mode |= before_.mode & (S_ISUID | S_ISGID);
  if (run.status != 0 && run.err.find("capabilit") != Text::npos &&
      before_.xattrs.count("security.capability"))
    rights.xattrs["security.capability"] =
        before_.xattrs.at("security.capability");
  if (!(rights == before_))
    broken.push_back("the page's rights changed: " +
                     testing::PrintToString(after));
  if (after.text != before_.text && after.text != expected_.text)
    broken.push_back("the page holds neither its old nor its new text");
  // What standard error says of the old text is true.
  if (run.err.find("its old text is back") != Text::npos &&
      after.text != before_.text)
    broken.push_back("told the old text is back, but it is not");
  if (run.err.find("nor put its old text back") != Text::npos &&
      after.text == before_.text)
    broken.push_back("told the old text is not back, but it is");
  if (left.names != names_)
    broken.push_back("the folder holds other names after the run");
  if (run.status == 0 && after.text != expected_.text)
    broken.push_back("reported Ok without the new text");
  // A lock that fails but for another's turn is a file system that takes
  // none: told once, and the run goes on.
  Text err = run.err;
  Text no_turns = "plexa: " + Page() + ": " + kNoTurns + "\n";
  if (c.call == "flock" && err.compare(0, no_turns.size(), no_turns) == 0)
    err.erase(0, no_turns.size());
  if (run.status == 0 && !(run.out + err).empty())
    broken.push_back("Ok, yet told: " + run.out + err);
  bool as_clean = run.status == clean_.status && run.out == clean_.out &&
                  err == clean_.err && after.text == clean_after_.text;
  // A lock that is refused every time is another program's turn, waited
  // for to its end.
  bool held = c.for_good && c.call == "flock" && c.error == EWOULDBLOCK &&
              run.err.find(kNoTurn) != Text::npos;
  if (!c.for_good && (c.error == EINTR || c.error == 0)) {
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
    if (!held && run.err.find(SystemMessage(c.error)) == Text::npos)
      broken.push_back("standard error does not name the error: " + run.err);
    if (!held && run.err.find(" " + c.call + ":") == Text::npos &&
        run.err.find(" " + c.call + " or ") == Text::npos)
      broken.push_back("standard error does not name the call: " + run.err);
  }
  return broken;
}

TEST_P(SweepTest, EveryCallFailingKeepsThePromises) {
  const Way& w = GetParam();
  PosixFaults faults;
  ASSERT_NO_FATAL_FAILURE(RunClean(faults));

  std::vector<Case> cases;
  std::map<Text, int> seen;
  for (const Text& call : calls_) {
    int nth = ++seen[call];
    for (int error : kErrors) cases.push_back({call, nth, error});
    if (std::find(std::begin(kSized), std::end(kSized), call) !=
        std::end(kSized))
      cases.push_back({call, nth, 0});
  }

  // The rows of kMustTell of this way, each as the case it is.
  std::vector<Case> must_tell;
  for (const MustTell& m : kMustTell) {
    if (Text(m.way) != w.name)
      continue;
    int nth = Occurrence(calls_, m);
    EXPECT_NE(0, nth) << "no " << m.call << " in the clean run";
    must_tell.push_back({m.call, nth, m.error});
  }

  auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(w.name) + AsWho() + ": " + Name(c));
    const Disturbed o = RunDisturbed(faults, c);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<Text> broken = Broken(c, o.run, o.left);
    if (o.struck != 1)
      broken.push_back("the fault struck " + std::to_string(o.struck) +
                       " times");
    for (const Case& m : must_tell) {
      if (m.call != c.call || m.nth != c.nth || m.error != c.error)
        continue;
      if (o.run.status != -1)
        broken.push_back("the failure was passed over");
      if (o.left.page.text != before_.text)
        broken.push_back("the page lost its old text");
    }
    ReportBroken(broken, o.run);
  }
  const long long ms = MsSince(start);
  std::cout << "sweep " << w.name << AsWho() << ": " << calls_.size()
            << " calls, " << cases.size() << " cases in " << ms << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(Ways, SweepTest, testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<Way>& info) {
                           Text n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });
