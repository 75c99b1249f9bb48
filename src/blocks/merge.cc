// The merge in one pass over the target, in time proportional to the input,
// the target and the result.
//
// What it computes is simple to state: scan the target for the next include
// marker from just inside the last one; find the first end marker of its
// name after it; replace the text between them with the input block's body;
// repeat, so that includes inside a body just inserted are expanded in turn.
// Done literally, every search runs to the end of the text and every
// replacement moves the whole tail. Here instead:
//
// - Nothing before the scan position is ever looked at or changed again, so
//   it goes straight to the output. The rest of the working text is a
//   buffer followed by the target's unchanged tail, read where it lies.
//   Replacements happen at the buffer's front: it holds the rest of the
//   include marker's comment, the body, and the end marker's comment, so
//   that every marker opened in it also closes in it. The buffer grows
//   (doubling) only when a body is longer than the room in front.
// - Positions in the rest are kept as distances from the end of the text,
//   which a replacement in front of them does not change.
// - Every include marker and end marker in the rest is known in advance:
//   the target is swept once, and each inserted body is swept when it
//   arrives. A marker's name depends only on the text from its opener on, so
//   a replacement changes no marker behind it, and none in front of it but
//   those of the include marker's own comment, which it does not touch.
//   Markers are kept on stacks with the nearest on top: one of include
//   markers, one of end markers per name.
// - The input's blocks are indexed once, and every name, the input's and the
//   target's, gets a number from one table.
// - A replacement repeated in place (several openers in one include
//   marker's comment) is noticed and not redone.
// - The sweep of the target's own text also looks for a region that holds
//   another include marker of its name (LookForUnclosed), which stops the
//   merge before it starts: merging it would replace page text.
// - The expansion each byte came from is kept as runs on a stack in the
//   same way. Expansions form a tree (each one's parent is the expansion the
//   include marker that made it lay in), and a count per name of the
//   expansions of that name on the path from the root to the expansion at
//   the scan position tells at once whether an include would close a
//   cycle. The scan mostly steps down into a body just inserted or back up
//   to the text after it, so keeping the counts costs little per include.
//
// Map: block_index.h indexes the input's blocks; merger.h holds the
// merger's state, its places counted from the end (FromEnd) and its marker
// stacks; merge_output.cc builds the result and moves the scan through
// the working text; this file sweeps, splices and scans.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "blocks/blocks.h"
#include "blocks/merge_check.h"
#include "blocks/merger.h"
#include "blocks/sweep.h"

