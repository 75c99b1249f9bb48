// The check of a merged page, on pairs of texts made by hand, and through
// the merge on the inputs that make such pairs.
#include "blocks/merge_check.h"

#include <gtest/gtest.h>

#include "blocks/blocks.h"
#include "reference_merge.h"
#include "markup.h"

namespace {

// The three outcomes the tables expect; kSound is the no-error kind, for which CheckMerge returns
// true and at stays kNone.
const MergeError::Kind kSound = MergeError::kNoError;
const MergeError::Kind kEndLost = MergeError::kEndLost;
const MergeError::Kind kChanged = MergeError::kTextChanged;

// The page of the attack that found the fault, and what the merge as
// defined makes of it: the nav include that arrives in the header's body
// runs to the page's own nav end marker.
const Text kPage =
    "<!--include_block header--><!--end_block header-->\n"
    "<p>IMPORTANT ARTICLE</p>\n<!--include_block nav--><!--end_block nav-->\n";
// Compared with kPage, this text has lost the header's end marker and the article paragraph.
// CheckMerge names header, whose include marker is at offset 0 of kPage.
const Text kSwallowed =
    "<!--include_block header-->\n<header><!--include_block nav-->"
    "<nav>Home</nav><!--end_block nav-->\n";

// CheckMerge compares a page before a merge with the page after it and accepts changes only inside
// region bodies. When it refuses, error names a region and gives an offset in old_text. With no
// markers at all, the offset is that of the first differing byte, as "abc" against "abd" gives 2.
TEST(CheckMergeTest, Cases) {
  struct Case {
    const char* what;
    Text old_text;
    Text new_text;
    MergeError::Kind kind;
    // The refused region; empty when the page has no markers.
    Text name;
    // Offset in old_text of the named region's include marker. It is 43 where bb loses its end:
    // Region("aa", "") is a 23-byte include marker and a 19-byte end marker, and then comes a line
    // feed.
    Position at;
  } cases[] = {
      {"only a body changes", "a" + Region("aa", "old") + "b",
       "a" + Region("aa", "NEW") + "b", kSound, "", kNone},
      {"a body brings regions of its own", Region("pg", "") + "z",
       Region("pg", "<h1>" + Region("nav", "N") + "</h1>") + "z", kSound, "",
       kNone},
      {"the attack: an include in a body runs to the page's own end marker",
       kPage, kSwallowed, kEndLost, "header", 0},
      {"the same with a region of another name",
       Region("aa", "old") + "<p>x</p><!--end_block bb-->",
       "<!--include_block aa-->A<!--include_block bb-->B<!--end_block bb-->",
       kEndLost, "aa", 0},
      {"the second region loses its end",
       Region("aa", "") + "\n" + Region("bb", "") + "\nrest",
       Region("aa", "A") + "\n<!--include_block bb-->B", kEndLost, "bb", 43},
      {"an end marker of the region arrives in its body",
       Region("aa", "") + "Z",
       "<!--include_block aa-->x<!--end_block aa-->y<!--end_block aa-->Z",
       kChanged, "aa", 0},
      {"an end marker of an outer region arrives in an inner body",
       "<p><!--include_block out-->A" + Region("nav", "") +
           "B<!--end_block out-->",
       "<p><!--include_block out-->A" + Region("nav", "<!--end_block out-->") +
           "B<!--end_block out-->",
       kChanged, "out", 3},
      {"a region of the outer name arrives in an inner body",
       "<!--include_block out-->A" + Region("nav", "") +
           "B<!--end_block out-->",
       "<!--include_block out-->A" + Region("nav", Region("out", "")) +
           "B<!--end_block out-->",
       kChanged, "out", 0},
      {"text after the last region changes", Region("aa", "") + "x",
       Region("aa", "") + "y", kChanged, "aa", 0},
      {"text before the first region changes", "a" + Region("aa", ""),
       "b" + Region("aa", ""), kChanged, "aa", 1},
      {"a region is gone", "<p>" + Region("aa", "x"), "<p>x", kChanged, "aa",
       3},
      {"no markers at all", "abc", "abd", kChanged, "", 2},
      {"the page's own include without an end stays so",
       Region("aa", "o") + "<!--include_block bb-->tail",
       Region("aa", "N") + "<!--include_block bb-->tail", kSound, "", kNone},
      {"text after the page's own include without an end changes",
       Region("aa", "o") + "<!--include_block bb-->tail",
       Region("aa", "N") + "<!--include_block bb-->tall", kChanged, "bb", 43},
      {"a region closed before loses its end where another has none",
       Region("aa", "x") + "<!--include_block bb-->t",
       "<!--include_block aa-->x<!--include_block bb-->t", kEndLost, "aa", 0},
      {"an include without its end inside a body loses nothing",
       Region("hd", "") + "<p>art</p>",
       Region("hd", "<header><!--include_block nav--></header>") + "<p>art</p>",
       kSound, "", kNone},
      {"openers stacked in one comment",
       "<!--<!--include_block nav-->old<!--end_block nav-->x",
       "<!--<!--include_block nav-->NEW<!--end_block nav-->x", kSound, "",
       kNone},
      {"an end marker that is also an include marker",
       "<!--include_block aa-->1<!--include_block bb end_block aa-->2"
       "<!--end_block bb end_block aa-->",
       "<!--include_block aa-->A<!--include_block bb end_block aa-->B"
       "<!--end_block bb end_block aa-->",
       kSound, "", kNone},
      {"an end marker that is also an include marker loses its region's end",
       "<!--include_block aa-->1<!--include_block bb end_block aa-->2"
       "<!--end_block bb end_block aa-->",
       "<!--include_block aa-->A<!--include_block bb end_block aa-->B",
       kEndLost, "bb end_block aa", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeError error, reference;
    // On refusal error is filled; on success the kind stays kNoError and at stays kNone, which the
    // kSound cases check.
    bool sound = CheckMerge(c.old_text, c.new_text, &error);
    EXPECT_EQ(c.kind == kSound, sound);
    EXPECT_EQ(c.kind, error.kind);
    EXPECT_EQ(c.name, error.name);
    EXPECT_EQ(c.at, error.at);
    // The literal check agrees.
    EXPECT_EQ(sound, ReferenceCheckMerge(c.old_text, c.new_text, &reference));
    EXPECT_EQ(error.kind, reference.kind);
    EXPECT_EQ(error.name, reference.name);
    EXPECT_EQ(error.at, reference.at);
  }
}

// MergeBlocks runs the check on its own result. When the check fails, the merge returns empty text
// together with the check's error.
TEST(CheckMergeTest, TheMergeRefusesWhatFailsTheCheck) {
  const Text nav = Block("nav", "<nav>Home</nav>");
  struct Case {
    const char* what;
    Text input;
    // Whether an unended include in a body is refused depends on the target. It is refused only
    // when a matching end marker lies after the include in the target; in the hd case none does,
    // and the merge is sound.
    Text target;
    // kEndLost arises when an include brought in by a body runs on to an end marker already in the
    // target. An example is zz two levels down, reached through the bodies of l1 and l2.
    MergeError::Kind kind;
    Text name;
    // Offsets are in the target: in "two levels down" the l1 region starts after the 3 bytes of
    // "<b>".
    Position at;
    // Empty when refused. In the last case only the first nav region is filled; the page's nav
    // include without an end marker gets no body and stays as it was.
    Text merged;  // when sound
  } cases[] = {
      {"the attack",
       "<!--begin_block header-->\n<header><!--include_block nav--></header>\n"
       "<!--end_block header-->\n" +
           nav + "\n",
       kPage, kEndLost, "header", 0, ""},
      {"an include in a body whose end lies in the target",
       Block("aa", "A<!--include_block bb-->") + Block("bb", "B"),
       Region("aa", "old") + "<!--end_block bb-->", kEndLost, "aa", 0, ""},
      {"two levels down",
       Block("l1", Region("l2", "")) + Block("l2", "<!--include_block zz-->") +
           Block("zz", "Z"),
       "<b>" + Region("l1", "") + "mid<!--end_block zz-->", kEndLost, "l1", 3,
       ""},
      {"an end marker of the region in a nested block's body",
       Block("aa", "x" + Region("bb", "") + "y") +
           Block("bb", "<!--end_block aa-->"),
       Region("aa", "") + "Z", kChanged, "aa", 0, ""},
      {"an end marker of an outer region in an inner block's body",
       Block("nav", "<!--end_block out-->"),
       "<!--include_block out-->A" + Region("nav", "") +
           "B<!--end_block out-->",
       kChanged, "out", 0, ""},
      {"an include without its end in a body, and none in the page",
       Block("hd", "<header><!--include_block nav--></header>") + nav,
       Region("hd", "") + "<p>art</p>", kSound, "", kNone,
       Region("hd", "<header><!--include_block nav--></header>") +
           "<p>art</p>"},
      {"the page's own include without an end", nav,
       Region("nav", "1") + "<!--include_block nav-->tail", kSound, "", kNone,
       Region("nav", "<nav>Home</nav>") + "<!--include_block nav-->tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeError error, reference;
    Text merged = MergeBlocks(c.input, c.target, &error);
    EXPECT_EQ(c.merged, merged);
    EXPECT_EQ(c.kind, error.kind);
    EXPECT_EQ(c.name, error.name);
    EXPECT_EQ(c.at, error.at);
    EXPECT_EQ(merged, ReferenceMergeBlocks(c.input, c.target, &reference));
    EXPECT_EQ(error.kind, reference.kind);
    EXPECT_EQ(error.at, reference.at);
    // Without an error to fill, the result is refused just the same.
    EXPECT_EQ(merged, MergeBlocks(c.input, c.target));
  }
}

}  // namespace
