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
// - The expansion each byte came from (for finding cycles) is kept as runs
//   on a stack in the same way.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "blocks/blocks.h"
#include "blocks/sweep.h"

namespace {

const std::string_view kBeginEnd[2] = {"begin_block", "end_block"};
const std::string_view kIncludeEnd[2] = {"include_block", "end_block"};

// Gives every distinct name a small number: an open-addressing table of
// views, since a page may hold many thousands of names and a node per name
// costs more than the lookups.
class Names {
 public:
  Names() : slots_(64, kEmpty) {}

  // The number of `name`; a new one when `add`, else kNoName when unknown.
  // A new name is copied unless `stable`, that is, unless its bytes stay
  // where they are for as long as this table lives.
  uint32_t Id(std::string_view name, bool stable, bool add = true) {
    // A region's end marker names what its include marker named, and a
    // block's end what its begin named: the last name comes again often.
    if (last_ < names_.size() && names_[last_] == name)
      return last_;
    uint32_t id = Lookup(name, stable, add);
    if (id != kNoName)
      last_ = id;
    return id;
  }
  std::string_view Name(uint32_t id) const { return names_[id]; }
  size_t Count() const { return names_.size(); }

  static constexpr uint32_t kNoName = 0xFFFFFFFE;

 private:
  static constexpr uint64_t kEmpty = 0;

  uint32_t Lookup(std::string_view name, bool stable, bool add) {
    size_t hash = std::hash<std::string_view>()(name);
    // High bits of the mixed hash (never 0), also where size_t is 32 bits.
    uint32_t check =
        static_cast<uint32_t>((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> 32) |
        1;
    size_t mask = slots_.size() - 1;
    for (size_t k = hash & mask;; k = (k + 1) & mask) {
      // The hash's high bits beside each number spare comparing the bytes
      // of names that only share a slot.
      uint64_t slot = slots_[k];
      if (slot == kEmpty)
        return add ? Add(name, stable, k, check) : kNoName;
      uint32_t id = static_cast<uint32_t>(slot);
      if (slot >> 32 == check && names_[id] == name)
        return id;
    }
  }
  uint32_t Add(std::string_view name, bool stable, size_t slot,
               uint32_t check) {
    if (!stable) {
      owned_.emplace_back(name);
      name = owned_.back();
    }
    uint32_t id = static_cast<uint32_t>(names_.size());
    names_.push_back(name);
    slots_[slot] = uint64_t(check) << 32 | id;
    if (2 * names_.size() > slots_.size())
      Rehash();
    return id;
  }

  void Rehash() {
    std::vector<uint64_t> slots(2 * slots_.size(), kEmpty);
    size_t mask = slots.size() - 1;
    for (uint64_t slot : slots_) {
      if (slot == kEmpty)
        continue;
      size_t k = std::hash<std::string_view>()(names_[uint32_t(slot)]) & mask;
      while (slots[k] != kEmpty)
        k = (k + 1) & mask;
      slots[k] = slot;
    }
    slots_.swap(slots);
  }

  std::vector<uint64_t> slots_;  // check << 32 | number, or kEmpty
  uint32_t last_ = kNoName;      // the number last asked for
  std::vector<std::string_view> names_;
  std::deque<Text> owned_;  // copies of names whose bytes would move
};

// The input's blocks by name number, from one sweep of the input.
class BlockIndex {
 public:
  BlockIndex(const Text& input, Names& names) {
    // A block is the first begin marker of a name and the first end marker
    // of that name after it, so one pass in order of position finds them.
    sweep::Markers(
        input.data(), input.size(), 0, input.size(), kBeginEnd,
        [&](size_t opener, size_t closer, int kind, std::string_view name) {
          if (kind == 0) {
            uint32_t id = names.Id(name, true);
            if (id >= blocks_.size())
              blocks_.resize(id + 1);
            if (blocks_[id].body == kNone)
              blocks_[id] = Block{opener, closer + 3, kNone};
            return;
          }
          uint32_t id = names.Id(name, true, false);
          if (id < blocks_.size() && blocks_[id].body != kNone &&
              blocks_[id].end == kNone && opener >= blocks_[id].begin + 3)
            blocks_[id].end = opener;
        });
    data_ = input.data();
  }

