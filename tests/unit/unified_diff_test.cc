// The patch of --diff and the stale regions of --check, from the changes a
// merge made: exact patches for small pages, a large page diffed by its
// regions alone, names quoted as git quotes them, and every region told
// where its include marker stands.
#include <gtest/gtest.h>

#include "app/unified_diff.h"
#include "apply_patch.h"
#include "blocks/blocks.h"
#include "blocks/changes.h"

namespace {

const Text kBlocks =
    "<!--begin_block nav-->N1\nN2\n<!--end_block nav-->"
    "<!--begin_block top-->TOP<!--end_block top-->"
    "<!--begin_block no--><!--end_block no-->";

// The patch a merge of `page` with `input` makes, checked by applying it.
Text Patch(const Text& page, const Text& input = kBlocks) {
  std::vector<KeptRun> kept;
  Text merged = MergeBlocks(input, page, nullptr, kMaxTextSize, &kept);
  Text patch = UnifiedDiff("p.html", page, merged, Changes(page, merged, kept));
  Text error;
  EXPECT_EQ(merged, ApplyPatch(page, patch, &error)) << error << "\n" << patch;
  return patch;
}

const Text kHead = "--- a/p.html\n+++ b/p.html\n";

TEST(UnifiedDiffTest, SmallPages) {
  struct Case {
    const char* what;
    Text page, patch;
  } cases[] = {
      {"in step: no patch",
       "a\n<!--include_block top-->TOP<!--end_block top-->\n", ""},
      {"a region on one line, at the very start and with no last line feed",
       "<!--include_block top-->x<!--end_block top-->",
       kHead + "@@ -1 +1 @@\n-<!--include_block top-->x<!--end_block top-->\n"
               "\\ No newline at end of file\n"
               "+<!--include_block top-->TOP<!--end_block top-->\n"
               "\\ No newline at end of file\n"},
      {"carriage returns stay in their lines",
       "1\r\n<!--include_block nav-->\r\nold\r\n<!--end_block nav-->\r\n2\r\n",
       kHead + "@@ -1,5 +1,5 @@\n 1\r\n-<!--include_block nav-->\r\n-old\r\n"
               "+<!--include_block nav-->N1\n+N2\n <!--end_block nav-->\r\n"
               " 2\r\n"},
      {"an emptied region, three lines of context each side",
       "1\n2\n3\n4\n<!--include_block no-->\ngone\n<!--end_block no-->\n5\n6\n7"
       "\n8\n",
       kHead + "@@ -2,9 +2,7 @@\n 2\n 3\n 4\n-<!--include_block no-->\n-gone\n"
               "-<!--end_block no-->\n+<!--include_block no--><!--end_block "
               "no-->\n 5\n 6\n 7\n"},
      {"regions six lines apart share a hunk, seven apart do not",
       "<!--include_block top-->a<!--end_block top-->\n1\n2\n3\n4\n5\n6\n"
       "<!--include_block top-->b<!--end_block top-->\n1\n2\n3\n4\n5\n6\n7\n"
       "<!--include_block top-->c<!--end_block top-->\n",
       kHead + "@@ -1,11 +1,11 @@\n-<!--include_block top-->a<!--end_block "
               "top-->\n+<!--include_block top-->TOP<!--end_block top-->\n"
               " 1\n 2\n 3\n 4\n 5\n 6\n-<!--include_block top-->b<!--end_"
               "block top-->\n+<!--include_block top-->TOP<!--end_block "
               "top-->\n 1\n 2\n 3\n"
               "@@ -13,4 +13,4 @@\n 5\n 6\n 7\n-<!--include_block top-->c<!--"
               "end_block top-->\n+<!--include_block top-->TOP<!--end_block "
               "top-->\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.patch, Patch(c.page));
  }
}

TEST(UnifiedDiffTest, ALargePageIsDiffedByItsRegions) {
  // 300000 lines, three stale regions: three hunks of seven lines, each
  // where its region stands.
  Text page, filler;
  for (int k = 0; k < 100000; ++k) filler += "<p>line</p>\n";
  for (int r = 0; r < 3; ++r)
    page += filler + "<!--include_block top-->old<!--end_block top-->\n";
  page += filler;
  Text patch = Patch(page);
  size_t hunks = 0;
  for (size_t at = patch.find("\n@@ "); at != Text::npos;
       at = patch.find("\n@@ ", at + 1))
    ++hunks;
  EXPECT_EQ(3u, hunks);
  EXPECT_NE(Text::npos, patch.find("@@ -99998,7 +99998,7 @@\n"));
  EXPECT_NE(Text::npos, patch.find("@@ -300000,7 +300000,7 @@\n"));
  EXPECT_LT(patch.size(), 1000u);
}

TEST(UnifiedDiffTest, NamesAreQuotedAsGitQuotesThem) {
  struct Case {
    Text path, name;
  } cases[] = {
      {"p.html", "a/p.html"},
      {"./sub//p.html", "a/sub/p.html"},
      {"/srv/site/p.html", "a/srv/site/p.html"},
      {"my page.html", "\"a/my page.html\""},
      {"\xc3\xa9.html", "\"a/\\303\\251.html\""},
#ifdef _WIN32
      // A backslash parts a path there; no name holds a quote or a control.
      {"sub\\p.html", "a/sub/p.html"},
#else
      {"q\"\\.html", "\"a/q\\\"\\\\.html\""},
      {"t\tn\nr\r\x01\x7f.html", "\"a/t\\tn\\nr\\r\\001\\177.html\""},
#endif
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.name, DiffName("a/", c.path)) << c.path;
}

TEST(StaleRegionsTest, EachChangedRegionIsNamedAtItsIncludeMarker) {
  // The page's own region top holds an old expansion with a region of nav
  // inside it; what differs lies behind that inner marker, yet the region
  // that changes is top's. The region no, in step, is not named.
  const Text input =
      "<!--begin_block top-->T<!--include_block nav--><!--end_block nav-->"
      "NEW<!--end_block top-->" +
      kBlocks;
  const Text page =
      "x\n<!--include_block top-->T<!--include_block nav-->N1\nN2\n"
      "<!--end_block nav-->OLD<!--end_block top-->\n"
      "<!--include_block no--><!--end_block no-->\n"
      "<!--include_block nav-->\n<!--end_block nav-->\n";
  std::vector<KeptRun> kept;
  Text merged = MergeBlocks(input, page, nullptr, kMaxTextSize, &kept);
  std::vector<StaleRegion> regions =
      StaleRegions(page, Changes(page, merged, kept));
  ASSERT_EQ(2u, regions.size());
  EXPECT_EQ(page.find("<!--include_block top"), regions[0].at);
  EXPECT_EQ("top", regions[0].name);
  EXPECT_EQ(page.rfind("<!--include_block nav"), regions[1].at);
  EXPECT_EQ("nav", regions[1].name);
}

}  // namespace
