// Telling on standard error what is amiss in the markers of the input and
// of each page, with the file and line, as compilers do.
#ifndef PLEXA_APP_NOTES_H_
#define PLEXA_APP_NOTES_H_

#include <vector>

#include "blocks/blocks.h"
#include "blocks/changes.h"

// The most notes told for one file; the rest are counted in one line.
const size_t kMaxNotes = 10;

// Writes one line per note of `text`, the content of `path`, to standard
// error: "plexa: PATH:LINE: WHAT: MARKER", the marker quoted as it stands
// and escaped as the report escapes; a note on the whole file has neither
// line nor marker. A note is told once per place (line and sentence); after
// kMaxNotes lines, one more says how many are not told. `input` names the
// input in the note of a missing block. With `unended_too` false, the note
// of an include marker without its end marker is left out (a check fails
// the page for it and tells it so).
void TellNotes(const Text& path, const Text& text,
               const std::vector<MarkerNote>& notes, const Text& input,
               bool unended_too = true);

// The line ends in text[from, to): a line feed, a carriage return and a
// line feed together, or a carriage return alone, as editors count them.
size_t LineEnds(const Text& text, Position from, Position to);

// The line, counting from 1, that holds the byte at `at` of `text`, its
// lines ended as LineEnds counts them.
size_t LineOf(const Text& text, Position at);

// The one line on standard error for a page that an unclosed include
// fails: a region that holds another include marker of its name
// (`holds`), or an include marker with no end marker after it.
void TellUnclosed(const Text& path, const Text& text, const Text& name,
                  Position at, bool holds);

// Writes one line per region of `regions` (in order of place) of `text`,
// the content of `path`, to standard error: "plexa: PATH:LINE: block NAME
// is out of step with INPUT", LINE that of its include marker (as LineOf
// counts); every region is told, the lines counted in one pass.
void TellStale(const Text& path, const Text& text,
               const std::vector<StaleRegion>& regions, const Text& input);

// The one line on standard error for a page whose merge fails its check
// (kEndLost or kTextChanged in `error`), at the include marker it names.
void TellUnsound(const Text& path, const Text& text, const MergeError& error);

#endif  // PLEXA_APP_NOTES_H_
