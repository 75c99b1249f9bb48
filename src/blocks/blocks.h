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
#include <unordered_set>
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
    // An include marker of the target's own text (any of them, since the
    // scan may meet any) is followed, after its comment and before the
    // first end marker of its name, by another include marker of that
    // name, and the input has that block. No run makes such a page (a
    // block cannot include itself), and merging it would replace the text
    // between the two.
    kUnclosedInclude,
    // The merged text fails the check made on it before it is returned
    // (merge_check.h), which holds wherever the merge as defined would
    // change the page outside the bodies of its regions:
    kEndLost,      // a region of the page would be left without its end
                   // marker, and the text after it taken in (a block's body
                   // opens an include and does not close it)
    kTextChanged,  // text outside the regions would change otherwise (a
                   // block's body holds an end marker of a region)
  };
  Kind kind = kNoError;
  Text name;  // the block that closes the cycle, or whose body overflowed,
              // or whose region is not closed or is where text changes
  Position at = kNone;  // kUnclosedInclude, kEndLost, kTextChanged: that
                        // region's include marker in the target
};

// A stretch of a merge's target that its result holds as it is, copied
// straight from the target: `size` bytes at `target` in the target and at
// `result` in the result.
struct KeptRun {
  Position target;
  Position result;
  size_t size;
};

// Returns `TargetText` with the body of every include region replaced by the
// body of the input block of the same name. Bodies are expanded in turn, so
// blocks nest. Regions whose block is missing keep their body; an include
// marker with no end marker after it ends the merge there.
//
// A block included inside its own expansion, a result longer than `Limit`
// bytes, or a region of the target's own text that holds another include
// marker of its name (looked for first, before anything is merged) stops
// the merge; so does a result that fails CheckMerge against the target.
// The result is then empty and `Error`, when given, says why. Neither text
// is changed. `Kept`, when given, is set to the stretches of the target
// that the result holds as they are, in order, none adjacent to another in
// both texts; every byte between them is one a region's replacement passed
// through (which may be the same again). Empty after an error.
// `Unchanged`, when given, is set to whether the result is `TargetText`
// itself; the result is then empty, as no text is built for it.
Text MergeBlocks(const Text& InputText, const Text& TargetText,
                 MergeError* Error = nullptr, size_t Limit = kMaxTextSize,
                 std::vector<KeptRun>* Kept = nullptr,
                 bool* Unchanged = nullptr);

// Something amiss in the markers of an input or a page, which the tool
// tells on standard error.
struct MarkerNote {
  enum Kind {
    kNoBlock,     // the input holds no block at all
    kUnended,     // a begin or include marker with no end marker of its
                  // name after it
    kMissing,     // a page's include marker whose block the input lacks
    kOneLetter,   // a marker-like comment whose name has one character
    kWideText,    // the text begins with a UTF-16 byte-order mark
    kOpenInBody,  // an include marker in a block's body with no end marker
                  // of its name after it in that body
  };
  Kind kind;
  Position at;          // the marker's opener; 0 for the text as a whole
  Text keyword;         // "begin_block", "include_block" or "end_block"
  Text name;            // the marker's name
  Text block = Text();  // kOpenInBody: the block whose body holds it
};

// The names of an input's blocks (a begin marker and an end marker of its
// name after it), which pages are filled from.
typedef std::unordered_set<Text> BlockNames;

// What is amiss in an input, in order of place: a UTF-16 byte-order mark;
// comments that would be markers but for a name of one character; begin
// markers with no end marker of their name after them (of a name's begin
// markers after its last end marker, the first); per block, the first
// include marker of its body with no end marker of its name after it in
// that body; no block at all. Sets
// `Names`, when given, to the names of its blocks.
std::vector<MarkerNote> InputNotes(const Text& InputText,
                                   BlockNames* Names = nullptr);

// What is amiss in a page, in order of place: a UTF-16 byte-order mark;
// comments that would be markers but for a name of one character; include
// markers whose block is not among `Names` (unless `Names` is null);
// include markers with no end marker of their name after them (of a name's
// include markers after its last end marker, the first), where a merge
// stops when its scan meets them.
std::vector<MarkerNote> PageNotes(const Text& PageText,
                                  const BlockNames* Names);

// The comment that opens at `At` in `Str`, as it stands, up to and with its
// closer; cut after about 60 bytes (at a character's start) with "...".
Text MarkerQuote(const Text& Str, Position At);

// `Name` as a message shows it: cut after about 60 bytes (at a character's
// start) with "...", so that no name makes a warning long.
Text NameQuote(const Text& Name);

#endif  // PLEXA_BLOCKS_BLOCKS_H_
