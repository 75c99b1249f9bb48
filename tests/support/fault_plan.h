// Faults put into the system calls of the file layer, for tests, on any
// platform: which call fails, at which of its occurrences, with which
// error, and what runs at that moment.
//
// Each platform's table of calls (POSIX's g_os, Windows' own) is swapped
// for wrappers that ask the one plan, g_faults, at every call. A plan can
// also record the calls of a clean run, so that a test can then make each
// of them fail in turn, including calls added to the code later.
#ifndef PLEXA_TESTS_SUPPORT_FAULT_PLAN_H_
#define PLEXA_TESTS_SUPPORT_FAULT_PLAN_H_

#include <functional>
#include <string>
#include <vector>

// One call to disturb. `nth` counts the calls of that name since Arm,
// from 1. With `error`, the call fails with it (errno, or the last error
// on Windows) without reaching the system; with `short_count`, a call that
// moves bytes moves fewer than asked (half, at least one); with `hook`,
// the hook runs first, at that very moment, and then the call goes on
// (or fails, when `error` is set too); with `after` (POSIX wrappers),
// that runs as the call returns, before its caller sees what it did. With
// `every`, each call of that name from the nth on is disturbed, not just
// the nth.
struct Fault {
  std::string call;
  int nth = 1;
  int error = 0;
  bool short_count = false;
  bool every = false;
  std::function<void()> hook;
  std::function<void()> after;
};

// The `nth` call named `call` fails with `error`.
inline Fault FailAt(std::string call, int nth, int error) {
  Fault f;
  f.call = std::move(call);
  f.nth = nth;
  f.error = error;
  return f;
}

class FaultPlan {
 public:
  // What a wrapper does at one call.
  struct Action {
    bool fail = false;
    int error = 0;
    bool shorten = false;
    bool after = false;  // After() is to be called as the call returns
  };

  // Forgets the counts, the records and the fault.
  void Reset() { *this = FaultPlan(); }
  // Starts recording the name of every call.
  void Record() {
    recording_ = true;
    calls_.clear();
  }
  // The calls recorded since Record, in order.
  const std::vector<std::string>& calls() const { return calls_; }
  // Puts `fault` in the way of the calls to come; counts start again.
  void Arm(Fault fault) {
    fault_ = std::move(fault);
    armed_ = true;
    seen_ = 0;
    struck_ = 0;
    made_ = 0;
  }
  // How many times the fault has struck since Arm.
  int struck() const { return struck_; }
  // How many calls, of any name, were made since Arm.
  int made() const { return made_; }

  // Called by a wrapper before the call `name` reaches the system.
  Action At(const char* name) {
    if (recording_)
      calls_.emplace_back(name);
    ++made_;
    Action a;
    if (!armed_ || fault_.call != name)
      return a;
    ++seen_;
    if (seen_ != fault_.nth && !(fault_.every && seen_ > fault_.nth))
      return a;
    ++struck_;
    if (fault_.hook) {
      // The hook may itself call the layer's calls: they pass untouched.
      bool was = armed_;
      armed_ = false;
      fault_.hook();
      armed_ = was;
    }
    a.fail = fault_.error != 0;
    a.error = fault_.error;
    a.shorten = fault_.short_count;
    a.after = bool(fault_.after);
    return a;
  }

  // Called by a wrapper as a call whose Action said `after` returns: runs
  // the fault's `after`, whose own calls pass untouched.
  void After() {
    bool was = armed_;
    armed_ = false;
    fault_.after();
    armed_ = was;
  }

 private:
  bool recording_ = false;
  std::vector<std::string> calls_;
  bool armed_ = false;
  Fault fault_;
  int seen_ = 0;
  int struck_ = 0;
  int made_ = 0;
};

// The one plan of a test program.
inline FaultPlan g_faults;

#endif  // PLEXA_TESTS_SUPPORT_FAULT_PLAN_H_
