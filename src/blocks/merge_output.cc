// The merger's output and its working text: what lies behind the scan
// goes to the result (or, while the result is still the target's own text,
// is only counted), and the scan moves through the buffer in front of the
// target's unchanged tail. See merge.cc for the design.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "blocks/blocks.h"
#include "blocks/merger.h"

namespace merging {

// Appends text[from, end) to `to`; both lie at or after base_.
void Merger::Append(Text& to, size_t from, size_t end) const {
  size_t k = from - base_;
  if (k < Buffered()) {
    size_t n = std::min(end - from, Buffered() - k);
    to.append(buf_.get() + front_ + k, n);
    from += n;
  }
  if (from < end)
    to.append(target_.data() + tpos_ + (from - base_ - Buffered()), end - from);
}

// Builds the output so far, the target's first base_ bytes, with room
// for the target and, as a guess at what regions add, an eighth more or
// the whole input, whichever is larger; never more than a text may hold.
void Merger::Build() {
  uint64_t n = target_.size();
  uint64_t guess = n + std::max<uint64_t>(n / 8, input_size_);
  try {
    out_.reserve(size_t(std::min<uint64_t>(guess, limit_)));
  } catch (const std::bad_alloc&) {
    // Only a guess: where memory is short (a 32-bit process holding
    // large texts), the output grows as it goes instead.
  }
  out_.assign(target_.data(), base_);
  same_ = false;
}

// Appends `n` bytes to the output, which lies before base_. While the
// output is the target's own start, bytes the target holds at the same
// place are only counted: those read from that very place need no look.
void Merger::Emit(const char* bytes, size_t n) {
  if (same_) {
    size_t at = base_;
    if (bytes == target_.data() + at ||
        (target_.size() - std::min(at, target_.size()) >= n &&
         std::memcmp(bytes, target_.data() + at, n) == 0))
      return;
    Build();
  }
  out_.append(bytes, n);
}

// Outputs text[base_, end), and forgets it; the bytes taken from the
// target's unread tail are noted in kept_, when given.
void Merger::Output(size_t end) {
  // (text[base_...] is the buffer, then the target from tpos_.)
  size_t from = base_;
  size_t n = std::min(end - from, Buffered());
  if (n > 0) {
    Emit(buf_.get() + front_, n);
    front_ += n;
    base_ += n;
    from += n;
  }
  if (from < end) {
    size_t t = tpos_;
    size_t size = end - from;
    if (kept_ && !kept_->empty() &&
        kept_->back().target + kept_->back().size == t &&
        kept_->back().result + kept_->back().size == base_)
      kept_->back().size += size;
    else if (kept_)
      kept_->push_back({t, base_, size});
    Emit(target_.data() + t, size);
    tpos_ += size;
    base_ += size;
  }
}

// Moves the text before `pos` to the output and forgets what lay there.
// The run on top of the stack then holds `pos`.
void Merger::Advance(size_t pos) {
  Output(pos);
  FromEnd here = Place(pos);
  while (!ends_.empty() && ends_.back().at.Before(here)) PopEnd();
  while (runs_.size() > 1 && runs_[runs_.size() - 2].at.AtOrBefore(here))
    runs_.pop_back();
}

// Makes `expansion` the current one, keeping the counts of open_ for the
// path from the root to it: up from the current one to where the two paths
// meet, then down.
void Merger::MoveTo(uint32_t expansion) {
  uint32_t up = current_, down = expansion;
  path_.clear();
  while (expansions_[up].depth > expansions_[down].depth) {
    --open_[expansions_[up].name];
    up = expansions_[up].parent;
  }
  while (expansions_[down].depth > expansions_[up].depth) {
    path_.push_back(down);
    down = expansions_[down].parent;
  }
  while (up != down) {
    --open_[expansions_[up].name];
    up = expansions_[up].parent;
    path_.push_back(down);
    down = expansions_[down].parent;
  }
  for (auto e = path_.rbegin(); e != path_.rend(); ++e)
    ++open_[expansions_[*e].name];
  current_ = expansion;
}

// Puts `n` bytes in front of the buffered text, growing the buffer (to
// twice what it must hold, within the size limit) when there is no room.
void Merger::Prepend(const char* bytes, size_t n) {
  if (front_ < n) {
    size_t held = Buffered();
    size_t need = held + n;
    size_t size = need + std::min(need, limit_) + 256;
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

}  // namespace merging
