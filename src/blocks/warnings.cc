// What is amiss in an input's or a page's markers, found in one sweep over
// the text, so that a text of any size and any number of comments is
// looked at in linear time. Per name, only a few positions are kept, in
// vectors indexed by the name's number.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "blocks/block_index.h"
#include "blocks/blocks.h"
#include "blocks/body_notes.h"
#include "blocks/names.h"
#include "blocks/sweep.h"

namespace {

const size_t kQuoteSize = 60;

// A UTF-16 byte-order mark, little- or big-endian.
bool Wide(const Text& text) {
  return text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') ||
                              (text[0] == '\xFE' && text[1] == '\xFF'));
}

const Text& Keyword(const sweep::Keywords& keywords, sweep::Kind kind) {
  static const Text kBegin = "begin_block", kInclude = "include_block",
                    kEnd = "end_block";
  if (kind == sweep::Kind::kEnd)
    return kEnd;
  return keywords.opening == "begin_block" ? kBegin : kInclude;
}

// Notes in order of place; those of one place in the order they were found.
void Sort(std::vector<MarkerNote>& notes) {
  std::stable_sort(
      notes.begin(), notes.end(),
      [](const MarkerNote& a, const MarkerNote& b) { return a.at < b.at; });
}

}  // namespace

std::vector<MarkerNote> InputNotes(const Text& InputText, BlockNames* Names) {
  std::vector<MarkerNote> notes;
  if (Wide(InputText))
    notes.push_back({MarkerNote::kWideText, 0, "", ""});
  if (Names)
    Names->clear();
  // Per name: the first begin marker after its last end marker, if any.
  NameTable names;
  std::vector<size_t> open;
  bool any_block = false;
  // Per name, its block: the first begin marker and the first end marker of
  // its name after it, as a merge takes it.
  std::vector<size_t> begin, body;
  std::vector<BlockSpan> blocks;
  sweep::Markers(
      InputText.data(), InputText.size(), 0, InputText.size(),
      merging::kBeginEnd,
      [&](size_t opener, size_t closer, sweep::Kind kind,
          std::string_view name) {
        if (name.size() < 2) {
          notes.push_back({MarkerNote::kOneLetter, opener,
                           Keyword(merging::kBeginEnd, kind), Text(name)});
          return;
        }
        uint32_t id = names.Number(name);
        if (id >= open.size()) {
          open.resize(id + 1, kNone);
          begin.resize(id + 1, kNone);
          body.resize(id + 1, kNone);
        }
        if (kind == sweep::Kind::kOpening) {
          if (open[id] == kNone)
            open[id] = opener;
          if (begin[id] == kNone) {
            begin[id] = opener;
            body[id] = closer + sweep::kCloserSize;
          }
          return;
        }
        if (begin[id] != kNone && body[id] != kNone &&
            opener >= begin[id] + merging::kResume) {
          if (body[id] <= opener)
            blocks.push_back({body[id], opener, names.Name(id)});
          body[id] = kNone;  // the block is found
        }
        if (open[id] == kNone)
          return;
        open[id] = kNone;
        any_block = true;
        if (Names)
          Names->insert(Text(name));
      },
      true);
  for (uint32_t id = 0; id < open.size(); ++id)
    if (open[id] != kNone)
      notes.push_back({MarkerNote::kUnended, open[id], "begin_block",
                       Text(names.Name(id))});
  OpenIncludeNotes(InputText, std::move(blocks), notes);
  if (!any_block)  // first: it is about the whole file
    notes.insert(notes.begin() + (Wide(InputText) ? 1 : 0),
                 {MarkerNote::kNoBlock, 0, "", ""});
  Sort(notes);
  return notes;
}

std::vector<MarkerNote> PageNotes(const Text& PageText,
                                  const BlockNames* Names) {
  std::vector<MarkerNote> notes;
  if (Wide(PageText))
    notes.push_back({MarkerNote::kWideText, 0, "", ""});
  // Per name, the first include marker after its last end marker, if any.
  NameTable names;
  std::vector<size_t> open;
  sweep::Markers(
      PageText.data(), PageText.size(), 0, PageText.size(),
      merging::kIncludeEnd,
      [&](size_t opener, size_t, sweep::Kind kind, std::string_view name) {
        if (name.size() < 2) {
          notes.push_back({MarkerNote::kOneLetter, opener,
                           Keyword(merging::kIncludeEnd, kind), Text(name)});
          return;
        }
        bool include = kind == sweep::Kind::kOpening;
        if (include && Names && Names->count(Text(name)) == 0)
          notes.push_back(
              {MarkerNote::kMissing, opener, "include_block", Text(name)});
        uint32_t id = names.Number(name);
        if (id >= open.size())
          open.resize(id + 1, kNone);
        if (!include)
          open[id] = kNone;
        else if (open[id] == kNone)
          open[id] = opener;
      },
      true);
  for (uint32_t id = 0; id < open.size(); ++id)
    if (open[id] != kNone)
      notes.push_back({MarkerNote::kUnended, open[id], "include_block",
                       Text(names.Name(id))});
  Sort(notes);
  return notes;
}

namespace {

// The `end` - `at` bytes of `str` from `at`, or about kQuoteSize of them
// with "...".
Text Quote(const Text& str, size_t at, size_t end) {
  if (end - at <= kQuoteSize + 3)
    return str.substr(at, end - at);
  // Cut where a character starts, not inside a UTF-8 sequence.
  size_t cut = at + kQuoteSize;
  while (cut > at && (static_cast<unsigned char>(str[cut]) & 0xC0) == 0x80)
    --cut;
  return str.substr(at, cut - at) + "...";
}

}  // namespace

Text MarkerQuote(const Text& Str, Position At) {
  Position c = Str.find("-->", At);
  return Quote(Str, At, c == kNone ? Str.size() : c + 3);
}

Text NameQuote(const Text& Name) { return Quote(Name, 0, Name.size()); }
