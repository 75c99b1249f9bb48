#include <gtest/gtest.h>

#include "blocks/blocks.h"

namespace {

// A note as "KIND@AT keyword name", to compare and to show.
std::vector<Text> Shown(const std::vector<MarkerNote>& notes) {
  static const char* const kKinds[] = {"no-block",   "unended", "missing",
                                       "one-letter", "wide",    "open"};
  std::vector<Text> lines;
  for (const MarkerNote& n : notes) {
    Text line = Text(kKinds[n.kind]) + "@" + std::to_string(n.at);
    if (!n.keyword.empty())
      line += " " + n.keyword + " " + n.name;
    if (!n.block.empty())
      line += " in " + n.block;
    lines.push_back(line);
  }
  return lines;
}

TEST(PageNotesTest, WhatIsAmissInAPage) {
  const BlockNames names = {"nav", "page", "Nav "};
  struct Case {
    Text page;
    std::vector<Text> notes;
  } cases[] = {
      // Well formed: never a note.
      {"", {}},
      {"<p>no markers</p>", {}},
      {"<!--include_block nav-->old<!--end_block nav-->", {}},
      {"<!--include_block nav--><!--end_block nav-->"
       "<!--include_block nav-->x<!--end_block nav-->",
       {}},
      {"<!--include_block page--><!--include_block nav--><!--end_block nav-->"
       "<!--end_block page-->",
       {}},
      // No end marker of its name: the merge stops there, told once.
      {"a<!--include_block nav-->old", {"unended@1 include_block nav"}},
      {"<!--include_block nav-->old<!--end_block page-->",
       {"unended@0 include_block nav"}},
      {"<!--include_block nav--><!--end_block nav-->"
       "<!--include_block nav-->rest<!--include_block page-->",
       {"unended@44 include_block nav", "unended@72 include_block page"}},
      // Each name's first include after its last end: the scan stops at
      // whichever it meets first, inside another region's old body too.
      {"<!--include_block page--><!--include_block nav-->x"
       "<!--include_block nav--><!--end_block page-->",
       {"unended@25 include_block nav"}},
      // Blocks the input lacks: a typo, another case; every include of it.
      {"<!--include_block mnu-->x<!--end_block mnu-->"
       "<!--include_block Nav-->y<!--end_block Nav-->",
       {"missing@0 include_block mnu", "missing@45 include_block Nav"}},
      {"<!--<!--include_block mnu-->x<!--end_block mnu-->",
       {"missing@0 include_block mnu", "missing@4 include_block mnu"}},
      // Names of one letter, of either keyword, make no marker.
      {"<!--include_block x-->old<!--end_block  y -->",
       {"one-letter@0 include_block x", "one-letter@25 end_block y"}},
      // A UTF-16 page: nothing in it is found as a marker.
      {"\xFF\xFE<\0!\0-\0-\0", {"wide@0"}},
      {"\xFE\xFF\0<", {"wide@0"}},
      // All at once, in order of place.
      {"<!--include_block q-->"
       "<!--include_block mnu-->old",
       {"one-letter@0 include_block q", "missing@22 include_block mnu",
        "unended@22 include_block mnu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(c.notes, Shown(PageNotes(c.page, &names)));
  }
  // Without the input's names, no block is called missing.
  EXPECT_EQ(std::vector<Text>{},
            Shown(PageNotes("<!--include_block mnu--><!--end_block mnu-->",
                            nullptr)));
}

TEST(InputNotesTest, WhatIsAmissInAnInput) {
  struct Case {
    Text input;
    std::vector<Text> notes;
    std::vector<Text> names;
  } cases[] = {
      {"<!--begin_block nav-->N<!--end_block nav-->", {}, {"nav"}},
      // Nothing to fill a page with.
      {"", {"no-block@0"}, {}},
      {"<html>blocks, but no markers</html>", {"no-block@0"}, {}},
      // A begin marker with no end marker of its name after it.
      {"<!--begin_block nav-->N<!--end_block nva-->",
       {"no-block@0", "unended@0 begin_block nav"},
       {}},
      {"<!--begin_block nav-->N<!--end_block nav-->"
       "<!--begin_block top-->T<!--begin_block nav-->M",
       {"unended@43 begin_block top", "unended@66 begin_block nav"},
       {"nav"}},
      // Names of one letter.
      {"<!--begin_block a-->A<!--end_block a-->",
       {"no-block@0", "one-letter@0 begin_block a",
        "one-letter@21 end_block a"},
       {}},
      {"\xFF\xFE<\0", {"wide@0", "no-block@0"}, {}},
      // A body that opens an include and does not close it: once per
      // block, at its first such include marker, however blocks nest.
      {"<!--begin_block header-->\n<header><!--include_block nav--></header>"
       "\n<!--end_block header-->\n"
       "<!--begin_block nav--><nav>Home</nav><!--end_block nav-->\n",
       {"open@34 include_block nav in header"},
       {"header", "nav"}},
      {"<!--begin_block aa--><!--include_block bb--><!--include_block cc-->"
       "<!--end_block aa--><!--end_block bb--><!--end_block cc-->",
       {"open@21 include_block bb in aa"},
       {"aa"}},
      {"<!--begin_block pg--><!--include_block nav--><!--end_block nav-->"
       "<!--end_block pg--><!--begin_block nav-->N<!--end_block nav-->",
       {},
       {"pg", "nav"}},
      {"<!--begin_block out--><!--begin_block in-->x<!--include_block zz-->y"
       "<!--end_block in--><!--end_block out-->",
       {"open@44 include_block zz in in", "open@44 include_block zz in out"},
       {"in", "out"}},
      {"<!--begin_block out--><!--include_block zz--><!--begin_block in-->"
       "<!--end_block zz--><!--end_block in--><!--end_block out-->",
       {},
       {"in", "out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    BlockNames names;
    EXPECT_EQ(c.notes, Shown(InputNotes(c.input, &names)));
    EXPECT_EQ(BlockNames(c.names.begin(), c.names.end()), names);
  }
}

TEST(MarkerQuoteTest, TheCommentAsItStands) {
  EXPECT_EQ("<!--include_block\tnav -- >-->",
            MarkerQuote("x<!--include_block\tnav -- >-->y", 1));
  EXPECT_EQ("<!--include_block nav", MarkerQuote("<!--include_block nav", 0));
  // A long comment is cut, never inside a UTF-8 character.
  Text long_name = "<!--include_block " + Text(41, 'n') + "\xC3\xA9" + "-->";
  EXPECT_EQ("<!--include_block " + Text(41, 'n') + "...",
            MarkerQuote(long_name + Text(100, 'x') + "-->", 0));
}

}  // namespace
