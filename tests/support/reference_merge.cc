// The merge done literally: every search a plain forward search over the
// whole working copy, every replacement an erase and insert in place. Slow,
// but plain enough to check by eye; the tool's merge must agree with it byte
// for byte.
#include "reference_merge.h"

#include <algorithm>
#include <vector>

#include "blocks/sweep.h"

namespace {

// Where each stretch of the working copy came from. Every inserted body is
// an expansion of one block, made while scanning some earlier expansion (or
// the target itself); following `parent` up from an expansion lists every
// block it sits inside. An include of a block found inside an expansion of
// that same block would expand forever.
struct Expansion {
  Text name;
  int parent;  // -1: the target's own text
};

// The working copy's bytes tagged by expansion: the run at index k covers
// positions from runs[k].start up to the next run's start.
struct Run {
  Position start;
  int expansion;
};

class Origins {
 public:
  Origins() : runs_{{0, -1}} {}

  // The expansion that the byte at `pos` came from.
  int At(Position pos) const {
    size_t k = runs_.size() - 1;
    while (runs_[k].start > pos) --k;
    return runs_[k].expansion;
  }

  // Records that bytes [c, e) were replaced by `len` bytes of `expansion`.
  void Splice(Position c, Position e, Position len, int expansion) {
    int after = At(e);
    std::vector<Run> runs;
    for (const Run& r : runs_)
      if (r.start < c)
        runs.push_back(r);
    if (len > 0)
      runs.push_back({c, expansion});
    runs.push_back({c + len, after});
    for (const Run& r : runs_)
      if (r.start > e)
        runs.push_back({r.start - e + c + len, r.expansion});
    runs_.swap(runs);
  }

 private:
  std::vector<Run> runs_;
};

bool InsideOwnExpansion(const std::vector<Expansion>& expansions, int at,
                        const Text& name) {
  for (; at >= 0; at = expansions[at].parent)
    if (expansions[at].name == name)
      return true;
  return false;
}

}  // namespace

Text ReferenceMergeBlocks(const Text& InputText, const Text& TargetText,
                          MergeError* Error, size_t Limit) {
  if (Error)
    *Error = MergeError();
  // First, a region of the target's own text that holds another include
  // marker of its name after its include marker's comment, and whose block
  // the input has. Every include marker starts a region, as the scan may
  // meet it.
  for (Position i = FindIncludeBlock(TargetText, "", 0); i != kNone;
       i = FindIncludeBlock(TargetText, "", i + 1)) {
    Text name = IncludeBlockName(TargetText, i);
    Position e = FindEndBlock(TargetText, name, i + 3);
    Position c = TargetText.find("-->", i) + 3;
    Text body;
    if (e != kNone && FindIncludeBlock(TargetText, name, c) < e &&
        ExtractBlock(InputText, name, body) != kNone) {
      if (Error) {
        Error->kind = MergeError::kUnclosedInclude;
        Error->name = name;
        Error->at = i;
      }
      return Text();
    }
  }
  Text rstr = TargetText;
  std::vector<Expansion> expansions;
  Origins origins;
  Position f = 0;
  while (f < rstr.size()) {
    Position i = FindIncludeBlock(rstr, "", f);
    if (i == kNone)
      break;
    // The scan resumes inside this include marker, not behind the body
    // inserted for it, so that includes in that body are expanded in turn.
    f = i + 3;
    Text bname = IncludeBlockName(rstr, i);
    Position e = FindEndBlock(rstr, bname, i + 3);
    if (e == kNone)
      break;
    Position c = rstr.find("-->", i) + 3;
    Text body;
    if (ExtractBlock(InputText, bname, body) == kNone)
      continue;
    MergeError failure;
    int at = origins.At(i);
    if (InsideOwnExpansion(expansions, at, bname))
      failure.kind = MergeError::kCycle;
    else if (rstr.size() - (e - c) + body.size() > Limit)
      failure.kind = MergeError::kTooLarge;
    if (failure.kind != MergeError::kNoError) {
      failure.name = bname;
      if (Error)
        *Error = failure;
      return Text();
    }
    expansions.push_back({bname, at});
    origins.Splice(c, e, body.size(), int(expansions.size()) - 1);
    rstr.replace(c, e - c, body);
  }
  // The same check as the tool's, done literally.
  if (!ReferenceCheckMerge(TargetText, rstr, Error))
    return Text();
  return rstr;
}

std::vector<MarkerNote> ReferencePageNotes(const Text& PageText,
                                           const BlockNames* Names) {
  std::vector<MarkerNote> notes;
  if (PageText.compare(0, 2, "\xFF\xFE") == 0 ||
      PageText.compare(0, 2, "\xFE\xFF") == 0)
    notes.push_back({MarkerNote::kWideText, 0, "", ""});
  // Every opener, for names of one character and blocks that are missing.
  for (Position p = PageText.find("<!--"); p != kNone;
       p = PageText.find("<!--", p + 1)) {
    for (const Text keyword : {"include_block", "end_block"}) {
      Position k = PageText.find(keyword, p + 1);
      Position c = PageText.find("-->", p);
      if (k == kNone || c == kNone || k + keyword.size() > c)
        continue;
      Text name = keyword == "include_block" ? IncludeBlockName(PageText, p)
                                             : EndBlockName(PageText, p);
      Text letter(sweep::Trimmed(PageText.data(), k + keyword.size(), c));
      if (letter.size() == 1)
        notes.push_back({MarkerNote::kOneLetter, p, keyword, letter});
      else if (keyword == "include_block" && !name.empty() && Names &&
               Names->count(name) == 0)
        notes.push_back({MarkerNote::kMissing, p, keyword, name});
    }
  }
  // Include markers with no end marker of their name after them, the
  // first of each name.
  std::vector<Text> unended;
  for (Position i = FindIncludeBlock(PageText, "", 0); i != kNone;
       i = FindIncludeBlock(PageText, "", i + 1)) {
    Text name = IncludeBlockName(PageText, i);
    if (FindEndBlock(PageText, name, i + 3) == kNone &&
        std::find(unended.begin(), unended.end(), name) == unended.end()) {
      unended.push_back(name);
      notes.push_back({MarkerNote::kUnended, i, "include_block", name});
    }
  }
  std::stable_sort(
      notes.begin(), notes.end(),
      [](const MarkerNote& a, const MarkerNote& b) { return a.at < b.at; });
  return notes;
}

namespace {

bool FlatRegions(const Text& body) {
  size_t regions = 0, ends = 0;
  for (Position i = FindIncludeBlock(body, "", 0); i != kNone; ++regions) {
    Position e = FindEndBlock(body, IncludeBlockName(body, i), i + 3);
    if (e == kNone)
      return false;
    // Nothing opens between the include marker's comment and its end.
    Position c = body.find("-->", i) + 3;
    if (FindIncludeBlock(body, "", c) < e || FindEndBlock(body, "", c) < e)
      return false;
    i = FindIncludeBlock(body, "", e + 3);
  }
  for (Position e = FindEndBlock(body, "", 0); e != kNone;
       e = FindEndBlock(body, "", e + 3))
    ++ends;
  return ends == regions;
}

}  // namespace

bool BlocksHoldFlatRegions(const Text& input) {
  Text body;
  for (Position b = FindBeginBlock(input, "", 0); b != kNone;
       b = FindBeginBlock(input, "", b + 4)) {
    if (ExtractBlock(input, BeginBlockName(input, b), body) != kNone &&
        !FlatRegions(body))
      return false;
  }
  return true;
}
