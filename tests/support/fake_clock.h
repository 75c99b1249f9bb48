// A clock for a turn's wait that moves only when the wait pauses: no test
// waits on the wall clock.
#ifndef PLEXA_TESTS_SUPPORT_FAKE_CLOCK_H_
#define PLEXA_TESTS_SUPPORT_FAKE_CLOCK_H_

#include <chrono>

#include "app/file/write_policy.h"

// Time as the wait `Drive` was given sees it.
struct FakeClock {
  TurnWait::Clock::time_point time;
  void Drive(TurnWait* wait) {
    wait->now = [this] { return time; };
    wait->sleep = [this](std::chrono::milliseconds pause) { time += pause; };
  }
};

#endif  // PLEXA_TESTS_SUPPORT_FAKE_CLOCK_H_
