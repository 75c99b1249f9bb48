// Include markers that a block's body opens and does not close, for the
// notes on an input (warnings.cc).
#ifndef PLEXA_BLOCKS_BODY_NOTES_H_
#define PLEXA_BLOCKS_BODY_NOTES_H_

#include <string_view>
#include <vector>

#include "blocks/blocks.h"

// A block of the input: its body is text[body, end).
struct BlockSpan {
  size_t body;
  size_t end;
  std::string_view name;
};

// Adds to `notes` a kOpenInBody note for each of `blocks` whose body holds
// an include marker with no end marker of its name after it in that body
// (the first such marker of the body). In time about linear in the text and
// the blocks, however they nest.
void OpenIncludeNotes(const Text& text, std::vector<BlockSpan> blocks,
                      std::vector<MarkerNote>& notes);

#endif  // PLEXA_BLOCKS_BODY_NOTES_H_
