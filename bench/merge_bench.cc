// The merge on the shapes that made a literal merge slow, each at 1x and 4x
// its size so that linear growth shows. Throughput counts the target and
// the result.
#include <benchmark/benchmark.h>

#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "blocks/blocks.h"
#include "blocks/merge_check.h"

namespace {

Text Block(const Text& name, const Text& body) {
  return "<!--begin_block " + name + "-->" + body + "<!--end_block " + name +
         "-->\n";
}
Text Region(const Text& name, const Text& body) {
  return "<!--include_block " + name + "-->" + body + "<!--end_block " + name +
         "-->";
}

// Ordinary page text: tags, attributes, words.
Text Filler(size_t bytes) {
  static const char kLine[] =
      "<p class=\"text\">Lorem ipsum dolor sit amet, <a href=\"/x.html\">"
      "consectetur</a> adipiscing elit.</p>\n";
  Text t;
  while (t.size() < bytes) t += kLine;
  t.resize(bytes);
  return t;
}

struct Shape {
  Text input;
  Text target;
};

void Measure(benchmark::State& state, const Shape& shape) {
  size_t bytes = 0;
  for (auto _ : state) {
    Text merged = MergeBlocks(shape.input, shape.target);
    bytes = merged.size();
    benchmark::DoNotOptimize(merged.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(shape.target.size() + bytes));
  state.counters["target_MB"] = double(shape.target.size()) / 1e6;
}

// About 10 KB with 3 regions.
void BM_TypicalPage(benchmark::State& state) {
  int scale = int(state.range(0));
  Shape s;
  s.input = Block("header", Filler(600)) + Block("nav", Filler(400)) +
            Block("footer", Filler(300));
  for (int k = 0; k < scale; ++k)
    s.target += Region("header", "old") + Filler(4000) + Region("nav", "") +
                Filler(5000) + Region("footer", "old footer");
  Measure(state, s);
}

// 10 MB with 10,000 regions.
void BM_ManyRegions(benchmark::State& state) {
  int scale = int(state.range(0));
  Shape s;
  s.input = Block("nav", Filler(200)) + Block("aside", Filler(300));
  for (int k = 0; k < 10000 * scale; ++k)
    s.target += Filler(1000) + Region(k % 2 ? "nav" : "aside", "stale text");
  Measure(state, s);
}

// 10 MB with 200,000 comments and no markers.
void BM_CommentsNoMarkers(benchmark::State& state) {
  int scale = int(state.range(0));
  Shape s;
  s.input = Block("nav", Filler(200));
  for (int k = 0; k < 200000 * scale; ++k)
    s.target += "<!-- a comment, not a marker -->" + Filler(18);
  Measure(state, s);
}

// An input of 10,000 blocks, each filling one region.
void BM_ManyBlocks(benchmark::State& state) {
  int scale = int(state.range(0));
  Shape s;
  for (int k = 0; k < 10000 * scale; ++k) {
    Text name = "block" + std::to_string(k);
    s.input += Block(name, Filler(200));
    s.target += Region(name, "") + Filler(100);
  }
  Measure(state, s);
}

// A page whose one region holds a block that includes blocks that include
// blocks, three levels deep, each used several times.
void BM_NestedThreeLevels(benchmark::State& state) {
  int scale = int(state.range(0));
  Shape s;
  Text l1, l2;
  for (int k = 0; k < 10 * scale; ++k) l1 += Region("l2", "") + Filler(200);
  for (int k = 0; k < 10; ++k) l2 += Region("l3", "") + Filler(200);
  s.input = Block("l1", l1) + Block("l2", l2) + Block("l3", Filler(2000));
  s.target = Filler(2000) + Region("l1", "") + Filler(2000);
  Measure(state, s);
}

// A chain of blocks each including the next, 10,000 deep: the page
// includes b0, b0 includes b1, and so on down to a leaf.
void BM_NestedChain(benchmark::State& state) {
  int depth = 10000 * int(state.range(0));
  Shape s;
  for (int k = 0; k < depth; ++k)
    s.input += Block("b" + std::to_string(k),
                     Filler(40) + Region("b" + std::to_string(k + 1), ""));
  s.input += Block("b" + std::to_string(depth), Filler(40));
  s.target = Filler(2000) + Region("b0", "old") + Filler(2000);
  Measure(state, s);
}

// Many includes of one leaf at the bottom of a deep chain: 2,000 of each.
void BM_LeavesUnderAChain(benchmark::State& state) {
  int n = 2000 * int(state.range(0));
  Shape s;
  for (int k = 0; k < n; ++k)
    s.input += Block("c" + std::to_string(k),
                     Filler(40) + Region("c" + std::to_string(k + 1), ""));
  Text leaves;
  for (int k = 0; k < n; ++k) leaves += Region("leaf", "") + Filler(40);
  s.input += Block("c" + std::to_string(n), leaves) + Block("leaf", "<b>x</b>");
  s.target = Filler(2000) + Region("c0", "old") + Filler(2000);
  Measure(state, s);
}

// The warnings' look at a page: one region, then 100,000 comments that hold
// no marker (a literal search for each comment's keyword from its opener
// to the end of the page made this quadratic).
void BM_WarningsManyComments(benchmark::State& state) {
  Text page = Region("nav", "old");
  for (int k = 0; k < 100000 * int(state.range(0)); ++k) page += "<!-- c -->";
  for (auto _ : state) benchmark::DoNotOptimize(PageNotes(page, nullptr));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}

// The check of a merge's result alone (CheckMerge), on the 10 MB page of
// 10,000 regions and its merge: both texts swept once and compared.
void BM_CheckManyRegions(benchmark::State& state) {
  int scale = int(state.range(0));
  Shape s;
  s.input = Block("nav", Filler(200)) + Block("aside", Filler(300));
  for (int k = 0; k < 10000 * scale; ++k)
    s.target += Filler(1000) + Region(k % 2 ? "nav" : "aside", "stale text");
  const Text merged = MergeBlocks(s.input, s.target);
  for (auto _ : state) benchmark::DoNotOptimize(CheckMerge(s.target, merged));
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(s.target.size() + merged.size()));
}

// The attack's shape at scale: 10,000 regions whose block opens an include
// without its end, so that the first one would swallow the rest of the
// page; the merge is refused by its check.
void BM_RefusedSwallow(benchmark::State& state) {
  int scale = int(state.range(0));
  Shape s;
  s.input = Block("header", "<header><!--include_block nav--></header>") +
            Block("nav", Filler(200));
  for (int k = 0; k < 10000 * scale; ++k)
    s.target += Region("header", "") + Filler(1000) + Region("nav", "old");
  Measure(state, s);
}

BENCHMARK(BM_TypicalPage)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManyRegions)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommentsNoMarkers)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyBlocks)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedThreeLevels)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedChain)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeavesUnderAChain)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarningsManyComments)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckManyRegions)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusedSwallow)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Keep freed memory for reuse, as a run over many pages does, instead of
  // handing large blocks back to the system after every iteration: on some
  // virtual machines the first touch of fresh pages costs more than the
  // merge itself, and it would be measured only for shapes past glibc's
  // 32 MiB reuse threshold.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
