// Block markers and the merge of an input's blocks into a target text.
//
// Markers live in HTML comments: '<!--begin_block NAME-->' opens a block in
// the input, '<!--include_block NAME-->' opens a region in a target, and
// '<!--end_block NAME-->' closes either. Everything here works on texts held
// in memory and never touches files or the console.
#ifndef PLEXA_BLOCKS_BLOCKS_H_
#define PLEXA_BLOCKS_BLOCKS_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

// A run of bytes; no encoding is assumed and comparisons are byte for byte.
typedef std::string Text;

// An index into a Text; kNone (all bits set) when a search finds nothing.
typedef std::string::size_type Position;
const Position kNone = std::string::npos;

// The largest text the tool reads, builds or writes: 2 GiB less one byte,
// or what a Text can hold where that is less (about 1 GiB on 32-bit
// systems).
inline const size_t kMaxTextSize =
    std::min<size_t>(0x7FFFFFFF, Text().max_size());

// The name of the marker of `Keyword` whose comment opens at or after `Pos`
// in `Str`, trimmed of spaces; empty when there is no such marker. Only the
// first "<!--", the first `Keyword` and the first "-->" from `Pos` count, in
// that order. A name must have two characters or more.
Text MarkerName(const Text& Str, const Text& Keyword, Position Pos);
Text IncludeBlockName(const Text& Str, Position Pos);
Text BeginBlockName(const Text& Str, Position Pos);
Text EndBlockName(const Text& Str, Position Pos);

// The position of the opener of the next marker of `Keyword` at or after
// `From` whose name is `Wanted` (any name when `Wanted` is empty), or kNone.
Position FindMarker(const Text& Str, const Text& Keyword, const Text& Wanted,
                    Position From);
Position FindIncludeBlock(const Text& Str, const Text& Wanted, Position From);
Position FindBeginBlock(const Text& Str, const Text& Wanted, Position From);
Position FindEndBlock(const Text& Str, const Text& Wanted, Position From);

// Sets `Body` to the body of the first block named `Name` in `InputText` and
// returns where that body starts; kNone, with `Body` empty, when there is no
// such block.
Position ExtractBlock(const Text& InputText, const Text& Name, Text& Body);

// Why a merge gave up.
struct MergeError {
  enum Kind {
    kNoError,
    kCycle,     // a block includes itself, directly or through other blocks
    kTooLarge,  // the merged text would grow past the size limit
  };
  Kind kind = kNoError;
  Text name;  // the block that closes the cycle, or whose body overflowed
};

// Returns `TargetText` with the body of every include region replaced by the
// body of the input block of the same name. Bodies are expanded in turn, so
// blocks nest. Regions whose block is missing keep their body; an include
// marker with no end marker after it ends the merge there.
//
// A block included inside its own expansion, or a result longer than `Limit`
// bytes, stops the merge: the result is then empty and `Error`, when given,
// says why. Neither text is changed.
Text MergeBlocks(const Text& InputText, const Text& TargetText,
                 MergeError* Error = nullptr, size_t Limit = kMaxTextSize);

// What in `TargetText` makes a merge swallow part of the page, one
// sentence per case: an include marker with no end marker of its name
// after it (the merge stops there, and the rest of the page is not
// updated), and a region whose body holds another include marker of its
// own name (the text between the two is replaced). Empty for a well-formed
// page. Only the page's own regions are looked at, not what the merge puts
// into them.
std::vector<Text> MarkerWarnings(const Text& TargetText);

#endif  // PLEXA_BLOCKS_BLOCKS_H_