  // The body of the block of name number `id`; false when there is none.
  bool Find(uint32_t id, std::string_view* body) const {
    if (id >= blocks_.size())
      return false;
    const Block& b = blocks_[id];
    if (b.end == kNone || b.body > b.end)
      return false;
    *body = std::string_view(data_ + b.body, b.end - b.body);
    return true;
  }

 private:
  struct Block {
    size_t begin = kNone;  // the begin marker's opener
    size_t body = kNone;   // the first byte after its comment
    size_t end = kNone;    // the end marker's opener
  };
  std::vector<Block> blocks_;
  const char* data_ = nullptr;
};

class Merger {
 public:
  Merger(const Text& input, const Text& target, size_t limit)
      : blocks_(input, names_), limit_(limit), target_(target) {
    // Room for the target and, as a guess at what regions add, an eighth
    // more or the whole input, whichever is larger.
    size_t n = target.size();
    out_.reserve(n + std::max(n / 8, input.size()));
    runs_.push_back({n, -1});
    Sweep(target.data(), n, 0, n, 0, target.data());
  }

  Text Merge(MergeError* error);

 private:
  struct Include {
    size_t at;      // distance of the opener from the end of the text
    size_t closer;  // distance of the first byte after its comment
    uint32_t name;
  };
  struct End {
    size_t at;
    uint32_t name;
    uint32_t below;  // the next end marker of the same name, or kNoEnd
  };
  static constexpr uint32_t kNoEnd = 0xFFFFFFFF;
  struct OriginRun {
    size_t start;  // distance from the end; runs to the next run's start
    int expansion;
  };
  struct Expansion {
    uint32_t name;
    int parent;  // -1: the target's own text
  };

  // The working text is out_, then buf_[front_, size_), then
  // target_[tpos_, end). Positions count from the start of the text;
  // distances from its end.
  size_t Buffered() const { return size_ - front_; }
  size_t Unread() const { return target_.size() - tpos_; }
  size_t TextSize() const { return base_ + Buffered() + Unread(); }
  size_t Pos(size_t distance) const { return TextSize() - distance; }
  size_t Distance(size_t pos) const { return TextSize() - pos; }
  bool InBuffer(size_t pos) const { return pos - base_ < Buffered(); }

  void Sweep(const char* text, size_t size, size_t from, size_t to,
             size_t distance_of_end, const char* stable_from);
  void Append(Text& to, size_t from, size_t end) const;
  void Advance(size_t pos);
  int ExpansionAt(size_t pos) const;
  bool InsideOwnExpansion(int at, uint32_t name) const;
  void Splice(size_t c, size_t e, std::string_view body, int expansion);
  void Prepend(const char* bytes, size_t n);
  void PushEnd(size_t at, uint32_t name);
  void PopEnd();

  Names names_;
  BlockIndex blocks_;
  size_t limit_;
  const Text& target_;
  size_t tpos_ = 0;  // the target's bytes from here on are unchanged

  // Inserted bodies and whatever of the target must sit next to them: the
  // rest of the include marker's comment in front, the end marker's comment
  // behind. Every marker that opens here has its closer here too.
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
  size_t front_ = 0;
  size_t base_ = 0;  // position of the first byte not yet output
  Text out_;         // the text before base_, final

