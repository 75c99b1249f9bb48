// The check works on the text the regions leave: each text is swept once
// for its markers, which gives its regions in order (the rule in
// merge_check.h) as stretches of text kept between their bodies; the two
// texts' stretches are then compared as two streams of bytes, without
// building either. Where the merge went well, New is not swept whole: its
// stretches are compared with Old's as they come and only its bodies are
// swept (AlikeStretchByStretch). Nothing of the merge is used but the marker
// sweep, which is what defines a marker; how the merge scanned, spliced or
// nested does not matter here, so a fault there cannot hide itself from this
// check.
#include "blocks/merge_check.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "blocks/sweep.h"

namespace {

const sweep::Keywords kIncludeEnd = {"include_block", "end_block"};

// A text without the bodies of its regions: the stretches of it that are
// kept, in order, and the include markers that open its regions.
struct Skeleton {
  struct Stretch {
    size_t from, to;  // in the text
    size_t stream;    // where it starts among the kept bytes
  };
  struct Include {
    size_t at;      // the opener, in the text
    size_t stream;  // the same place among the kept bytes
    std::string_view name;
  };
  std::vector<Stretch> kept;
  std::vector<Include> includes;  // the last one unclosed, when `unclosed`
  bool unclosed = false;
  size_t size = 0;  // the kept bytes in all
};

bool SameName(std::string_view a, std::string_view b) {
  return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

// One sweep: an include marker opens a region when none is open; the first
// end marker of its name from inside its opener on closes it; an include
// marker at that end marker's own opener (a comment that is both) opens
// the next one at once.
Skeleton Regions(const Text& text) {
  Skeleton s;
  size_t p = 0;  // the start of the stretch being kept
  bool open = false;
  Skeleton::Include region{};
  // The last include marker met, which may open the next region.
  struct {
    size_t at = kNone, closer = 0;
    std::string_view name;
  } latest;
  size_t body = 0;  // where the open region's body starts
  auto keep = [&](size_t to) {
    s.kept.push_back({p, to, s.size});
    s.size += to - p;
  };
  auto start = [&](size_t opener, size_t closer, std::string_view name) {
    region = {opener, s.size + (opener - p), name};
    body = closer + sweep::kCloserSize;
    open = true;
  };
  sweep::Markers(
      text.data(), text.size(), 0, text.size(), kIncludeEnd,
      [&](size_t opener, size_t closer, sweep::Kind kind,
          std::string_view name) {
        if (kind == sweep::Kind::kOpening) {
          latest.at = opener;
          latest.closer = closer;
          latest.name = name;
          if (!open)
            start(opener, closer, name);
          return;
        }
        if (!open || opener < region.at + 3 || !SameName(name, region.name))
          return;
        // A closed region: its include marker and the text before it are
        // kept, its body is not; the end marker starts the next stretch.
        keep(std::max(body, p));
        s.includes.push_back(region);
        p = std::max(opener, body);
        open = false;
        if (latest.at == opener)
          start(opener, latest.closer, latest.name);
      });
  if (open) {
    s.includes.push_back(region);
    s.unclosed = true;
  }
  keep(text.size());
  return s;
}

// Reads the kept bytes of a text in order, a stretch at a time.
class Stream {
 public:
  Stream(const Text& text, const Skeleton& s) : text_(text), s_(s) {}
  // The kept bytes from here to the end of the current stretch.
  std::string_view Rest() {
    while (k_ < s_.kept.size() && at_ == s_.kept[k_].to) {
      ++k_;
      if (k_ < s_.kept.size())
        at_ = s_.kept[k_].from;
    }
    if (k_ == s_.kept.size())
      return std::string_view();
    return std::string_view(text_.data() + at_, s_.kept[k_].to - at_);
  }
  void Skip(size_t n) { at_ += n; }

 private:
  const Text& text_;
  const Skeleton& s_;
  size_t k_ = 0;
  size_t at_ = 0;
};

// Where the kept bytes of two texts first differ, counted among them; kNone
// when they are alike.
size_t FirstDifference(const Text& a, const Skeleton& sa, const Text& b,
                       const Skeleton& sb) {
  Stream x(a, sa), y(b, sb);
  size_t done = 0;
  for (;;) {
    std::string_view u = x.Rest(), v = y.Rest();
    if (u.empty() || v.empty())
      return u.empty() && v.empty() ? kNone : done;
    size_t n = std::min(u.size(), v.size());
    if (std::memcmp(u.data(), v.data(), n) != 0)
      return done +
             size_t(std::mismatch(u.begin(), u.begin() + n, v.begin()).first -
                    u.begin());
    x.Skip(n);
    y.Skip(n);
    done += n;
  }
}

// The place in the text of the kept byte `stream`; the text's end past the
// last one.
size_t TextPosition(const Skeleton& s, size_t stream) {
  for (const Skeleton::Stretch& k : s.kept)
    if (stream < k.stream + (k.to - k.from))
      return k.from + (stream - k.stream);
  return s.kept.back().to;
}

// The opener of the first end marker named `name` that opens at or after
// `from` in `text`, or kNone.
size_t EndAfter(const Text& text, size_t from, std::string_view name) {
  size_t end = kNone;
  sweep::Markers(
      text.data(), text.size(), from, text.size(), kIncludeEnd,
      [&](size_t opener, size_t, sweep::Kind kind, std::string_view found) {
        if (kind == sweep::Kind::kEnd && SameName(found, name)) {
          end = opener;
          return false;
        }
        return true;
      });
  return end;
}

// The usual case in about one pass over the texts: New's kept bytes are
// compared with Old's stretch by stretch, and only New's bodies are swept,
// for the end marker of each region. A stretch alike in both holds the same
// markers (each one's comment lies wholly inside it), so New's region opens
// where Old's does, with the same name, and its end is the first end marker
// of that name after its include marker's comment. False when New may fail;
// the whole comparison then says why.
bool AlikeStretchByStretch(const Text& Old, const Skeleton& o,
                           const Text& New) {
  size_t at = 0;  // in New
  auto alike = [&](const Skeleton::Stretch& k) {
    size_t n = k.to - k.from;
    return New.size() - at >= n &&
           std::memcmp(New.data() + at, Old.data() + k.from, n) == 0;
  };
  size_t closed = o.includes.size() - (o.unclosed ? 1 : 0);
  for (size_t k = 0; k < closed; ++k) {
    if (!alike(o.kept[k]))
      return false;
    at += o.kept[k].to - o.kept[k].from;
    size_t end = EndAfter(New, at, o.includes[k].name);
    if (end == kNone)
      return false;
    at = end;
  }
  return alike(o.kept.back()) &&
         New.size() - at == o.kept.back().to - o.kept.back().from;
}

}  // namespace

bool CheckMerge(const Text& Old, const Text& New, MergeError* Error) {
  if (Old == New)
    return true;
  Skeleton o = Regions(Old);
  if (AlikeStretchByStretch(Old, o, New))
    return true;
  Skeleton n = Regions(New);
  size_t diff = FirstDifference(Old, o, New, n);
  if (diff == kNone)
    return true;
  MergeError failure;
  const Skeleton::Include* lost = n.unclosed ? &n.includes.back() : nullptr;
  bool also_old =
      o.unclosed && lost && o.includes.back().stream == lost->stream;
  if (lost && !also_old && lost->stream <= diff) {
    failure.kind = MergeError::kEndLost;
    failure.name = Text(lost->name);
    failure.at = TextPosition(o, lost->stream);
  } else {
    failure.kind = MergeError::kTextChanged;
    const Skeleton::Include* last = nullptr;
    for (const Skeleton::Include& i : o.includes)
      if (i.stream <= diff)
        last = &i;
    if (!last && !o.includes.empty())
      last = &o.includes.front();
    if (last) {
      failure.name = Text(last->name);
      failure.at = last->at;
    } else {
      failure.at = TextPosition(o, diff);
    }
  }
  if (Error)
    *Error = failure;
  return false;
}
