// Finding markers and their names in a text, and blocks in the input.
#include "blocks/blocks.h"
#include "blocks/sweep.h"

namespace {

const char kOpener[] = "<!--";
const char kCloser[] = "-->";

}  // namespace

// Searches for the first opener, keyword and closer from Pos, so the name comes from the first
// comment at or after Pos, and is empty when any of the three is missing.
Text MarkerName(const Text& Str, const Text& Keyword, Position Pos) {
  // Each search starts at Pos itself, so a closer that shares the opener's
  // dashes ('<!-->') ends the comment before any keyword.
  Position o = Str.find(kOpener, Pos);
  Position k = Str.find(Keyword, Pos);
  Position c = Str.find(kCloser, Pos);
  if (o == kNone || k == kNone || c == kNone)
    return Text();
  // The keyword must lie inside that first comment: from the opener of '<!-- a --><!--end_block
  // x-->', the keyword lies past the closer, so the result is empty.
  if (!(o < k && k < c) || k + Keyword.size() > c)
    return Text();
  return Text(sweep::Name(Str.data(), k + Keyword.size(), c));
}

Text IncludeBlockName(const Text& Str, Position Pos) {
  return MarkerName(Str, "include_block", Pos);
}

Text BeginBlockName(const Text& Str, Position Pos) {
  return MarkerName(Str, "begin_block", Pos);
}

Text EndBlockName(const Text& Str, Position Pos) {
  return MarkerName(Str, "end_block", Pos);
}

Position FindMarker(const Text& Str, const Text& Keyword, const Text& Wanted,
                    Position From) {
  while (From < Str.size()) {
    Position p = Str.find(kOpener, From);
    if (p == kNone)
      return kNone;
    Text t = MarkerName(Str, Keyword, p);
    // Stepping past the opener's four bytes means a comment without the wanted marker is passed
    // over; an empty Wanted accepts any non-empty name.
    From = p + 4;
    if (!t.empty() && (Wanted.empty() || t == Wanted))
      return p;
  }
  return kNone;
}

Position FindIncludeBlock(const Text& Str, const Text& Wanted, Position From) {
  return FindMarker(Str, "include_block", Wanted, From);
}

Position FindBeginBlock(const Text& Str, const Text& Wanted, Position From) {
  return FindMarker(Str, "begin_block", Wanted, From);
}

Position FindEndBlock(const Text& Str, const Text& Wanted, Position From) {
  return FindMarker(Str, "end_block", Wanted, From);
}

// Returns where the body starts, or kNone with Body left empty.
Position ExtractBlock(const Text& InputText, const Text& Name, Text& Body) {
  Body.clear();
  Position b = FindBeginBlock(InputText, Name, 0);
  if (b == kNone)
    return kNone;
  // Searching from b + 3 skips the begin marker's own opener.
  Position e = FindEndBlock(InputText, Name, b + 3);
  if (e == kNone)
    return kNone;
  Position c = InputText.find("-->", b) + 3;
  // In '<!--begin_block a <!--end_block a-->' the end marker opens before the begin marker's
  // closer, so there is no body.
  if (c > e)
    return kNone;
  Body = InputText.substr(c, e - c);
  return c;
}
