// Blocks may nest in an input, so sweeping each body on its own could cost
// the square of the input's size. Instead the input is swept once for
// include and end markers, and each include marker learns where the next
// end marker of its name opens (its end). A body [body, end) opens an
// include without closing it when one of its include markers has its end
// at or past `end`. Taking the blocks in order of their end, the include
// markers whose end comes before it drop out for good, and the first one
// left at or after `body` answers; the ones dropped are skipped over with a
// table of where the next one left lies, shortened as it is followed.
#include "blocks/body_notes.h"

#include <algorithm>
#include <cstdint>

#include "blocks/names.h"
#include "blocks/sweep.h"

namespace {

const sweep::Keywords kIncludeEnd = {"include_block", "end_block"};

struct Open {
  size_t at;
  size_t end;  // the opener of the next end marker of its name, or kNone
  std::string_view name;
};

// The first index at or after `k` still in the running.
size_t NextLeft(std::vector<size_t>& next, size_t k) {
  size_t root = k;
  while (next[root] != root) root = next[root];
  while (next[k] != root) {
    size_t up = next[k];
    next[k] = root;
    k = up;
  }
  return root;
}

}  // namespace

void OpenIncludeNotes(const Text& text, std::vector<BlockSpan> blocks,
                      std::vector<MarkerNote>& notes) {
  if (blocks.empty())
    return;
  std::vector<Open> opens;
  NameTable names;
  // Per name, the latest include marker still waiting for an end, each
  // linked to the one before it.
  std::vector<size_t> waiting, before;
  sweep::Markers(
      text.data(), text.size(), 0, text.size(), kIncludeEnd,
      [&](size_t opener, size_t, sweep::Kind kind, std::string_view name) {
        uint32_t id = names.Number(name);
        if (id >= waiting.size())
          waiting.resize(id + 1, kNone);
        if (kind == sweep::Kind::kOpening) {
          opens.push_back({opener, kNone, name});
          before.push_back(waiting[id]);
          waiting[id] = opens.size() - 1;
          return;
        }
        // An include and an end marker of one opener never share a name,
        // so every one waiting opened before this end marker.
        for (size_t k = waiting[id]; k != kNone; k = before[k])
          opens[k].end = opener;
        waiting[id] = kNone;
      });
  if (opens.empty())
    return;
  std::vector<size_t> by_end(opens.size());
  for (size_t k = 0; k < by_end.size(); ++k) by_end[k] = k;
  std::sort(by_end.begin(), by_end.end(),
            [&](size_t a, size_t b) { return opens[a].end < opens[b].end; });
  std::sort(
      blocks.begin(), blocks.end(),
      [](const BlockSpan& a, const BlockSpan& b) { return a.end < b.end; });
  std::vector<size_t> next(opens.size() + 1);
  for (size_t k = 0; k < next.size(); ++k) next[k] = k;
  size_t dropped = 0;
  for (const BlockSpan& b : blocks) {
    for (; dropped < by_end.size() && opens[by_end[dropped]].end < b.end;
         ++dropped)
      next[by_end[dropped]] = by_end[dropped] + 1;
    auto from =
        std::lower_bound(opens.begin(), opens.end(), b.body,
                         [](const Open& o, size_t at) { return o.at < at; });
    size_t k = NextLeft(next, size_t(from - opens.begin()));
    if (k < opens.size() && opens[k].at < b.end)
      notes.push_back({MarkerNote::kOpenInBody, opens[k].at, "include_block",
                       Text(opens[k].name), Text(b.name)});
  }
}
