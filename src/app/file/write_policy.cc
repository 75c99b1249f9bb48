// The decisions of the file layer: how a page is opened in its turn, and
// how it is written. Both platforms share them; each supplies only the
// operations.
#include "app/file/write_policy.h"

#include <algorithm>

namespace {

// How often a page that another run replaced while this run waited for its
// turn is opened again: runs queued on one page each replace it once.
const int kReopens = 100;

// The steps of a replacement, after the new file has been made. The first
// that does not succeed ends it; the new file is then removed.
OpResult FinishReplacement(PageOps& page, const Text& content) {
  // Who may use the new file is settled before it holds a byte of the
  // page.
  OpResult r = page.GiveNewFileRights();
  if (r.done())
    r = page.WriteNewFile(content);
  if (r.done())
    r = page.CloseNewFile();
  // Another program's edit saved since the read must not be lost.
  if (r.done() && !page.ChecksNameAtPut())
    r = page.NameHoldsPage();
  if (r.done())
    r = page.PutNewFileInPlace();
  if (r.done())
    return r;
  // A new file that stays must be told of, and then the page is not
  // rewritten in place besides: the run ends with a copy of it left.
  OpResult dropped = page.DropNewFile();
  if (!dropped.done()) {
    if (r.outcome == Outcome::kRefused)
      return dropped;
    r.outcome = Outcome::kFailed;
    // Named, where the platform names it; said so otherwise.
    r.cause.kept = dropped.cause.kept;
    r.cause.note = r.cause.kept.empty() ? kNewFileLeft : nullptr;
  }
  return r;
}

// Starts `wait`'s clock, once.
void StartWait(TurnWait& wait) {
  if (!wait.started) {
    wait.started = true;
    wait.start = wait.now();
  }
}

// Asks `ask` while it answers kRefused, without waiting first, then after
// a pause that grows from a millisecond to 50: whoever holds the page, the
// run goes on within the bound. Its last answer; kHeld, with the refusal's
// cause, once `wait` runs out. Sets `*waited` when it paused.
OpResult WhileRefused(const std::function<OpResult()>& ask,
                      const std::function<void()>& waiting, TurnWait& wait,
                      bool* waited) {
  StartWait(wait);
  std::chrono::milliseconds pause(1);
  *waited = false;
  OpResult r;
  while ((r = ask()).outcome == Outcome::kRefused) {
    TurnWait::Clock::duration spent = wait.now() - wait.start;
    if (spent >= wait.limit) {
      r.outcome = Outcome::kHeld;
      return r;
    }
    if (!wait.told && spent >= wait.tell_after) {
      wait.told = true;
      if (waiting)
        waiting();
    }
    wait.sleep(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
    *waited = true;
  }
  return r;
}

// Opens the page with `open` and takes its turn, as OpenPage.
OpResult OpenInTurn(PageOps& page, const std::function<OpResult()>& open,
                    const std::function<void()>& waiting, TurnWait& wait) {
  StartWait(wait);
  for (int opens = 0; opens < kReopens; ++opens) {
    OpResult r = open();
    if (!r.done())
      return r;
    bool waited = false;
    r = WhileRefused([&] { return page.TakeTurn(); }, waiting, wait, &waited);
    if (r.outcome == Outcome::kHeld)
      return OpResult::Make(Outcome::kHeld, 0, kNoTurn);
    if (!r.done() || !waited)
      return r;
    r = page.NameHoldsPage();
    if (r.outcome != Outcome::kMoved)
      return r;
  }
  return Moved();
}

}  // namespace

OpResult OpenPage(PageOps& page, const Text& path,
                  const std::function<void()>& waiting, TurnWait& wait) {
  return OpenInTurn(
      page, [&] { return page.Open(path); }, waiting, wait);
}

OpResult OpenPage(PageOps& page, const Text& path,
                  const std::function<void()>& waiting) {
  TurnWait wait;
  return OpenPage(page, path, waiting, wait);
}

OpResult ReopenPage(PageOps& page, const std::function<void()>& waiting,
                    TurnWait& wait) {
  return OpenInTurn(
      page, [&] { return page.Reopen(); }, waiting, wait);
}

OpResult AwaitNoWriter(PageOps& page, const std::function<void()>& waiting,
                       TurnWait& wait) {
  // A program saving into the page (`cat > page.html`) may not be done:
  // what it writes after the read would go to the file the new one
  // replaces. Its whole text is read once it has closed the page.
  bool waited = false;
  OpResult r = WhileRefused([&] { return page.NoOtherWriter(); }, waiting, wait,
                            &waited);
  if (r.outcome == Outcome::kHeld) {
    r.cause.step = kStillWritten;
    r.cause.note = kLeftUnchanged;
    return r;
  }
  return r.done() && waited ? Moved() : r;
}

OpResult WritePage(PageOps& page, const Text& old, const Text& content) {
  // What may not be written in place may not be replaced either, even
  // where the folder would allow the rename.
  OpResult may = page.MayWrite(WriteCheck::kBeforeWrite);
  if (!may.done())
    return may;
  OpResult can = page.CanReplace();
  if (can.outcome == Outcome::kRefused)
    return page.WriteInPlace(content, old);
  if (!can.done())
    return can;
  OpResult r = page.CreateNewFile();
  if (r.done())
    r = FinishReplacement(page, content);
  // A refusal (no new file in this folder, rights that cannot be given, a
  // rename the folder forbids) leaves the page to be rewritten in place.
  if (r.outcome == Outcome::kRefused)
    return page.WriteInPlace(content, old);
  return r;
}

OpResult CheckWritable(PageOps& page) {
  return page.MayWrite(WriteCheck::kUnchangedPage);
}
