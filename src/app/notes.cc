// Each note becomes a sentence about the marker, after the file and line
// it stands on. Notes come in order of place, so the lines are counted in
// one pass over the text, and a note repeated on one line (two openers in
// one comment, '<!--<!--include_block mnu-->') is told once.
#include "app/notes.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "app/report.h"

namespace {

Text Sentence(const MarkerNote& note, const Text& input) {
  const Text& k = note.keyword;
  const Text n = NameQuote(note.name);
  switch (note.kind) {
    case MarkerNote::kNoBlock:
      return "holds no block <!--begin_block NAME-->...<!--end_block NAME-->"
             "; every region is left as it is";
    case MarkerNote::kUnended:
      return k + " " + n + " has no end_block " + n + " after it" +
             (k == "include_block" ? "; the rest of the page is not updated"
                                   : "");
    case MarkerNote::kMissing:
      return "no block named '" + n + "' in " + input +
             "; its region is left as it is";
    case MarkerNote::kOneLetter:
      return k + " " + n +
             " is no marker, as a name needs two characters or more";
    case MarkerNote::kOpenInBody:
      return k + " " + n + " in block " + NameQuote(note.block) +
             " has no end_block " + n +
             " after it there; a page whose text its region would take in "
             "is left as it is";
    case MarkerNote::kWideText:
      return "begins with a UTF-16 byte-order mark, and markers are looked "
             "for as bytes, so none is found; save the file as UTF-8";
  }
  return Text();
}

// Where a note stands: "PATH:LINE", or the path alone for the whole file.
Text Place(const Text& path, const MarkerNote& note, size_t line) {
  if (note.kind == MarkerNote::kNoBlock)
    return path;
  return path + ":" + std::to_string(line);
}

}  // namespace

// Every file:line the tool prints counts lines here. A carriage return
// alone ends a line too (files saved by old Mac editors): an editor shows
// such a file line by line, and a line number counted in line feeds alone
// would point at its first line whatever the place. A carriage return is
// looked at with the byte after it, even past `to`: a pair cut in two
// counts once, in the half that holds its line feed, so that counts of
// stretches one after another add up.
//
// Counted in 64 lanes of a byte each, added up before any can overflow: a
// loop the compiler turns into wide compares, many times faster than a
// byte at a time. The note of a region far down a large page counts all
// the lines above it.
size_t LineEnds(const Text& text, Position from, Position to) {
  to = std::min(to, text.size());
  if (from >= to)
    return 0;
  const char* p = text.data();
  // Every byte but the text's last has a byte after it to look at.
  const size_t last = std::min(to, text.size() - 1);
  const size_t kLanes = 64, kRound = 255 * kLanes;
  size_t ends = 0;
  for (size_t k = from; k < last;) {
    size_t n = std::min(last - k, kRound);
    const char* at = p + k;
    unsigned char lanes[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
      for (size_t j = 0; j < kLanes; ++j)
        lanes[j] +=
            (at[i + j] == '\n') | (at[i + j] == '\r' && at[i + j + 1] != '\n');
    for (; i < n; ++i)
      ends += at[i] == '\n' || (at[i] == '\r' && at[i + 1] != '\n');
    for (size_t j = 0; j < kLanes; ++j) ends += lanes[j];
    k += n;
  }
  if (last < to)  // the text's last byte, with none after it
    ends += p[last] == '\n' || p[last] == '\r';
  return ends;
}

size_t LineOf(const Text& text, Position at) {
  return 1 + LineEnds(text, 0, at);
}

void TellNotes(const Text& path, const Text& text,
               const std::vector<MarkerNote>& notes, const Text& input,
               bool unended_too) {
  size_t line = 1, counted = 0;  // text[0, counted) holds line - 1 ends
  size_t told = 0, more = 0;
  std::unordered_set<Text> here;  // the sentences told on this line
  for (const MarkerNote& note : notes) {
    if (note.kind == MarkerNote::kUnended && note.keyword == "include_block" &&
        !unended_too)
      continue;
    size_t at = std::min(note.at, text.size());
    if (at > counted) {
      size_t ends = LineEnds(text, counted, at);
      if (ends > 0)
        here.clear();
      line += ends;
      counted = at;
    }
    Text what = Sentence(note, input);
    if (!here.insert(what).second)
      continue;
    if (told == kMaxNotes) {
      ++more;
      continue;
    }
    ++told;
    bool marked =
        note.kind != MarkerNote::kNoBlock && note.kind != MarkerNote::kWideText;
    Tell(Place(path, note, line),
         marked ? what + ": " + MarkerQuote(text, note.at) : what);
  }
  if (more > 0)
    Tell(path, std::to_string(more) + " more " +
                   (more == 1 ? "warning" : "warnings") + " not shown");
}

void TellUnclosed(const Text& path, const Text& text, const Text& whole,
                  Position at, bool holds) {
  const Text name = NameQuote(whole);
  Text why = holds
                 ? "include_block " + name + " holds another include_block " +
                       name + " before its end_block " + name +
                       ", and the text between them would be lost; the page is "
                       "left as it is"
                 : "include_block " + name + " has no end_block " + name +
                       " after it; the rest of the page is not updated";
  Tell(path + ":" + std::to_string(LineOf(text, at)),
       why + ": " + MarkerQuote(text, at));
}

void TellStale(const Text& path, const Text& text,
               const std::vector<StaleRegion>& regions, const Text& input) {
  size_t line = 1, counted = 0;  // text[0, counted) holds line - 1 ends
  for (const StaleRegion& region : regions) {
    size_t at = std::min(region.at, text.size());
    if (at > counted) {
      line += LineEnds(text, counted, at);
      counted = at;
    }
    Tell(path + ":" + std::to_string(line),
         "block " + NameQuote(region.name) + " is out of step with " + input);
  }
}

void TellUnsound(const Text& path, const Text& text, const MergeError& error) {
  const Text name = NameQuote(error.name);
  Text why =
      error.kind == MergeError::kEndLost
          ? "the merge would leave include_block " + name +
                " without its end_block " + name +
                ", and the page's text after it would be lost"
          : "the merge would change the page's text outside its regions, "
            "from the region of include_block " +
                name + " on";
  Tell(path + ":" + std::to_string(LineOf(text, error.at)),
       why + "; the page is left as it is: " + MarkerQuote(text, error.at));
}
