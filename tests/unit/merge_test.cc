/*
 * Tests MergeBlocks, which fills the include_block regions of a target text with the bodies of the
 * same-named begin_block blocks in an input text. The table test checks each expected merge, that
 * a second merge over the result changes nothing, and the `unchanged` out-parameter. Later tests
 * cover nesting 200 deep, cycles and size overflow reported through MergeError's kind and name,
 * includes with no end reported with their position, reuse that is not a cycle, the inclusive size
 * limit, and merging texts near what a Text can hold.
 */
#include <new>

#include <gtest/gtest.h>

#include "blocks/blocks.h"
#include "markup.h"

namespace {

using std::string_literals::operator""s;

// One table row: `input` holds the blocks, `target` the regions, and `merged` the expected result;
// `what` goes to SCOPED_TRACE so a failure names its row.
struct MergeCase {
  const char* what;
  Text input;
  Text target;
  Text merged;
};

TEST(MergeBlocksTest, Cases) {
  const Text nav = Block("nav", "NEW");
  // The rows pin down which comments count as markers. A one-character name such as "x" is left
  // alone. A tab after the name keeps the marker from matching. A keyword glued to its name, as in
  // "include_blocknav", still matches and is filled.
  MergeCase cases[] = {
      {"a region takes the block's body",
       "x<!--begin_block nav-->NEW<!--end_block nav-->y",
       "a<!--include_block nav-->old<!--end_block nav-->b",
       "a<!--include_block nav-->NEW<!--end_block nav-->b"},
      {"spaces around keyword and name", nav,
       "<!--   include_block    nav   -->old<!--end_block nav-->",
       "<!--   include_block    nav   -->NEW<!--end_block nav-->"},
      {"text before the keyword", nav,
       "<!-- menu: include_block nav -->old<!-- end_block nav -->",
       "<!-- menu: include_block nav -->NEW<!-- end_block nav -->"},
      {"one-character name is no marker", Block("x", "NEW"), Region("x", "old"),
       Region("x", "old")},
      {"names are case-sensitive", nav, Region("Nav", "old"),
       Region("Nav", "old")},
      {"an empty block empties the region", Block("nav", ""),
       Region("nav", "old"), Region("nav", "")},
      {"an empty region is filled", nav, Region("nav", ""),
       Region("nav", "NEW")},
      {"every region of a name is filled", nav,
       Region("nav", "1") + "mid" + Region("nav", "2"),
       Region("nav", "NEW") + "mid" + Region("nav", "NEW")},
      {"a missing block leaves its region, later ones are filled", nav,
       Region("gone", "old") + Region("nav", "old"),
       Region("gone", "old") + Region("nav", "NEW")},
      {"an include without an end ends the merge", nav,
       Region("nav", "1") + "<!--include_block nav-->tail" +
           "<!--include_block nav-->",
       Region("nav", "NEW") + "<!--include_block nav-->tail" +
           "<!--include_block nav-->"},
      {"end markers of other names belong to the old body", nav,
       Region("nav", "a<!--end_block xy-->b"), Region("nav", "NEW")},
      {"a tab in the name is part of it", nav,
       "<!--include_block nav\t-->old<!--end_block nav-->",
       "<!--include_block nav\t-->old<!--end_block nav-->"},
      {"no comment at all", nav, "plain <p>text</p>", "plain <p>text</p>"},
      {"empty target", nav, "", ""},
      {"empty input", "", Region("nav", "old"), Region("nav", "old")},
      {"a closer sharing the opener's dashes", nav,
       "<!-->include_block nav-->old<!--end_block nav-->",
       "<!-->include_block nav-->old<!--end_block nav-->"},
      {"keyword glued to the name", nav,
       "<!--include_blocknav-->old<!--end_block nav-->",
       "<!--include_blocknav-->NEW<!--end_block nav-->"},
      {"two openers, one marker filled twice", nav,
       "<!--<!--include_block nav-->old<!--end_block nav-->",
       "<!--<!--include_block nav-->NEW<!--end_block nav-->"},
      {"a comment that is also an end marker", Block("xx end_block nav", "X"),
       "<!--include_block xx end_block nav-->old<!--end_block xx end_block "
       "nav-->",
       "<!--include_block xx end_block nav-->X<!--end_block xx end_block "
       "nav-->"},
      {"bytes of any value are kept", Block("nav", "\0\r\n\xff\xfe"s),
       "\xef\xbb\xbf\0a\r\n"s + Region("nav", "old\0"s) + "\0z\x80"s,
       "\xef\xbb\xbf\0a\r\n"s + Region("nav", "\0\r\n\xff\xfe"s) + "\0z\x80"s},
      {"a nested include arrives with its block and is filled",
       Block("page", "<h1>" + Region("nav", "") + "</h1>") + nav,
       Region("page", "old"),
       Region("page", "<h1>" + Region("nav", "NEW") + "</h1>")},
      {"three levels, used in two places",
       Block("l1", "[" + Region("l2", "") + "]") +
           Block("l2", "(" + Region("l3", "") + Region("l3", "") + ")") +
           Block("l3", "leaf"),
       Region("l1", "") + Region("l3", ""),
       Region("l1", "[" +
                        Region("l2", "(" + Region("l3", "leaf") +
                                         Region("l3", "leaf") + ")") +
                        "]") +
           Region("l3", "leaf")},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    MergeError error;
    // Every row here is expected to merge without error, including those whose result equals the
    // target.
    Text merged = MergeBlocks(c.input, c.target, &error);
    EXPECT_EQ(MergeError::kNoError, error.kind);
    EXPECT_EQ(c.merged, merged);
    // Merging is stable: a second run over the result changes nothing.
    EXPECT_EQ(merged, MergeBlocks(c.input, merged));
    // And says so when asked, building no text for it.
    bool unchanged = false;
    // With a null error pointer, the kMaxTextSize limit and a null fifth argument, a merge over an
    // already merged text must set `unchanged` and return empty text rather than a copy.
    EXPECT_EQ("", MergeBlocks(c.input, merged, nullptr, kMaxTextSize, nullptr,
                              &unchanged));
    EXPECT_TRUE(unchanged);
    // Over the original target, `unchanged` is true only where the expected merge equals the
    // target, as in the rows "no comment at all" or "empty target". Only then is the returned text
    // empty.
    Text told = MergeBlocks(c.input, c.target, nullptr, kMaxTextSize, nullptr,
                            &unchanged);
    // Reuses `unchanged` from the previous call; the merge must set it to false where it changes
    // the text, not only leave it as it was.
    EXPECT_EQ(c.merged == c.target, unchanged);
    EXPECT_EQ(unchanged ? Text() : c.merged, told);
  }
}

// Checks that a chain of 200 includes merges fully and reports no error.
TEST(MergeBlocksTest, NestsToAnyDepth) {
  // b0 includes b1, which includes b2, ... down to b199.
  Text input;
  const int depth = 200;
  for (int k = 0; k < depth; ++k) {
    Text name = "b" + std::to_string(k);
    // The last block, b199, has the body "<>" with no include, which ends the chain.
    Text inner = k + 1 < depth ? Region("b" + std::to_string(k + 1), "") : "";
    input += Block(name, "<" + inner + ">");
  }
  Text expected = "";
  // Builds the expectation from the innermost level outward. k=199 gives Region("b199", "<>"),
  // then k=198 wraps it as Region("b198", "<" + that + ">"), and so on down to b0.
  for (int k = depth - 1; k >= 0; --k)
    expected = Region("b" + std::to_string(k), "<" + expected + ">");
  MergeError error;
  EXPECT_EQ(expected, MergeBlocks(input, Region("b0", ""), &error));
  EXPECT_EQ(MergeError::kNoError, error.kind);
}

// Each row expects an empty result, the given kind, and the name of the block at which the merge
// stopped.
TEST(MergeBlocksTest, CyclesAndOverflowStopTheMerge) {
  struct Case {
    const char* what;
    Text input;
    Text target;
    // Passed as MergeBlocks' fourth argument. Rows that test cycles use kMaxTextSize so only the
    // cycle can stop them.
    size_t limit;
    MergeError::Kind kind;
    const char* name;
  } cases[] = {
      {"a block includes itself", Block("aa", "x" + Region("aa", "")),
       Region("aa", ""), kMaxTextSize, MergeError::kCycle, "aa"},
      {"a block includes itself with no end in its body",
       Block("aa", "x<!--include_block aa-->"), Region("aa", "old"),
       kMaxTextSize, MergeError::kCycle, "aa"},
      {"through another block",
       Block("aa", Region("bb", "")) + Block("bb", Region("aa", "")),
       "ok " + Region("bb", ""), kMaxTextSize, MergeError::kCycle, "bb"},
      {"three blocks round",
       Block("aa", Region("bb", "")) + Block("bb", Region("cc", "")) +
           Block("cc", Region("aa", "")),
       Region("aa", ""), kMaxTextSize, MergeError::kCycle, "aa"},
      {"a body past the limit", Block("aa", Text(20, 'x')), Region("aa", "old"),
       40, MergeError::kTooLarge, "aa"},
      {"blocks that multiply past the limit",
       Block("l1", Region("l2", "") + Region("l2", "") + Region("l2", "")) +
           Block("l2", Region("l3", "") + Region("l3", "") + Region("l3", "")) +
           Block("l3", Text(100, 'x')),
       Region("l1", ""), 800, MergeError::kTooLarge, "l3"},
  };
  // In "through another block" the target includes bb, bb includes aa, and aa includes bb again,
  // so the cycle is reported at "bb". In "blocks that multiply", three l2 regions each hold three
  // l3 regions of 100 bytes, 900 bytes in all, which passes the 800 limit at "l3".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeError error;
    EXPECT_EQ("", MergeBlocks(c.input, c.target, &error, c.limit));
    EXPECT_EQ(c.kind, error.kind);
    EXPECT_EQ(c.name, error.name);
  }
}

