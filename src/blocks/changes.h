// What a merge changed in its target, told from the stretches it kept.
#ifndef PLEXA_BLOCKS_CHANGES_H_
#define PLEXA_BLOCKS_CHANGES_H_

#include <vector>

#include "blocks/blocks.h"

// A stretch of a merge's target that a replacement passed through:
// target[old_at, old_end) became result[new_at, new_end). `from` is where
// the merge stopped keeping the target (at or before old_at).
struct Change {
  Position from;
  Position old_at, old_end;
  Position new_at, new_end;
};

// The changes from `Target` to `Result`, which a merge made keeping the
// stretches `Kept` (as MergeBlocks sets them): the stretches between kept
// ones, in order, less the bytes both sides share at their ends; none where
// nothing changed. Outside them the two texts are the same.
std::vector<Change> Changes(const Text& Target, const Text& Result,
                            const std::vector<KeptRun>& Kept);

// An include region of a target that a merge changed: its include marker's
// opener and its name.
struct StaleRegion {
  Position at;
  Text name;
};

// The include regions of `Target` that `Changes` fall in, in order, each
// once: for each change, the last include marker of the target that opens
// before the merge stopped keeping it, as every replacement begins inside
// the comment of the marker that asked for it.
std::vector<StaleRegion> StaleRegions(const Text& Target,
                                      const std::vector<Change>& Changes);

#endif  // PLEXA_BLOCKS_CHANGES_H_
