// The check of a merged text done literally: each text's kept bytes built
// as a string with the plain marker searches, then compared whole. Slow,
// but plain enough to check by eye; CheckMerge must agree with it.
#include <algorithm>
#include <vector>

#include "reference_merge.h"

namespace {

struct Kept {
  Text bytes;  // the text without the bodies of its regions
  struct Stretch {
    Position from, to, stream;
  };
  std::vector<Stretch> stretches;
  struct Include {
    Position at, stream;
    Text name;
  };
  std::vector<Include> includes;  // the last one unclosed, when `unclosed`
  bool unclosed = false;

  void Keep(const Text& text, Position from, Position to) {
    stretches.push_back({from, to, bytes.size()});
    bytes += text.substr(from, to - from);
  }
};

Kept Regions(const Text& text) {
  Kept k;
  Position p = 0;
  for (;;) {
    Position i = FindIncludeBlock(text, "", p);
    if (i == kNone)
      break;
    Text name = IncludeBlockName(text, i);
    Position e = FindEndBlock(text, name, i + 3);
    k.includes.push_back({i, k.bytes.size() + (i - p), name});
    if (e == kNone) {
      k.unclosed = true;
      break;
    }
    Position c = text.find("-->", i) + 3;
    k.Keep(text, p, c);
    p = std::max(e, c);
  }
  k.Keep(text, p, text.size());
  return k;
}

Position TextPosition(const Kept& k, Position stream) {
  for (const Kept::Stretch& s : k.stretches)
    if (stream < s.stream + (s.to - s.from))
      return s.from + (stream - s.stream);
  return k.stretches.back().to;
}

}  // namespace

bool ReferenceCheckMerge(const Text& Old, const Text& New, MergeError* Error) {
  if (Old == New)
    return true;
  Kept o = Regions(Old), n = Regions(New);
  bool lost = n.unclosed && !(o.unclosed && o.includes.back().stream ==
                                                n.includes.back().stream);
  // Alike kept bytes leave no region of New without its end where Old had
  // one; should they ever, that is still a failure.
  if (o.bytes == n.bytes && !lost)
    return true;
  Position diff = Position(
      std::mismatch(o.bytes.begin(),
                    o.bytes.begin() + std::min(o.bytes.size(), n.bytes.size()),
                    n.bytes.begin())
          .first -
      o.bytes.begin());
  MergeError failure;
  if (lost && n.includes.back().stream <= diff) {
    failure.kind = MergeError::kEndLost;
    failure.name = n.includes.back().name;
    failure.at = TextPosition(o, n.includes.back().stream);
  } else {
    failure.kind = MergeError::kTextChanged;
    const Kept::Include* last = nullptr;
    for (const Kept::Include& i : o.includes)
      if (i.stream <= diff)
        last = &i;
    if (!last && !o.includes.empty())
      last = &o.includes.front();
    if (last) {
      failure.name = last->name;
      failure.at = last->at;
    } else {
      failure.at = TextPosition(o, diff);
    }
  }
  if (Error)
    *Error = failure;
  return false;
}
