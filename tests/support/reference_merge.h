// The literal merge, kept as the reference for the tool's own.
#ifndef PLEXA_TESTS_SUPPORT_REFERENCE_MERGE_H_
#define PLEXA_TESTS_SUPPORT_REFERENCE_MERGE_H_

#include "blocks/blocks.h"

// What MergeBlocks returns, computed the slow and obvious way.
Text ReferenceMergeBlocks(const Text& InputText, const Text& TargetText,
                          MergeError* Error = nullptr,
                          size_t Limit = kMaxTextSize);

// What CheckMerge does, with the literal marker searches: the kept bytes
// of each text built whole and compared.
bool ReferenceCheckMerge(const Text& Old, const Text& New,
                         MergeError* Error = nullptr);

// Whether every block's body in `input` holds its include regions one after
// another, each closed by an end marker of its name before any other marker
// opens, and no end marker besides. Only then is a merge with `input`
// stable: merging its result again changes nothing. (A region that holds
// another's include marker swallows it and leaves that one's end marker
// behind, where a second merge takes it for the end of an outer region.)
bool BlocksHoldFlatRegions(const Text& input);

// What PageNotes returns, found with the literal marker searches.
std::vector<MarkerNote> ReferencePageNotes(const Text& PageText,
                                           const BlockNames* Names);

#endif  // PLEXA_TESTS_SUPPORT_REFERENCE_MERGE_H_
