// The check a merged page passes before it is written, apart from the merge
// that made it: it looks only at the page's text before and after.
#ifndef PLEXA_BLOCKS_MERGE_CHECK_H_
#define PLEXA_BLOCKS_MERGE_CHECK_H_

#include "blocks/blocks.h"

// The regions of a text, as the checks see it: from the start, the next
// include marker of any name and the first end marker of its name after it
// (looked for from inside its opener, as the merge does) make a region
// whose body lies between the include marker's comment and that end
// marker's opener; the next region is looked for from that opener on. An
// include marker with no end marker of its name after it ends the regions:
// the text from there on is no body.

// Whether `New`, the merge of `Old`, changes nothing but the bodies of
// regions: with every body taken out, the two texts are byte for byte
// alike, and every region of `New` is closed by an end marker of its name
// (an include marker without one only where `Old` has it too). When not,
// sets `*Error` (when given) to kEndLost, naming the region of `New` left
// without its end, or else to kTextChanged, naming the last include marker
// of `Old` at or before the first change (the first one when the change
// comes before any); `at` is where that include marker, or the place the
// region would lose its end, lies in `Old`.
bool CheckMerge(const Text& Old, const Text& New, MergeError* Error = nullptr);

#endif  // PLEXA_BLOCKS_MERGE_CHECK_H_
