// How a page is opened and written: the decisions, shared by every
// platform.
#ifndef PLEXA_APP_FILE_WRITE_POLICY_H_
#define PLEXA_APP_FILE_WRITE_POLICY_H_

#include <chrono>
#include <functional>
#include <thread>

#include "app/file/page_ops.h"

// How long a run waits for a page's turn, and when the wait is told: one
// fixed bound for a target's whole update (see doc/writing.md), on the
// system's clock or a test's; kTurnWaitSeconds is in steps.h, beside the
// words that tell of it.
struct TurnWait {
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds limit{kTurnWaitSeconds * 1000};
  std::chrono::milliseconds tell_after{1000};
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep =
      [](std::chrono::milliseconds pause) {
        std::this_thread::sleep_for(pause);
      };
  // Kept by OpenPage and ReopenPage: when the wait started, and whether it
  // was told.
  bool started = false;
  Clock::time_point start;
  bool told = false;
};

// Opens the page at `path` as PageOps::Open, and takes its turn: while
// another holds it, tries again every few milliseconds, until `wait.limit`
// has passed since the first open under `wait`, and calls `waiting` once
// (for all of `wait`) when the wait passes `wait.tell_after`. A run that
// waited makes sure the name still holds the file, which the other run may
// have replaced, and opens what it holds now if not. kHeld, with the step
// kNoTurn, when the wait runs out. kDone may carry TakeTurn's note.
OpResult OpenPage(PageOps& page, const Text& path,
                  const std::function<void()>& waiting, TurnWait& wait);
OpResult OpenPage(PageOps& page, const Text& path,
                  const std::function<void()>& waiting);

// Opens again, as PageOps::Reopen, what the page's name holds after
// kMoved, and takes its turn as OpenPage does, within the same `wait`.
OpResult ReopenPage(PageOps& page, const std::function<void()>& waiting,
                    TurnWait& wait);

// Waits, within `wait` and as OpenPage waits for a turn, while another
// program has the open page open for writing (PageOps::NoOtherWriter),
// before it is written: kDone when none has; kMoved when one had and has
// closed it since, so that the page is read again whole; kHeld, with the
// step kStillWritten, when one still has it as the wait runs out.
OpResult AwaitNoWriter(PageOps& page, const std::function<void()>& waiting,
                       TurnWait& wait);

// Replaces the open page's content, `old` as it was read, with `content`,
// by a new file renamed over it, or in place where it cannot be replaced:
// kDone; kMoved when another program put another file under its name
// since the read (the caller may read it again); kFailed with the cause.
// Otherwise the page holds its old text and nothing is left beside it, but
// where the cause's words (steps.h) say what stays: see doc/writing.md.
OpResult WritePage(PageOps& page, const Text& old, const Text& content);

// Whether a page that needs no change could have been written: kDone, or
// kFailed with the cause. The report does not depend on the page's text.
OpResult CheckWritable(PageOps& page);

#endif  // PLEXA_APP_FILE_WRITE_POLICY_H_
