#include <gtest/gtest.h>

#include "blocks/blocks.h"

namespace {

TEST(MarkerWarningsTest, MarkersThatSwallowThePage) {
  const Text kNoEnd =
      "<!--include_block nav--> has no <!--end_block nav--> after it: the "
      "rest of the page is not updated";
  const Text kHolds =
      "the region <!--include_block nav--> holds another "
      "<!--include_block nav--> before its end: the text between them is "
      "replaced";
  struct Case {
    Text page;
    std::vector<Text> warnings;
  } cases[] = {
      // Well formed: never a warning.
      {"", {}},
      {"<p>no markers</p>", {}},
      {"<!--include_block nav-->old<!--end_block nav-->", {}},
      {"<!--include_block nav--><!--end_block nav-->"
       "<!--include_block nav-->x<!--end_block nav-->",
       {}},
      {"<!--include_block page--><!--include_block nav--><!--end_block nav-->"
       "<!--end_block page-->",
       {}},
      {"<!--include_block x-->", {}},  // a one-letter name is no marker
      // No end marker of its name.
      {"a<!--include_block nav-->old", {kNoEnd}},
      {"<!--include_block nav-->old<!--end_block menu-->", {kNoEnd}},
      {"<!--include_block nav--><!--end_block nav-->"
       "<!--include_block nav-->rest",
       {kNoEnd}},
      // A second include of the same name before the end: the article
      // between them goes.
      {"<!--include_block nav-->\n<article>text</article>\n"
       "<!--include_block nav--><!--end_block nav-->",
       {kHolds}},
      // Both, each told once.
      {"<!--include_block nav-->a<!--include_block nav-->b<!--end_block nav-->"
       "<!--include_block nav-->tail",
       {kHolds, kNoEnd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(c.warnings, MarkerWarnings(c.page));
  }
}

}  // namespace