namespace merging {

// Pushes the markers whose openers lie in text[from, to) onto the stacks;
// text[size] lies `end_from_end` bytes from the end of the working text.
// They must lie in front of every marker already there.
// With `own`, the text is the target's own, whose regions are also looked
// at for one that holds another include marker of its name.
void Merger::Sweep(const char* text, size_t size, size_t from, size_t to,
                   size_t end_from_end, bool own) {
  std::vector<Include> includes;
  std::vector<End> ends;
  size_t zero = size + end_from_end;  // text[0]'s distance from the end
  sweep::Markers(
      text, size, from, to, kIncludeEnd,
      [&](size_t opener, size_t closer, sweep::Kind kind,
          std::string_view name) {
        uint32_t id = names_.Number(name);
        if (own)
          LookForUnclosed(opener, closer, kind == sweep::Kind::kOpening, id);
        if (kind == sweep::Kind::kOpening)
          includes.push_back({FromEnd(zero - opener),
                              FromEnd(zero - closer - kCloserSize), id});
        else
          ends.push_back(
              {FromEnd(zero - opener), FromEnd(zero - closer), id, kNoEnd});
      });
  if (nearest_end_.size() < names_.Count()) {
    nearest_end_.resize(names_.Count(), kNoEnd);
    open_.resize(names_.Count(), 0);
  }
  includes_.insert(includes_.end(), includes.rbegin(), includes.rend());
  for (auto e = ends.rbegin(); e != ends.rend(); ++e) PushEnd(*e);
}

// One marker of the target's own text, in order. Every include marker
// starts a region, as the scan may meet it (when the block of the region
// around it is missing, the scan goes on inside that region's old body);
// the region runs to the first end marker of its name. An include marker
// of its name that opens after the include marker's comment lies in its old
// body, and the merge would replace it and the text in front of it. (One
// that opens inside that comment, '<!--<!--include_block nav-->', only
// fills the region again.) A region whose block the input lacks keeps its
// body, and loses nothing. The include markers of one name between two of
// its end markers all run to the same end, so only the first one's comment
// matters.
void Merger::LookForUnclosed(size_t opener, size_t closer, bool include,
                             uint32_t name) {
  if (groups_.size() <= name)
    groups_.resize(names_.Count());
  Group& g = groups_[name];
  if (include) {
    if (g.at == kNone)
      g = Group{opener, closer + kCloserSize, false};
    else
      g.holds = g.holds || opener >= g.body;
    return;
  }
  std::string_view body;
  if (g.holds && g.at < unclosed_at_ && blocks_.Find(name, &body)) {
    unclosed_ = name;
    unclosed_at_ = g.at;
  }
  g = Group();
}

void Merger::PushEnd(const End& end) {
  ends_.push_back(end);
  ends_.back().below = nearest_end_[end.name];
  nearest_end_[end.name] = static_cast<uint32_t>(ends_.size() - 1);
}

void Merger::PopEnd() {
  nearest_end_[ends_.back().name] = ends_.back().below;
  ends_.pop_back();
}

// Replaces text[c, end marker) with `body`, made by `expansion`.
// Text[base_, c) is the rest of the include marker's comment, which stays
// in front of the body.
void Merger::Splice(size_t c, const End& end, std::string_view body,
                    uint32_t expansion) {
  size_t e = Pos(end.at);
  FromEnd region = Place(c), region_end = end.at;
  // Markers in the marker's comment move with it; those in the old body go.
  std::vector<Include> includes = TakeAside(includes_, region, region_end,
                                            [this] { includes_.pop_back(); });
  std::vector<End> ends =
      TakeAside(ends_, region, region_end, [this] { PopEnd(); });
  // The text from the end marker on keeps its origin: the run that held
  // the end marker now starts there.
  OriginRun lowest = {region_end, kTargetText};
  std::vector<OriginRun> runs = TakeAside(
      runs_, region, region_end, [this] { runs_.pop_back(); }, &lowest);
  if (runs_.empty() || runs_.back().at != region_end)
    runs_.push_back({region_end, lowest.expansion});

  // Rebuild the buffer as: the comment's tail, the body, then text[e...],
  // with the end marker's comment taken in from the target when it lies
  // there, so that every marker in the body finds its closer here.
  Text tail;
  Append(tail, base_, c);
  if (InBuffer(e)) {
    front_ += e - base_;
  } else {
    size_t te = tpos_ + (e - base_ - Buffered());
    size_t ce = Pos(end.closer) - Pos(end.at) + te + kCloserSize;
    front_ = size_;
    Prepend(target_.data() + te, ce - te);
    tpos_ = ce;
  }
  Prepend(body.data(), body.size());
  Prepend(tail.data(), tail.size());
  size_t body_at = front_ + tail.size();  // the buffer may have moved

  if (!body.empty())
    runs_.push_back({region_end.Moved(body.size()), expansion});
  size_t growth = region_end.count() + body.size() - region.count();
  for (auto r = runs.rbegin(); r != runs.rend(); ++r)
    runs_.push_back({r->at.Moved(growth), r->expansion});
  Sweep(buf_.get(), size_, body_at, body_at + body.size(), Unread());
  for (auto m = ends.rbegin(); m != ends.rend(); ++m)
    PushEnd({m->at.Moved(growth), m->closer.Moved(growth), m->name, kNoEnd});
  for (auto m = includes.rbegin(); m != includes.rend(); ++m)
    includes_.push_back(
        {m->at.Moved(growth), m->closer.Moved(growth), m->name});
}

Text Merger::Merge(MergeError* error, bool* unchanged) {
  // The last replacement, to notice one repeated in place: openers stacked
  // in one comment ('<!--<!--include_block nav-->') each fill the same region
  // with the same body again.
  struct Last {
    size_t c = kNone;
    FromEnd end;  // its end marker
    uint32_t name = 0;
  } last;
  if (unclosed_ != NameTable::kNoName) {
    if (error) {
      error->kind = MergeError::kUnclosedInclude;
      error->name = Text(names_.Name(unclosed_));
      error->at = unclosed_at_;
    }
    return Text();
  }
  while (!includes_.empty()) {
    Include inc = includes_.back();
    includes_.pop_back();
    size_t i = Pos(inc.at);
    size_t c = Pos(inc.closer);
    Advance(i + kResume);
    uint32_t at = runs_.back().expansion;  // the marker's own origin
    uint32_t nearest = nearest_end_[inc.name];
    if (nearest == kNoEnd)
      break;  // no end marker: the merge ends here
    End end = ends_[nearest];
    size_t e = Pos(end.at);
    std::string_view body;
    if (!blocks_.Find(inc.name, &body))
      continue;
    MoveTo(at);
    MergeError failure;
    if (open_[inc.name] > 0)
      failure.kind = MergeError::kCycle;
    else if (uint64_t(TextSize()) - (e - c) + body.size() > limit_)
      failure.kind = MergeError::kTooLarge;
    if (failure.kind != MergeError::kNoError) {
      failure.name = Text(names_.Name(inc.name));
      if (error)
        *error = failure;
      return Text();
    }
    expansions_.push_back({inc.name, at, expansions_[at].depth + 1});
    uint32_t expansion = static_cast<uint32_t>(expansions_.size() - 1);
    if (c == last.c && inc.name == last.name && end.at == last.end) {
      // text[c, e) is the body this same block put there: only its origin
      // changes.
      if (!body.empty()) {
        FromEnd body_start = end.at.Moved(body.size());
        for (auto r = runs_.rbegin(); r != runs_.rend(); ++r)
          if (r->at == body_start) {
            r->expansion = expansion;
            break;
          }
      }
      continue;
    }
    last.c = c;
    last.end = end.at;
    last.name = inc.name;
    Splice(c, end, body, expansion);
  }
  Output(TextSize());
  if (same_ && base_ == target_.size()) {
    if (unchanged) {
      *unchanged = true;
      return Text();
    }
    return target_;
  }
  if (same_)
    Build();
  return std::move(out_);
}

}  // namespace merging

Text MergeBlocks(const Text& InputText, const Text& TargetText,
                 MergeError* Error, size_t Limit, std::vector<KeptRun>* Kept,
                 bool* Unchanged) {
  MergeError own;
  if (!Error)
    Error = &own;
  *Error = MergeError();
  if (Kept)
    Kept->clear();
  bool same = false;
  merging::Merger merger(InputText, TargetText, std::min(Limit, kMaxTextSize),
                         Kept);
  Text merged = merger.Merge(Error, Unchanged ? &same : nullptr);
  if (Unchanged)
    *Unchanged = same;
  // Whatever the scan did, a result that changes the page outside its
  // regions' bodies is not given out (the target itself passes as it is).
  if (Error->kind == MergeError::kNoError && !same &&
      !CheckMerge(TargetText, merged, Error))
    merged = Text();
  if (Error->kind != MergeError::kNoError && Kept)
    Kept->clear();
  return merged;
}
