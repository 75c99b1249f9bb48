// How a page is opened and written: the decisions, shared by every
// platform.
#ifndef PLEXA_APP_FILE_WRITE_POLICY_H_
#define PLEXA_APP_FILE_WRITE_POLICY_H_

#include <chrono>
#include <functional>
#include <thread>

#include "app/file/page_ops.h"

// How long a run waits for a page's turn while another run of the tool, or
// any program holding the same lock, has it; and when the wait is told.
// The bound is fixed, and documented: the tool takes no settings. It holds
// for a target as a whole, however often the page is opened again: a wait
// lives as long as its target's update. Its clock and its pause are the
// system's, or a test's own.
inline constexpr int kTurnWaitSeconds = 5;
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
// keeping everything else about the file. The text goes to a new file
// beside the page, which takes its place in one rename, so that whatever
// happens meanwhile the page holds its old text or its new text, complete.
// Where a new file cannot be made or given all the page's rights, or the
// folder refuses the rename, the page is rewritten in place instead.
// Returns kDone; kMoved when another program put
// another file under the page's name since it was read (the caller may
// read it again); kFailed with the cause otherwise. On every outcome but
// kDone the page holds its old text and no new file is left, but for these,
// each kFailed with its own words (see steps.h):
//   - a new file that cannot be removed stays beside the page, which holds
//     its old text: the step kDropNewFile (after a refusal), or the note
//     kNewFileLeft where the platform does not name the file in
//     cause.kept;
//   - a rewrite in place that fails part-way and cannot put the old text
//     back leaves a mix: kRewriteNoOldBack;
//   - once a rewrite in place has written the whole new text, the page
//     holds it when its set-id bits or capabilities cannot be given back
//     (kSetIdBack, kCapabilitiesBack) or its close fails (kRewrite, the call
//     "close");
//   - once the new file has taken the page's place, the page holds the new
//     text without its set-id bits or capabilities when they cannot be given
//     (kGivePrivileges).
// A rewrite in place that fails earlier gives back what the kernel dropped,
// and says in the note when it could not.
OpResult WritePage(PageOps& page, const Text& old, const Text& content);

// Whether a page that needs no change could have been written: kDone, or
// kFailed with the cause. The report does not depend on the page's text.
OpResult CheckWritable(PageOps& page);

#endif  // PLEXA_APP_FILE_WRITE_POLICY_H_
