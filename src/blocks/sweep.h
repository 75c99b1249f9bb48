// Finding every marker in a stretch of text in one pass.
#ifndef PLEXA_BLOCKS_SWEEP_H_
#define PLEXA_BLOCKS_SWEEP_H_

#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace sweep {

// The lengths of a comment's opener "<!--" and closer "-->".
const size_t kOpenerSize = 4;
const size_t kCloserSize = 3;

// The two kinds of marker one sweep looks for: the one that opens a block
// or a region, and the one that ends it.
enum class Kind { kOpening, kEnd };

// Their keywords: "begin_block" or "include_block", and "end_block".
struct Keywords {
  std::string_view opening;
  std::string_view end;
};

// The start of the first occurrence of `pattern` lying wholly inside
// [from, end) of `text`, or `end` when there is none. The search hops from
// one `pattern[anchor]` to the next, so the anchor should be the pattern's
// rarest byte in ordinary pages: '!' in "<!--" rather than '<', which every
// tag has.
inline size_t Find(const char* text, size_t from, size_t end,
                   std::string_view pattern, size_t anchor = 0) {
  size_t n = pattern.size();
  if (from >= end || end - from < n)
    return end;
  const char* last = text + end - n + anchor;  // the last anchor to try
  for (const char* at = text + from + anchor; at <= last; ++at) {
    at = static_cast<const char*>(
        std::memchr(at, pattern[anchor], size_t(last - at) + 1));
    if (at == nullptr)
      break;
    // Patterns are a few bytes long: a plain loop beats a call to memcmp.
    const char* start = at - anchor;
    size_t k = 0;
    while (k < n && start[k] == pattern[k]) ++k;
    if (k == n)
      return size_t(start - text);
  }
  return end;
}

// The text in text[start, closer) trimmed of spaces (only the space
// character: tabs and line ends are part of it), whatever its length.
inline std::string_view Trimmed(const char* text, size_t start, size_t closer) {
  size_t s = start;
  while (s < closer && text[s] == ' ') ++s;
  if (s == closer)
    return std::string_view();
  size_t e = closer - 1;
  while (e > s && text[e] == ' ') --e;
  return std::string_view(text + s, e - s + 1);
}

// The name in text[start, closer): trimmed as above, and empty unless two
// characters or more remain (a one-character name is no name).
inline std::string_view Name(const char* text, size_t start, size_t closer) {
  std::string_view name = Trimmed(text, start, closer);
  return name.size() >= 2 ? name : std::string_view();
}

// The anchors used below: '!' of "<!--", '-' of "-->", '_' of a keyword.
const size_t kOpenerAnchor = 1;
const size_t kCloserAnchor = 0;
inline size_t KeywordAnchor(std::string_view keyword) {
  size_t at = keyword.find('_');
  return at == std::string_view::npos ? 0 : at;
}

// Calls found(opener, closer, kind, name) for every comment opener in
// [from, to) of text[0, size) that is a marker of one of `keywords`, in
// order of position (and opening before end, for a comment that is a marker
// of both).
// `closer` is where the comment's first "-->" starts; it may lie past `to`.
// With `one_letter`, comments whose name has one character are reported
// too, with that name (for warnings: they are no markers). A `found` that
// returns bool ends the sweep by returning false.
//
// A marker's name depends only on the text from its opener on: the first
// keyword and the first closer after it. All openers before one closer share
// that closer, so each comment is searched for keywords once, however many
// openers it holds.
template <typename Found>
void Markers(const char* text, size_t size, size_t from, size_t to,
             const Keywords& keywords, Found found, bool one_letter = false) {
  const size_t kUnknown = static_cast<size_t>(-1);
  const std::string_view words[2] = {keywords.opening, keywords.end};
  const Kind kinds[2] = {Kind::kOpening, Kind::kEnd};
  size_t closer = kUnknown;
  size_t keyword_at[2] = {kUnknown, kUnknown};
  const size_t anchors[2] = {KeywordAnchor(words[0]), KeywordAnchor(words[1])};
  // Openers are looked for only where they can start, before `to`.
  size_t openers_end =
      to + kOpenerSize - 1 < size ? to + kOpenerSize - 1 : size;
  for (size_t p = Find(text, from, openers_end, "<!--", kOpenerAnchor); p < to;
       p = Find(text, p + 1, openers_end, "<!--", kOpenerAnchor)) {
    if (closer == kUnknown || p > closer) {
      closer = Find(text, p, size, "-->", kCloserAnchor);
      if (closer == size)
        return;  // no closer after this opener, nor after any later one
      keyword_at[0] = keyword_at[1] = kUnknown;
    }
    for (int w = 0; w < 2; ++w) {
      size_t& k = keyword_at[w];
      if (k == kUnknown || k <= p)
        k = Find(text, p + 1, closer, words[w], anchors[w]);
      if (k >= closer)
        continue;  // no keyword between this opener and its closer
      std::string_view name = Trimmed(text, k + words[w].size(), closer);
      if (name.size() >= 2 || (one_letter && name.size() == 1)) {
        if constexpr (std::is_same_v<
                          std::invoke_result_t<Found&, size_t, size_t, Kind,
                                               std::string_view>,
                          bool>) {
          if (!found(p, closer, kinds[w], name))
            return;
        } else {
          found(p, closer, kinds[w], name);
        }
      }
    }
  }
}

}  // namespace sweep

#endif  // PLEXA_BLOCKS_SWEEP_H_