  std::vector<Include> includes_;                  // nearest on top
  std::vector<End> ends_;                          // nearest on top
  // Per name: the index in ends_ of its nearest end marker, or kNoEnd.
  // Each end marker links to the next one of its name, so these chains are
  // stacks inside the stack, and popping from ends_ pops from them.
  std::vector<uint32_t> nearest_end_;
  std::vector<OriginRun> runs_;                    // nearest on top
  std::vector<Expansion> expansions_;
};

// Pushes the markers whose openers lie in text[from, to) onto the stacks;
// text[size] lies at `distance_of_end` from the end of the working text.
// They must lie in front of every marker already there. Text[from, to) is a
// copy of `stable_from`, whose bytes stay put.
void Merger::Sweep(const char* text, size_t size, size_t from, size_t to,
                   size_t distance_of_end, const char* stable_from) {
  std::vector<Include> includes;
  std::vector<End> ends;
  size_t d = size + distance_of_end;  // distance of text[0]
  sweep::Markers(text, size, from, to, kIncludeEnd,
                 [&](size_t opener, size_t closer, int kind,
                     std::string_view name) {
                   size_t at = size_t(name.data() - text);
                   uint32_t id =
                       at + name.size() <= to
                           ? names_.Id(std::string_view(
                                           stable_from + (at - from),
                                           name.size()),
                                       true)
                           : names_.Id(name, false);
                   if (kind == 0)
                     includes.push_back({d - opener, d - closer - 3, id});
                   else
                     ends.push_back({d - opener, id, kNoEnd});
                 });
  if (nearest_end_.size() < names_.Count())
    nearest_end_.resize(names_.Count(), kNoEnd);
  includes_.insert(includes_.end(), includes.rbegin(), includes.rend());
  for (auto e = ends.rbegin(); e != ends.rend(); ++e)
    PushEnd(e->at, e->name);
}

void Merger::PushEnd(size_t at, uint32_t name) {
  ends_.push_back({at, name, nearest_end_[name]});
  nearest_end_[name] = static_cast<uint32_t>(ends_.size() - 1);
}

void Merger::PopEnd() {
  nearest_end_[ends_.back().name] = ends_.back().below;
  ends_.pop_back();
}

// Appends text[from, end) to `to`; both lie at or after base_.
void Merger::Append(Text& to, size_t from, size_t end) const {
  size_t in_buffer = Buffered() - (from - base_ < Buffered() ? from - base_
                                                             : Buffered());
  size_t k = from - base_;
  if (k < Buffered()) {
    size_t n = std::min(end - from, in_buffer);
    to.append(buf_.get() + front_ + k, n);
    from += n;
  }
  if (from < end) {
    size_t t = tpos_ + (from - base_ - Buffered());
    to.append(target_.data() + t, end - from);
  }
}

// Moves the text before `pos` to the output and forgets what lay there.
void Merger::Advance(size_t pos) {
  Append(out_, base_, pos);
  size_t n = pos - base_;
  size_t from_buffer = std::min(n, Buffered());
  front_ += from_buffer;
  tpos_ += n - from_buffer;
  base_ = pos;
  size_t d = Distance(pos);
  while (!ends_.empty() && ends_.back().at > d)
    PopEnd();
  while (runs_.size() > 1 && runs_[runs_.size() - 2].start >= d)
    runs_.pop_back();
}

int Merger::ExpansionAt(size_t pos) const {
  // Run starts grow from the bottom of the stack to its top; the run that
  // holds pos is the lowest one that starts at or before it.
  size_t d = Distance(pos);
  auto run = std::lower_bound(
      runs_.begin(), runs_.end(), d,
      [](const OriginRun& r, size_t distance) { return r.start < distance; });
  return run->expansion;
}

bool Merger::InsideOwnExpansion(int at, uint32_t name) const {
  for (; at >= 0; at = expansions_[at].parent)
    if (expansions_[at].name == name)
      return true;
  return false;
}

// Puts `n` bytes in front of the buffered text, growing the buffer (to
// twice what it must hold) when there is no room.
void Merger::Prepend(const char* bytes, size_t n) {
  if (front_ < n) {
    size_t held = Buffered();
    size_t size = 2 * (held + n) + 256;
    std::unique_ptr<char[]> buf(new char[size]);
    if (held > 0)
      std::memcpy(buf.get() + size - held, buf_.get() + front_, held);
    buf_.swap(buf);
    front_ = size - held;
    size_ = size;
  }
  front_ -= n;
  if (n > 0)
    std::memcpy(buf_.get() + front_, bytes, n);
}

// Replaces text[c, e) with `body`, made by `expansion`. Text[base_, c) is the
// rest of the include marker's comment, which stays in front of the body.
void Merger::Splice(size_t c, size_t e, std::string_view body,
                    int expansion) {
  size_t dc = Distance(c), de = Distance(e);
  // Markers in the marker's comment move with it; those in the old body go.
  std::vector<Include> kept_includes;
  while (!includes_.empty() && includes_.back().at > dc) {
    kept_includes.push_back(includes_.back());
    includes_.pop_back();
  }
  while (!includes_.empty() && includes_.back().at > de)
    includes_.pop_back();
  std::vector<End> kept_ends;
  while (!ends_.empty() && ends_.back().at > dc) {
    kept_ends.push_back(ends_.back());
    PopEnd();
  }
  while (!ends_.empty() && ends_.back().at > de)
    PopEnd();
  std::vector<OriginRun> kept_runs;
  int at_e = -1;
  while (!runs_.empty() && runs_.back().start > de) {
    at_e = runs_.back().expansion;
    if (runs_.back().start > dc)
      kept_runs.push_back(runs_.back());
    runs_.pop_back();
  }
  if (runs_.empty() || runs_.back().start != de)
    runs_.push_back({de, at_e});

  // Rebuild the buffer as: the comment's tail, the body, then text[e...],
  // with the end marker's comment taken in from the target when it lies
  // there, so that every marker in the body finds its closer here.
  Text tail;
  Append(tail, base_, c);
  if (InBuffer(e)) {
    front_ += e - base_;
  } else {
    size_t te = tpos_ + (e - base_ - Buffered());
    size_t ce = target_.find("-->", te) + 3;
    front_ = size_;
    Prepend(target_.data() + te, ce - te);
    tpos_ = ce;
  }
  Prepend(body.data(), body.size());
  Prepend(tail.data(), tail.size());
  size_t body_at = front_ + tail.size();  // the buffer may have moved

  if (!body.empty())
    runs_.push_back({de + body.size(), expansion});
  // Text in front of c moves back by what the text grew (unsigned: a
  // shrink wraps round and still adds up).
  size_t shift = de + body.size() - dc;
  for (auto r = kept_runs.rbegin(); r != kept_runs.rend(); ++r)
    runs_.push_back({r->start + shift, r->expansion});
  Sweep(buf_.get(), size_, body_at, body_at + body.size(), Unread(),
        body.data());
  for (auto m = kept_ends.rbegin(); m != kept_ends.rend(); ++m)
    PushEnd(m->at + shift, m->name);
  for (auto m = kept_includes.rbegin(); m != kept_includes.rend(); ++m)
    includes_.push_back({m->at + shift, m->closer + shift, m->name});
}

Text Merger::Merge(MergeError* error) {
  // The last replacement, to notice one repeated in place: openers stacked
  // in one comment ('<!--<!--include_block nav-->') each fill the same region
  // with the same body again.
  struct Last {
    size_t c = kNone;
    size_t end = 0;  // distance of its end marker
    uint32_t name = 0;
  } last;
  while (!includes_.empty()) {
    Include inc = includes_.back();
    includes_.pop_back();
    size_t i = Pos(inc.at);
    size_t c = Pos(inc.closer);
    int at = ExpansionAt(i);
    Advance(i + 3);
    uint32_t nearest = nearest_end_[inc.name];
    if (nearest == kNoEnd)
      break;  // no end marker: the merge ends here
    size_t end = ends_[nearest].at;
    size_t e = Pos(end);
    std::string_view body;
    if (!blocks_.Find(inc.name, &body))
      continue;
    MergeError failure;
    if (InsideOwnExpansion(at, inc.name))
      failure.kind = MergeError::kCycle;
    else if (TextSize() - (e - c) + body.size() > limit_)
      failure.kind = MergeError::kTooLarge;
    if (failure.kind != MergeError::kNoError) {
      failure.name = Text(names_.Name(inc.name));
      if (error)
        *error = failure;
      return Text();
    }
    expansions_.push_back({inc.name, at});
    int expansion = static_cast<int>(expansions_.size()) - 1;
    if (c == last.c && inc.name == last.name && end == last.end) {
      // text[c, e) is the body this same block put there: only its origin
      // changes.
      if (!body.empty()) {
        size_t d = end + body.size();
        for (auto r = runs_.rbegin(); r != runs_.rend(); ++r)
          if (r->start == d) {
            r->expansion = expansion;
            break;
          }
      }
      continue;
    }
    last.c = c;
    last.end = end;
    last.name = inc.name;
    Splice(c, e, body, expansion);
  }
  Append(out_, base_, TextSize());
  return std::move(out_);
}

}  // namespace

Text MergeBlocks(const Text& InputText, const Text& TargetText,
                 MergeError* Error, size_t Limit) {
  if (Error)
    *Error = MergeError();
  Merger merger(InputText, TargetText, Limit);
  return merger.Merge(Error);
}
