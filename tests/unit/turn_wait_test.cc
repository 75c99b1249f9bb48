// Runs take turns on a page, and no wait for a turn is unbounded: the
// wait of OpenPage through the fake page's answers, and on this platform's
// own pages, one held by another run; every wait on the fake clock.
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/file/page_ops.h"
#include "app/file/steps.h"
#include "app/file/write_policy.h"
#include "fake_clock.h"
#include "fake_file_system.h"
#include "temp_folder.h"

namespace {

const Outcome kRefused = Outcome::kRefused;
const Outcome kFailed = Outcome::kFailed;
const Outcome kMoved = Outcome::kMoved;
const Outcome kDone = Outcome::kDone;
const Outcome kHeld = Outcome::kHeld;

using TurnWaitTest = TempFolderTest;

// Each row opens a page with a wait of 200 ms, told after 50 ms: the fake
// page, answering as the row says, or a real page that another run holds
// open, or one that it has let go.
TEST_F(TurnWaitTest, ATurnIsWaitedForWithinTheBoundAndToldOnce) {
  enum Page { kFake, kHeldByAnother, kLetGo };
  struct Case {
    const char* what;
    Page page;
    std::vector<Outcome> turns;  // fake: what TakeTurn answers, call by call
    std::vector<Outcome> holds;  // fake: what NameHoldsPage answers
    Outcome result;
    const char* step;   // the result's step
    int told;           // how often the long wait was told
    const char* calls;  // fake: the page's calls
  } cases[] = {
      {"free", kFake, {kDone}, {}, kDone, nullptr, 0, "Open TakeTurn"},
      {"another run held it a while: the name is checked after the wait",
       kFake,
       {kRefused, kRefused, kDone},
       {kDone},
       kDone,
       nullptr,
       0,
       "Open TakeTurn TakeTurn TakeTurn NameHoldsPage"},
      {"... and replaced the page: what the name holds now is opened, and "
       "waited for in its turn",
       kFake,
       {kRefused, kDone, kDone},
       {kMoved, kDone},
       kDone,
       nullptr,
       0,
       "Open TakeTurn TakeTurn NameHoldsPage Open TakeTurn"},
      {"held past the bound: given up, told once",
       kFake,
       {kRefused},
       {},
       kHeld,
       kNoTurn,
       1,
       nullptr},
      {"the turn fails",
       kFake,
       {kFailed},
       {},
       kFailed,
       nullptr,
       0,
       "Open TakeTurn"},
      {"a real page another run holds",
       kHeldByAnother,
       {},
       {},
       kHeld,
       kNoTurn,
       1,
       nullptr},
      {"a real page the other run let go: the turn comes at once",
       kLetGo,
       {},
       {},
       kDone,
       nullptr,
       0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TurnWait wait;
    FakeClock clock;
    clock.Drive(&wait);
    wait.limit = std::chrono::milliseconds(200);
    wait.tell_after = std::chrono::milliseconds(50);
    int told = 0;
    auto waiting = [&] { ++told; };
    OpResult r;
    FakeDisk disk;
    if (c.page == kFake) {
      disk.inject["TakeTurn"] = c.turns;
      disk.inject["NameHoldsPage"] = c.holds;
      FakePage page(&disk);
      r = OpenPage(page, "p.html", waiting, wait);
    } else {
      // Each run has its own file system object, as each process has.
      Put(Path("p.html"), "old");
      std::unique_ptr<FileSystem> first_run = RealFileSystem();
      std::unique_ptr<PageOps> first = first_run->NewPage();
      ASSERT_TRUE(OpenPage(*first, Path("p.html"), nullptr).done());
      if (c.page == kLetGo)
        first.reset();
      std::unique_ptr<FileSystem> second_run = RealFileSystem();
      std::unique_ptr<PageOps> second = second_run->NewPage();
      r = OpenPage(*second, Path("p.html"), waiting, wait);
    }
    EXPECT_EQ(int(c.result), int(r.outcome));
    if (c.step) {
      EXPECT_STREQ(c.step, r.cause.step);
    }
    EXPECT_EQ(c.told, told);
    if (c.calls) {
      EXPECT_EQ(c.calls, disk.Calls());
    }
  }
}

// A page that keeps moving, its turn held for most of the bound each time,
// is given up once the bound has passed for the target as a whole, not
// after the bound for each open.
TEST_F(TurnWaitTest, TheBoundHoldsForTheTargetAsAWhole) {
  FakeDisk disk;
  // Each open waits 3 seconds (the pause grows to 50 ms) for its turn.
  std::vector<Outcome> turns(66, kRefused);
  turns.push_back(kDone);
  FakePage page(&disk);
  TurnWait wait;
  FakeClock clock;
  clock.Drive(&wait);
  int told = 0;
  auto waiting = [&] { ++told; };
  disk.inject["TakeTurn"] = turns;
  disk.inject["NameHoldsPage"] = {kDone};
  ASSERT_TRUE(OpenPage(page, "p.html", waiting, wait).done());
  EXPECT_LE(std::chrono::seconds(3), clock.time - wait.start);
  // The page moved meanwhile: it is opened again, and its turn is held as
  // long again.
  disk.inject["TakeTurn"] = turns;
  OpResult r = ReopenPage(page, waiting, wait);
  EXPECT_EQ(int(kHeld), int(r.outcome));
  EXPECT_STREQ(kNoTurn, r.cause.step);
  EXPECT_EQ(std::chrono::seconds(kTurnWaitSeconds),
            std::chrono::duration_cast<std::chrono::seconds>(clock.time -
                                                             wait.start));
  EXPECT_EQ(1, told);
}

}  // namespace
