// The tool's merge against the literal reference, on many generated inputs
// and targets: markers with odd spacing, glued keywords, missing ends,
// nesting, cycles, zero bytes. Seeded, so every run sees the same cases.
#include <random>

#include <gtest/gtest.h>

#include "app/unified_diff.h"
#include "apply_patch.h"
#include "blocks/blocks.h"
#include "blocks/changes.h"
#include "reference_merge.h"

namespace {

class Generator {
 public:
  // With `many_names`, blocks and regions draw from about 50 names, so that
  // inputs hold long chains of blocks and the name table grows; otherwise
  // from a few, so that names meet often.
  // With `loose_ends`, block bodies often open an include and do not close
  // it, and targets hold loose end markers: the shapes where a merge as
  // defined takes page text into a region, which the check refuses.
  explicit Generator(uint32_t seed, bool many_names = false,
                     bool loose_ends = false)
      : rng_(seed), many_names_(many_names), loose_ends_(loose_ends) {}

  int Below(int n) { return static_cast<int>(rng_() % uint32_t(n)); }

  // Mostly names that blocks share, sometimes ones that only look alike.
  Text Name() {
    static const char* const kNames[] = {"ab",   "cd",  "nav", "ef", "x",
                                         "ab\t", "a b", "ab ", "AB"};
    if (many_names_ && Below(4) != 0)
      return "n" + std::to_string(Below(50));
    return kNames[Below(4) ? Below(3) : Below(9)];
  }

  Text Spaces() { return Text(Below(3) == 0 ? Below(3) : 0, ' '); }

  // A marker, usually well formed, sometimes bent.
  Text Marker(const char* keyword) {
    Text m = "<!--" + Spaces();
    switch (Below(12)) {
      case 0:
        m += "x";
        break;  // text before the keyword
      case 1:   // more openers in one comment
        for (int k = Below(3); k >= 0; --k) m += "<!--";
        break;
      case 2:
        m = "<!-->";
        break;  // a closer sharing the dashes
      default:
        break;
    }
    m += keyword;
    m += Below(8) == 0 ? "" : " ";  // keyword glued to the name
    m += Spaces() + Name() + Spaces();
    if (Below(10) == 0)
      m += Below(2) ? " end_block " + Name() : " include_block " + Name();
    if (Below(15) != 0)
      m += "-->";  // sometimes no closer
    return m;
  }

  Text Noise() {
    static const char* const kNoise[] = {"x",
                                         "<p>",
                                         "\0",
                                         "\r\n",
                                         "-",
                                         "--",
                                         "<",
                                         "<!",
                                         "<!-",
                                         "-->",
                                         "<!--",
                                         "<!-- c -->",
                                         "include_block",
                                         "end_block",
                                         "begin_block",
                                         " ",
                                         "\xff"};
    const char* n = kNoise[Below(17)];
    return n[0] == '\0' ? Text(1, '\0') : Text(n);
  }

  // Text with include regions, loose markers and noise.
  Text Body(int depth) {
    Text t;
    int parts = Below(6);
    for (int k = 0; k < parts; ++k) {
      switch (Below(6)) {
        case 0:
        case 1: {
          Text name = Name();
          t += "<!--include_block " + name + "-->";
          if (depth > 0 && Below(2))
            t += Body(depth - 1);
          if (Below(6) != 0)
            t += "<!--end_block " + name + "-->";
          break;
        }
        case 2:
          t += Marker(Below(2) ? "include_block" : "end_block");
          break;
        default:
          t += loose_ends_ && Below(2) ? "<!--end_block " + LooseName() + "-->"
                                       : Noise();
          break;
      }
    }
    return t;
  }

  // Mostly a block of no includes, which closes no cycle.
  Text LooseName() { return Below(3) ? "zz" : Name(); }

  Text Input() {
    Text t;
    if (loose_ends_)
      t += "<!--begin_block zz-->Z<!--end_block zz-->";
    int blocks = many_names_ ? Below(40) : Below(6);
    for (int k = 0; k < blocks; ++k) {
      Text name = Name();
      t += Below(4) ? "<!--begin_block " + name + "-->" : Marker("begin_block");
      t += Body(1);
      if (loose_ends_ && Below(4) != 0)
        t += "<!--include_block " + LooseName() + "-->";
      if (Below(8) != 0)
        t += Below(4) ? "<!--end_block " + name + "-->" : Marker("end_block");
      if (Below(3) == 0)
        t += Noise();
    }
    return t;
  }

