// The folders pages live in (folder.cc), held open for a run: what
// another program does to one between two targets of a run is seen.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mend_support.h"
#include "page_rights.h"

namespace {

using namespace mend_support;

// A folder made append-only between two targets of a run is seen as such
// for the second: its page is rewritten in place, and no new file is left
// there that the folder would not let go.
TEST_F(MendTest, AFolderMadeAppendOnlyBetweenTargetsIsSeen) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can make a folder append-only";
  const Text site = Path("site");
  ASSERT_EQ(0, mkdir(site.c_str(), 0755));
  Put(site + "/a.html", "a");
  Put(site + "/b.html", "b");
  EXPECT_EQ(0, WriteWholeFile(*fs_, site + "/a.html", "new a"));
  ASSERT_TRUE(page_rights::AppendOnly(site, true)) << strerror(errno);
  Cause why;
  int r = WriteWholeFile(*fs_, site + "/b.html", "new b", &why);
  std::string left = Others("b.html", site);
  page_rights::AppendOnly(site, false);
  EXPECT_EQ(0, r) << Describe(why);
  EXPECT_EQ("new b", Slurp(site + "/b.html"));
  EXPECT_EQ("a.html ", left);
}

// The folder of one target is not reused for the next when its path has
// come to lead to another folder meanwhile.
TEST_F(MendTest, AFolderRenamedBetweenTwoTargetsIsNotWrittenThrough) {
  const Text site = Path("site"), old = Path("old");
  ASSERT_EQ(0, mkdir(site.c_str(), 0755));
  Put(site + "/a.html", "a");
  Put(site + "/b.html", "b");
  EXPECT_EQ(0, WriteWholeFile(*fs_, site + "/a.html", "new a"));
  // Another program moves the folder away and makes a new one in its
  // place, with a page of the same name.
  ASSERT_EQ(0, rename(site.c_str(), old.c_str()));
  ASSERT_EQ(0, mkdir(site.c_str(), 0755));
  Put(site + "/b.html", "another b");
  EXPECT_EQ(0, WriteWholeFile(*fs_, site + "/b.html", "new b"));
  EXPECT_EQ("new b", Slurp(site + "/b.html"));
  EXPECT_EQ("b", Slurp(old + "/b.html"));
}

}  // namespace
