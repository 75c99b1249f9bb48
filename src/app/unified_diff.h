// The patch that --diff prints: a unified diff of a page, as a run would
// change it.
#ifndef PLEXA_APP_UNIFIED_DIFF_H_
#define PLEXA_APP_UNIFIED_DIFF_H_

#include <vector>

#include "blocks/blocks.h"
#include "blocks/changes.h"

// How many unchanged lines stand around each change in a hunk.
const size_t kContextLines = 3;

// `path` as a patch names it after "a/" or "b/" (`side`): without "." parts
// and doubled or leading slashes (on Windows, backslashes as slashes), so
// that git apply takes it; in double quotes, C style, when it holds a
// space, a quote, a backslash, a control byte or a byte past ASCII, as git
// quotes such names.
Text DiffName(const Text& side, const Text& path);

// The unified diff from `Old` to `New` of the page `path`: "--- a/PATH",
// "+++ b/PATH", then hunks "@@ -l,n +l,n @@" of the lines of each of
// `Changes` (as Changes gives them for the two texts) with kContextLines of
// context, hunks that would touch or overlap made one. Lines end at line
// feeds alone, so a carriage return stays part of its line; a last line
// without a line feed is followed by "\ No newline at end of file". Empty
// when there is no change. Time and memory are linear in the two texts.
Text UnifiedDiff(const Text& path, const Text& Old, const Text& New,
                 const std::vector<Change>& Changes);

#endif  // PLEXA_APP_UNIFIED_DIFF_H_