 private:
  std::mt19937 rng_;
  bool many_names_;
  bool loose_ends_;
};

// Merges `cases` generated pairs both ways; returns how many failed with an
// error and how many changed the target.
void Compare(bool many_names, uint32_t cases, int* errors, int* changed,
             int* unclosed = nullptr, int* end_lost = nullptr,
             int* text_changed = nullptr, bool loose_ends = false) {
  const size_t kLimits[] = {kMaxTextSize, 4000, 300};
  for (uint32_t seed = 1; seed <= cases; ++seed) {
    Generator gen(seed, many_names, loose_ends);
    Text input = gen.Input();
    Text target = gen.Body(3);
    size_t limit = kLimits[gen.Below(3)];
    MergeError want_error, got_error;
    Text want = ReferenceMergeBlocks(input, target, &want_error, limit);
    Text got = MergeBlocks(input, target, &got_error, limit);
    ASSERT_EQ(want, got) << "seed " << seed << "\ninput: " << input
                         << "\ntarget: " << target;
    ASSERT_EQ(want_error.kind, got_error.kind) << "seed " << seed;
    ASSERT_EQ(want_error.name, got_error.name) << "seed " << seed;
    ASSERT_EQ(want_error.at, got_error.at) << "seed " << seed;
    // Asked whether it changes anything, the merge says so exactly when
    // its result is the target, and then builds no text.
    bool unchanged = false;
    MergeError told_error;
    Text told =
        MergeBlocks(input, target, &told_error, limit, nullptr, &unchanged);
    bool same = want_error.kind == MergeError::kNoError && want == target;
    ASSERT_EQ(same, unchanged) << "seed " << seed;
    ASSERT_EQ(same ? Text() : want, told) << "seed " << seed;
    ASSERT_EQ(want_error.kind, told_error.kind) << "seed " << seed;
    *errors += want_error.kind != MergeError::kNoError;
    if (unclosed)
      *unclosed += want_error.kind == MergeError::kUnclosedInclude;
    if (end_lost)
      *end_lost += want_error.kind == MergeError::kEndLost;
    if (text_changed)
      *text_changed += want_error.kind == MergeError::kTextChanged;
    *changed += want != target;
  }
}

TEST(DifferentialTest, MergeAgreesWithReference) {
  int errors = 0, changed = 0, unclosed = 0, end_lost = 0, text_changed = 0;
  Compare(false, 50000, &errors, &changed, &unclosed, &end_lost, &text_changed);
  // The generator must reach the interesting paths, or the test proves
  // little.
  EXPECT_GT(errors, 1000);
  EXPECT_GT(changed, 5000);
  EXPECT_GT(unclosed, 500);
  EXPECT_GT(end_lost + text_changed, 100);
}

TEST(DifferentialTest, MergeAgreesWithReferenceWhereBodiesLeaveIncludesOpen) {
  int errors = 0, changed = 0, unclosed = 0, end_lost = 0, text_changed = 0;
  Compare(false, 50000, &errors, &changed, &unclosed, &end_lost, &text_changed,
          true);
  EXPECT_GT(changed, 5000);
  EXPECT_GT(end_lost, 300);
  EXPECT_GT(text_changed, 150);
}

TEST(DifferentialTest, MergeAgreesWithReferenceOnManyNames) {
  int errors = 0, changed = 0;
  Compare(true, 20000, &errors, &changed);
  EXPECT_GT(errors, 500);
  EXPECT_GT(changed, 2000);
}

TEST(DifferentialTest, MergeIsStableWhereBlocksHoldFlatRegions) {
  // The fuzzer's find: in block cd, the region ef swallows the include
  // marker of ab and leaves its end marker behind, which a second merge
  // would take for the end of the page's own region ab. Every region in
  // each block does end inside it, yet the merge would not be stable: its
  // result puts text of the region ab after the end marker that now closes
  // it, and the check on the result refuses it.
  const Text swallowing =
      "<!--begin_block ab--><!--include_block cd--><!--end_block cd-->"
      "<!--end_block ab-->"
      "<!--begin_block cd--><!--include_block ef--><!--include_block ab-->"
      "<!--end_block ef--><!--end_block ab--><!--end_block cd-->"
      "<!--begin_block ef-->E<!--end_block ef-->";
  const Text page = "<!--include_block ab--><!--end_block ab-->tail";
  MergeError error;
  EXPECT_EQ("", MergeBlocks(swallowing, page, &error));
  EXPECT_EQ(MergeError::kTextChanged, error.kind);
  EXPECT_EQ("ab", error.name);
  EXPECT_FALSE(BlocksHoldFlatRegions(swallowing));
  // Where every block holds flat regions, a second merge changes nothing.
  int stable = 0;
  for (uint32_t seed = 1; seed <= 50000; ++seed) {
    Generator gen(seed);
    Text input = gen.Input();
    Text target = gen.Body(3);
    MergeError error;
    Text merged = MergeBlocks(input, target, &error);
    if (error.kind != MergeError::kNoError || !BlocksHoldFlatRegions(input))
      continue;
    ASSERT_EQ(merged, MergeBlocks(input, merged))
        << "seed " << seed << "\ninput: " << input << "\ntarget: " << target;
    stable += merged != target;
  }
  EXPECT_GT(stable, 1000);
}

// `text` with line feeds strewn in it: after many a '>', and now and then
// anywhere, inside markers too.
Text WithLines(Generator& gen, const Text& text) {
  Text out;
  for (char ch : text) {
    out += ch;
    if (gen.Below(ch == '>' ? 2 : 40) == 0)
      out += '\n';
  }
  return out;
}

TEST(DifferentialTest, ThePatchOfEveryMergeRebuildsItFromThePage) {
  int changed = 0;
  for (uint32_t seed = 1; seed <= 30000; ++seed) {
    Generator gen(seed);
    Text input = WithLines(gen, gen.Input());
    Text target = gen.Below(4) ? WithLines(gen, gen.Body(3)) : gen.Body(3);
    MergeError error;
    std::vector<KeptRun> kept;
    Text merged = MergeBlocks(input, target, &error, kMaxTextSize, &kept);
    if (error.kind != MergeError::kNoError)
      continue;
    std::vector<Change> changes = Changes(target, merged, kept);
    Text patch = UnifiedDiff("p.html", target, merged, changes);
    Text why;
    ASSERT_EQ(merged, ApplyPatch(target, patch, &why))
        << "seed " << seed << ": " << why << "\ninput: " << input
        << "\ntarget: " << target << "\npatch:\n"
        << patch;
    ASSERT_EQ(merged == target, patch.empty()) << "seed " << seed;
    ASSERT_EQ(changes.empty(), StaleRegions(target, changes).empty());
    changed += merged != target;
  }
  EXPECT_GT(changed, 1000);
}

// A note as one line, to compare and to show.
Text Line(const MarkerNote& n) {
  return std::to_string(int(n.kind)) + " " + std::to_string(n.at) + " " +
         n.keyword + " " + n.name;
}

std::vector<Text> Lines(const std::vector<MarkerNote>& notes) {
  std::vector<Text> lines;
  for (const MarkerNote& n : notes) lines.push_back(Line(n));
  return lines;
}

TEST(DifferentialTest, NotesAgreeWithReference) {
  int unended = 0, missing = 0, one_letter = 0;
  // Blocks the input has, and not; the generator's names are two letters,
  // with some of one.
  BlockNames names = {"ab", "cd"};
  for (uint32_t seed = 1; seed <= 50000; ++seed) {
    Generator gen(seed);
    Text target = gen.Body(3);
    if (seed % 7 == 0)
      target = "<!--x include_block a-->" + target + "<!--end_block b -->";
    std::vector<MarkerNote> want = ReferencePageNotes(target, &names);
    ASSERT_EQ(Lines(want), Lines(PageNotes(target, &names)))
        << "seed " << seed << "\ntarget: " << target;
    for (const MarkerNote& n : want) {
      unended += n.kind == MarkerNote::kUnended;
      missing += n.kind == MarkerNote::kMissing;
      one_letter += n.kind == MarkerNote::kOneLetter;
    }
  }
  EXPECT_GT(unended, 5000);
  EXPECT_GT(missing, 5000);
  EXPECT_GT(one_letter, 5000);
}

}  // namespace
