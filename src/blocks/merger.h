// The merger: the state of one merge in one pass (see merge.cc for how it
// works).
#ifndef PLEXA_BLOCKS_MERGER_H_
#define PLEXA_BLOCKS_MERGER_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "blocks/block_index.h"
#include "blocks/blocks.h"
#include "blocks/names.h"

namespace merging {

// A place in the rest of the working text, told by its distance from the
// text's end, which a replacement in front of it does not change.
class FromEnd {
 public:
  FromEnd() = default;
  explicit FromEnd(size_t n) : n_(n) {}
  size_t count() const { return n_; }
  // Whether this place lies before `other` in the text.
  bool Before(FromEnd other) const { return n_ > other.n_; }
  bool AtOrBefore(FromEnd other) const { return n_ >= other.n_; }
  bool operator==(FromEnd other) const { return n_ == other.n_; }
  bool operator!=(FromEnd other) const { return n_ != other.n_; }
  // The same byte after the text behind it grew by `growth` bytes (which
  // wraps round for a shrink, and still adds up).
  FromEnd Moved(size_t growth) const { return FromEnd(n_ + growth); }

 private:
  size_t n_ = 0;
};

// The include markers, end markers and origin runs of the rest of the text
// sit on stacks with the nearest on top. When a region is replaced, those
// in the include marker's comment, in front of the region, are taken aside,
// those in the old body dropped, and the ones taken aside put back moved by
// what the text grew.
template <typename Entry, typename Pop>
std::vector<Entry> TakeAside(std::vector<Entry>& stack, FromEnd region,
                             FromEnd region_end, Pop pop,
                             Entry* lowest = nullptr) {
  std::vector<Entry> aside;
  while (!stack.empty() && stack.back().at.Before(region)) {
    aside.push_back(stack.back());
    if (lowest)
      *lowest = stack.back();
    pop();
  }
  while (!stack.empty() && stack.back().at.Before(region_end)) {
    if (lowest)
      *lowest = stack.back();
    pop();
  }
  return aside;
}

class Merger {
 public:
  Merger(const Text& input, const Text& target, size_t limit,
         std::vector<KeptRun>* kept)
      : blocks_(input, names_),
        limit_(limit),
        target_(target),
        input_size_(input.size()),
        kept_(kept) {
    runs_.push_back({FromEnd(target.size()), kTargetText});
    expansions_.push_back({NameTable::kNoName, kTargetText, 0});
    Sweep(target.data(), target.size(), 0, target.size(), 0, true);
  }

  // The merged text. With `unchanged`, a merge whose result is the target
  // itself sets it and returns an empty text, having built none.
  Text Merge(MergeError* error, bool* unchanged = nullptr);

 private:
  struct Include {
    FromEnd at;      // the opener
    FromEnd closer;  // the first byte after its comment
    uint32_t name;
  };
  struct End {
    FromEnd at;      // the opener
    FromEnd closer;  // the comment's "-->"
    uint32_t name;
    uint32_t below;  // the next end marker of the same name, or kNoEnd
  };
  static constexpr uint32_t kNoEnd = 0xFFFFFFFF;
  // Expansion 0 is the target's own text, the root of the tree.
  static constexpr uint32_t kTargetText = 0;
  struct OriginRun {
    FromEnd at;  // its first byte; it runs to the next run
    uint32_t expansion;
  };
  struct Expansion {
    uint32_t name;
    uint32_t parent;
    uint32_t depth;
  };

  // The working text is out_, then buf_[front_, size_), then
  // target_[tpos_, end). Positions count from the start of the text.
  size_t Buffered() const { return size_ - front_; }
  size_t Unread() const { return target_.size() - tpos_; }
  size_t TextSize() const { return base_ + Buffered() + Unread(); }
  size_t Pos(FromEnd place) const { return TextSize() - place.count(); }
  FromEnd Place(size_t pos) const { return FromEnd(TextSize() - pos); }
  bool InBuffer(size_t pos) const { return pos - base_ < Buffered(); }

  void Sweep(const char* text, size_t size, size_t from, size_t to,
             size_t end_from_end, bool own = false);
  void LookForUnclosed(size_t opener, size_t closer, bool include,
                       uint32_t name);
  void Append(Text& to, size_t from, size_t end) const;
  void Output(size_t end);
  void Emit(const char* bytes, size_t n);
  void Build();
  void Advance(size_t pos);
  void MoveTo(uint32_t expansion);
  void Splice(size_t c, const End& end, std::string_view body,
              uint32_t expansion);
  void Prepend(const char* bytes, size_t n);
  void PushEnd(const End& end);
  void PopEnd();

  NameTable names_;
  BlockIndex blocks_;
  size_t limit_;
  const Text& target_;
  size_t input_size_;
  size_t tpos_ = 0;             // the target's bytes from here on are unchanged
  std::vector<KeptRun>* kept_;  // where the output copies the target, or null

  // Inserted bodies and whatever of the target must sit next to them: the
  // rest of the include marker's comment in front, the end marker's comment
  // behind. Every marker that opens here has its closer here too.
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
  size_t front_ = 0;
  size_t base_ = 0;  // position of the first byte not yet output
  // The text before base_, final: while it is the target's own first
  // base_ bytes (`same_`), it is not built at all, and a merge that
  // changes nothing copies nothing.
  Text out_;
  bool same_ = true;

  std::vector<Include> includes_;  // nearest on top
  std::vector<End> ends_;          // nearest on top
  // Per name: the index in ends_ of its nearest end marker, or kNoEnd.
  // Each end marker links to the next one of its name, so these chains are
  // stacks inside the stack, and popping from ends_ pops from them.
  std::vector<uint32_t> nearest_end_;
  std::vector<OriginRun> runs_;  // nearest on top
  std::vector<Expansion> expansions_;
  // The expansion the scan is in, and per name how many expansions of that
  // name lie on the path from the root to it.
  uint32_t current_ = kTargetText;
  std::vector<uint32_t> open_;
  std::vector<uint32_t> path_;  // scratch for MoveTo

  // Per name, the target's own include markers after its last end marker:
  // where the first opens and its comment ends, and whether a later one
  // opens after that comment. The first region found so stops the merge
  // before it starts.
  struct Group {
    size_t at = kNone;
    size_t body = 0;
    bool holds = false;
  };
  std::vector<Group> groups_;
  uint32_t unclosed_ = NameTable::kNoName;
  size_t unclosed_at_ = kNone;
};

}  // namespace merging

#endif  // PLEXA_BLOCKS_MERGER_H_
