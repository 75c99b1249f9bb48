/*
 * Tests the marker parsing of blocks.h on tables of strings. As the cases show, MarkerName finds
 * the next comment opener from a position and requires the keyword and then a closer to follow it.
 * It returns the text between keyword and closer with spaces trimmed, or empty when that text is
 * shorter than two characters. FindMarker returns the offset of the next opener of such a marker
 * whose name is the wanted one, or kNone. ExtractBlock returns where a named block's body starts
 * and fills the body in. The fixed-keyword functions are these with include_block, begin_block or
 * end_block supplied.
 */
#include <gtest/gtest.h>

#include "blocks/blocks.h"

namespace {

using std::string_literals::operator""s;

TEST(MarkerNameTest, Forms) {
  struct Case {
    Text str;
    const char* keyword;
    // Where the search for an opener starts; the opener need not sit at pos, as "ab<!--end_block
    // nav-->" still yields nav from 0.
    Position pos;
    // Empty when no marker follows pos or its name is under two characters.
    Text name;
  } cases[] = {
      {"<!--include_block nav-->", "include_block", 0, "nav"},
      {"<!--   include_block    nav   -->", "include_block", 0, "nav"},
      {"<!-- menu: include_block nav -->", "include_block", 0, "nav"},
      {"<!--xinclude_block nav-->", "include_block", 0, "nav"},
      {"<!--include_blocknav-->", "include_block", 0, "nav"},
      {"<!--begin_block main menu-->", "begin_block", 0, "main menu"},
      {"<!--end_block nav-->", "end_block", 0, "nav"},
      {"ab<!--end_block nav-->", "end_block", 0, "nav"},
      // Names are at least two characters long.
      {"<!--include_block xy-->", "include_block", 0, "xy"},
      {"<!--include_block x-->", "include_block", 0, ""},
      {"<!--include_block  x -->", "include_block", 0, ""},
      {"<!--include_block-->", "include_block", 0, ""},
      {"<!--include_block   -->", "include_block", 0, ""},
      // Only spaces are trimmed.
      {"<!--include_block nav\t-->", "include_block", 0, "nav\t"},
      {"<!--include_block nav\n-->", "include_block", 0, "nav\n"},
      {"<!--include_block\tnav-->", "include_block", 0, "\tnav"},
      {"<!--include_block n\0v-->"s, "include_block", 0, "n\0v"s},
      // The closer is searched from the opener, dashes shared.
      {"<!-->include_block nav-->", "include_block", 0, ""},
      {"<!--->include_block nav-->", "include_block", 0, ""},
      // Opener, keyword and closer must come in that order.
      {"include_block nav-->", "include_block", 0, ""},
      {"include_block <!--nav-->", "include_block", 0, ""},
      {"<!--include_block nav", "include_block", 0, ""},
      {"<!--nav--> include_block ab-->", "include_block", 0, ""},
      {"<!--include_block nav-->", "begin_block", 0, ""},
      {"<!--Include_Block nav-->", "include_block", 0, ""},
      // One comment, two keywords.
      {"<!--include_block xx end_block nav-->", "end_block", 0, "nav"},
      {"<!--include_block xx end_block nav-->", "include_block", 0,
       "xx end_block nav"},
      // Searching starts at Pos; from inside a marker the next opener
      // comes after the keyword and the closer, so there is no marker.
      {"<!--include_block ab--><!--include_block cd-->", "include_block", 1,
       ""},
      {"<!--include_block ab--><!--include_block cd-->", "include_block", 22,
       "cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.str);
    // Names are compared byte for byte, so a kept tab, line feed or zero byte must match too.
    EXPECT_EQ(c.name, MarkerName(c.str, c.keyword, c.pos));
  }
}

TEST(MarkerNameTest, FixedKeywords) {
  // Markers start at 0, 23 and 44, because the include marker is 23 bytes long and the begin
  // marker 21.
  Text s = "<!--include_block ab--><!--begin_block cd--><!--end_block ef-->";
  EXPECT_EQ("ab", IncludeBlockName(s, 0));
  EXPECT_EQ("cd", BeginBlockName(s, 23));
  EXPECT_EQ("ef", EndBlockName(s, 44));
  // From 44 the only opener left belongs to the end marker, so there is no begin_block name.
  EXPECT_EQ("", BeginBlockName(s, 23 + 21));
}

TEST(FindMarkerTest, FindsTheNextMatchingOpener) {
  struct Case {
    Text str;
    const char* keyword;
    // Empty accepts any name MarkerName would return, so one-letter names still do not match.
    Text wanted;
    // Openers before from are not considered; even 1 skips the one at 0.
    Position from;
    // In the last case the result is 30. The first 8 bytes are a plain comment, and the next 22 a
    // marker whose one-letter name does not count.
    Position found;
  } cases[] = {
      {"<!--include_block nav-->", "include_block", "", 0, 0},
      {"<!--include_block nav-->", "include_block", "nav", 0, 0},
      {"<!--include_block nav-->", "include_block", "Nav", 0, kNone},
      {"<!--include_block nav-->", "include_block", "na", 0, kNone},
      {"<!--include_block nav-->", "include_block", "", 1, kNone},
      {"<!--include_block nav-->", "include_block", "", 99, kNone},
      {"", "include_block", "", 0, kNone},
      {"no comment at all", "end_block", "", 0, kNone},
      // Both openers of '<!--<!--' are markers.
      {"<!--<!--include_block nav-->", "include_block", "nav", 0, 0},
      {"<!--<!--include_block nav-->", "include_block", "nav", 1, 4},
      // Comments and markers of other names are passed over.
      {"<!-- c --><!--end_block ab--><!--end_block cd-->", "end_block", "cd", 0,
       29},
      {"<!-- c --><!--end_block ab--><!--end_block cd-->", "end_block", "", 0,
       10},
      {"<!--x--><!--include_block x--><!--include_block xy-->", "include_block",
       "", 0, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.str + " from " + std::to_string(c.from));
    EXPECT_EQ(c.found, FindMarker(c.str, c.keyword, c.wanted, c.from));
  }
}

TEST(FindMarkerTest, FixedKeywords) {
  // Offsets 0, 23 and 44 again; all three markers name ab, so each finder must pass over the
  // markers of other keywords.
  Text s = "<!--include_block ab--><!--begin_block ab--><!--end_block ab-->";
  EXPECT_EQ(0u, FindIncludeBlock(s, "ab", 0));
  EXPECT_EQ(23u, FindBeginBlock(s, "ab", 0));
  EXPECT_EQ(44u, FindEndBlock(s, "ab", 0));
}

// ExtractBlock returns the offset just after the begin marker's closer. It sets body to the text
// up to the next end_block marker of the same name; without such a pair it returns kNone and
// leaves body empty.
TEST(ExtractBlockTest, Bodies) {
  struct Case {
    Text input;
    Text name;
    // In the first case the body starts at 23: one byte of x, then a 22-byte begin marker.
    Position start;
    Text body;
  } cases[] = {
      {"x<!--begin_block nav-->NEW<!--end_block nav-->y", "nav", 23, "NEW"},
      {"<!--begin_block nav--><!--end_block nav-->", "nav", 22, ""},
      {"<!-- begin_block  nav  -->\r\nA\0B\r\n<!-- end_block nav -->"s, "nav",
       26, "\r\nA\0B\r\n"s},
      // The first block of the name wins.
      {"<!--begin_block ab-->1<!--end_block ab--><!--begin_block ab-->2"
       "<!--end_block ab-->",
       "ab", 21, "1"},
      // End markers of other names belong to the body.
      {"<!--begin_block ab-->X<!--end_block cd-->Y<!--end_block ab-->", "ab",
       21, "X<!--end_block cd-->Y"},
      {"<!--begin_block ab-->X", "ab", kNone, ""},
      {"<!--begin_block ab-->X<!--end_block ab-->", "AB", kNone, ""},
      {"<!--end_block ab--><!--begin_block ab-->X", "ab", kNone, ""},
      // With no name, an end marker inside the begin comment is too early.
      {"<!--begin_block nav <!--end_block nav-->", "", kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // A non-empty start value, so that a body cleared on failure shows.
    Text body = "stale";
    EXPECT_EQ(c.start, ExtractBlock(c.input, c.name, body));
    EXPECT_EQ(c.body, body);
  }
}

}  // namespace