// A region whose old body holds another include of its own name fails with kUnclosedInclude before
// anything is merged. `at` is where that region's include begins: 6 past "<body>", 24 past the
// 24-byte "<!--include_block top-->", and 42 past the cc region in the third row.
TEST(MergeBlocksTest, ARegionHoldingItsOwnIncludeStopsTheMergeFirst) {
  const Text nav = Block("nav", "NEW");
  const Text article = "<p>IMPORTANT ARTICLE</p>";
  struct Case {
    const char* what;
    Text input;
    Text target;
    Position at;  // kNone: merged as usual
  } cases[] = {
      {"a forgotten end marker", nav,
       "<body><!--include_block nav-->" + article +
           "<!--include_block nav--><!--end_block nav-->",
       6},
      {"inside another region, which the scan enters when its block is "
       "missing",
       nav,
       "<!--include_block top-->" + Region("nav", "x<!--include_block nav-->") +
           "<!--end_block top-->",
       24},
      {"the first of them, before a cycle later on",
       nav + Block("cc", Region("cc", "")),
       Region("cc", "") + "<!--include_block nav-->" + article +
           "<!--include_block nav--><!--end_block nav-->",
       42},
      {"openers stacked in one comment fill the region twice, and lose "
       "nothing",
       nav, "<!--<!--include_block nav-->" + article + "<!--end_block nav-->",
       kNone},
      {"a block the input lacks leaves the region as it is", Block("top", ""),
       "<!--include_block nav-->" + article +
           "<!--include_block nav--><!--end_block nav-->",
       kNone},
      {"an include with no end after it stops the merge there", nav,
       "<!--include_block nav-->" + article + "<!--include_block nav-->",
       kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeError error;
    Text merged = MergeBlocks(c.input, c.target, &error);
    // Rows marked kNone check only that there is no error and that the output is non-empty, not
    // its exact text.
    if (c.at == kNone) {
      EXPECT_EQ(MergeError::kNoError, error.kind);
      EXPECT_NE("", merged);
      continue;
    }
    EXPECT_EQ("", merged);
    EXPECT_EQ(MergeError::kUnclosedInclude, error.kind);
    EXPECT_EQ("nav", error.name);
    EXPECT_EQ(c.at, error.at);
  }
}

TEST(MergeBlocksTest, ReuseIsNotACycle) {
  // A block used twice in one body, and by two bodies, is no cycle; nor is
  // a body that merely mentions its own name outside a marker.
  Text input = Block("aa", Region("cc", "") + Region("cc", "") + "aa") +
               Block("bb", Region("cc", "")) + Block("cc", "C");
  // Both target regions must be filled, aa's with two copies of cc and bb's with one. The plain
  // "aa" in aa's body stays as text.
  Text target = Region("aa", "") + Region("bb", "");
  MergeError error;
  EXPECT_EQ(Region("aa", Region("cc", "C") + Region("cc", "C") + "aa") +
                Region("bb", Region("cc", "C")),
            MergeBlocks(input, target, &error));
  EXPECT_EQ(MergeError::kNoError, error.kind);
}

// The limit is inclusive. The result is the empty region plus the five bytes "12345", so a limit
// of exactly that size passes and one byte less gives kTooLarge.
TEST(MergeBlocksTest, ResultExactlyAtTheLimitIsAccepted) {
  Text target = Region("aa", "");
  Text input = Block("aa", "12345");
  MergeError error;
  EXPECT_EQ(Region("aa", "12345"),
            MergeBlocks(input, target, &error, target.size() + 5));
  EXPECT_EQ(MergeError::kNoError, error.kind);
  // The result is not checked here; only the error kind matters.
  MergeBlocks(input, target, &error, target.size() + 4);
  EXPECT_EQ(MergeError::kTooLarge, error.kind);
}

// The first two checks run on every build. The 600 MB merge below runs only where size_t is 32
// bits.
TEST(MergeBlocksTest, SizeLimitIsWhatATextCanHold) {
  EXPECT_LE(kMaxTextSize, Text().max_size());
  EXPECT_LE(kMaxTextSize, size_t(0x7FFFFFFF));
  if (sizeof(size_t) > 4)
    GTEST_SKIP() << "a text holds 2 GiB and more here; the 32-bit build "
                    "runs the rest of this test";
  // A text holds about 1 GiB here. A page of 600 MB whose region is to get
  // a body of 600 MB cannot be merged: the merge says so, rather than fail
  // on the way (reserving room for the page and the input would ask for
  // more than a text may hold).
  const size_t kBig = 600u << 20;
  // Built in place: a 32-bit process has room for few copies of them, and
  // where it has none (a 32-bit Windows gives a program 2 GB of addresses,
  // or 3 GB, large-address-aware, on a 32-bit kernel) nothing here can be
  // tried.
  Text input, target;
  // Any allocation failure while building the two inputs skips the test instead of failing it.
  try {
    input = "<!--begin_block aa-->";
    input.reserve(kBig + 64);
    input.append(kBig, 'b');
    input += "<!--end_block aa-->";
    target = Region("aa", "old");
    target.reserve(kBig + 64);
    target.append(kBig, 't');
  } catch (const std::bad_alloc&) {
    GTEST_SKIP() << "this process cannot hold two texts of 600 MB";
  }
  // With both held, the merge says the result is too large; or, where the
  // memory left cannot hold its work, it raises std::bad_alloc, which the
  // tool reports as "Error out of memory for PATH". Nothing else: a request
  // past what a text holds (std::length_error) would end the run instead.
  for (size_t limit : {kMaxTextSize, size_t(-1)}) {
    MergeError error;
    // std::bad_alloc from the merge itself is caught and accepted, and the assertions inside the
    // try are then skipped for that limit.
    try {
      EXPECT_EQ("", MergeBlocks(input, target, &error, limit));
      EXPECT_EQ(MergeError::kTooLarge, error.kind);
      EXPECT_EQ("aa", error.name);
    } catch (const std::bad_alloc&) {
    }
  }
}

}  // namespace
