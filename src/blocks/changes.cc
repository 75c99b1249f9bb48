// The merge notes which stretches of the target it copied as they are;
// everything between two of them went through a region's replacement. So
// what changed is known without comparing the texts line by line: only the
// stretches between kept ones are compared, from both ends, which costs no
// more than reading them.
#include "blocks/changes.h"

#include "blocks/block_index.h"
#include "blocks/sweep.h"

std::vector<Change> Changes(const Text& Target, const Text& Result,
                            const std::vector<KeptRun>& Kept) {
  std::vector<Change> changes;
  size_t old_at = 0, new_at = 0;
  auto between = [&](size_t old_end, size_t new_end) {
    Change c = {old_at, old_at, old_end, new_at, new_end};
    while (c.old_at < c.old_end && c.new_at < c.new_end &&
           Target[c.old_at] == Result[c.new_at]) {
      ++c.old_at;
      ++c.new_at;
    }
    while (c.old_at < c.old_end && c.new_at < c.new_end &&
           Target[c.old_end - 1] == Result[c.new_end - 1]) {
      --c.old_end;
      --c.new_end;
    }
    if (c.old_at < c.old_end || c.new_at < c.new_end)
      changes.push_back(c);
  };
  for (const KeptRun& run : Kept) {
    between(run.target, run.result);
    old_at = run.target + run.size;
    new_at = run.result + run.size;
  }
  between(Target.size(), Result.size());
  return changes;
}

std::vector<StaleRegion> StaleRegions(const Text& Target,
                                      const std::vector<Change>& Changes) {
  std::vector<StaleRegion> regions;
  if (Changes.empty())
    return regions;
  // The include markers of the target, swept once, walked beside the
  // changes, which come in order too.
  struct Include {
    size_t at;
    std::string_view name;
  };
  std::vector<Include> includes;
  sweep::Markers(
      Target.data(), Target.size(), 0, Target.size(), merging::kIncludeEnd,
      [&](size_t opener, size_t, sweep::Kind kind, std::string_view name) {
        if (kind == sweep::Kind::kOpening)
          includes.push_back({opener, name});
      });
  if (includes.empty())
    return regions;  // no merge changes a text without include markers
  size_t k = 0;
  for (const Change& change : Changes) {
    while (k + 1 < includes.size() && includes[k + 1].at < change.from) ++k;
    if (regions.empty() || regions.back().at != includes[k].at)
      regions.push_back({includes[k].at, Text(includes[k].name)});
  }
  return regions;
}
