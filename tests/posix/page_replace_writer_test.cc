// A page that another program is still saving into when a run would write
// it (`cat > page.html` of a large page): the run waits for the save, then
// reads the page whole and merges it; a save that does not end within the
// turn's wait leaves the page as it is, and is reported.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "app/file/steps.h"
#include "mend_support.h"

namespace {

using namespace mend_support;

const Text kMore = "<p>the rest of the save</p>";

// The writer is a descriptor of the test's own, open for writing, as any
// other program's would be.
TEST_F(MendTest, ASaveUnderWayIsWaitedForAndMergedWhole) {
  const Text page = Path("a.html");
  Put(page, "");
  int writer = open(page.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_LE(0, writer);
  ASSERT_EQ(ssize_t(kPage.size()), write(writer, kPage.data(), kPage.size()));
  // The run looks for writers through fcntl; the second look comes after a
  // pause, by which time the save is done.
  Fault done;
  done.call = "fcntl";
  done.nth = 2;
  done.hook = [&] {
    ASSERT_EQ(ssize_t(kMore.size()), write(writer, kMore.data(), kMore.size()));
    close(writer);
    writer = -1;
  };
  g_faults.Arm(done);
  Outputs o = Process(page);
  if (writer >= 0)
    close(writer);
  EXPECT_EQ(1, g_faults.struck()) << "the run did not wait";
  EXPECT_EQ(0, o.status) << o.out << o.err;
  EXPECT_EQ(kMerged + kMore, Slurp(page)) << "the save was cut short";
  EXPECT_EQ("", o.out + o.err);
}

TEST_F(MendTest, ASaveThatDoesNotEndLeavesThePageAsItIs) {
  const Text page = Path("a.html");
  Put(page, kPage);
  int writer = open(page.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_LE(0, writer);
  Outputs o = Process(page);
  close(writer);
  EXPECT_EQ(int(TargetResult::kFailed), o.status);
  EXPECT_EQ(" Error write file " + page + "\n", o.out);
  EXPECT_NE(Text::npos, o.err.find(Text("plexa: ") + page + ": " +
                                   kStillWritten))
      << o.err;
  EXPECT_EQ(kPage, Slurp(page));
  EXPECT_EQ("blocks.html ", Others("a.html"));
}

}  // namespace
