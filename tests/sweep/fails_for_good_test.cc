// Every system call of a page's update made to fail for good: from one of
// its occurrences on, every time, as a file system that answers EINTR to
// every write (FUSE can), or a call injected with one error for the rest
// of the run, would have it.
//
// For each way of fails_once_test.cc, each occurrence of each call of the clean
// run fails from there on with each error below; the run must end (it
// tries no call without bound: the number of calls it makes is held to a
// bound), and keep every promise of that sweep, but for one: an
// interrupted call that is interrupted every time is told like any other
// failure. A lock that is refused every time is another program's turn:
// the run waits for it to the end of its wait, and tells so.
#include <chrono>
#include <map>

#include "app/file/posix/os_calls.h"
#include "app/file/write_policy.h"
#include "sweep_support.h"

using namespace sweep;

namespace {

const int kErrorsForGood[] = {EINTR, EAGAIN, EIO};

}  // namespace

TEST_P(SweepTest, EveryCallFailingForGoodEnds) {
  const Way& w = GetParam();
  PosixFaults faults;
  ASSERT_NO_FATAL_FAILURE(RunClean(faults));
  // Each call of the clean run made at most as often as the table tries an
  // interrupted one, twice over (a replacement that fails, then the
  // rewrite in place), and the wait for a turn at one try in 50 ms.
  const int bound = 2 * os_calls::kInterruptedTries * int(calls_.size()) +
                    kTurnWaitSeconds * 1000 / 50 + 20;

  std::vector<Case> cases;
  std::map<Text, int> seen;
  for (const Text& call : calls_) {
    int nth = ++seen[call];
    for (int error : kErrorsForGood) cases.push_back({call, nth, error, true});
  }

  auto start = std::chrono::steady_clock::now();
  int most = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(w.name) + AsWho() + ": " + Name(c));
    const Disturbed o = RunDisturbed(faults, c);
    ASSERT_FALSE(HasFatalFailure());
    most = std::max(most, o.made);
    std::vector<Text> broken = Broken(c, o.run, o.left);
    if (o.struck < 1)
      broken.push_back("the fault never struck");
    if (o.made > bound)
      broken.push_back("made " + std::to_string(o.made) + " calls, past " +
                       std::to_string(bound));
    ReportBroken(broken, o.run);
  }
  const long long ms = MsSince(start);
  std::cout << "sweep for good " << w.name << AsWho() << ": " << calls_.size()
            << " calls, " << cases.size() << " cases in " << ms
            << " ms, at most " << most << " calls a run (bound " << bound
            << ")\n";
}
