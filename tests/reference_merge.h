// The literal merge, kept as the reference for the tool's own.
#ifndef PLEXA_TESTS_REFERENCE_MERGE_H_
#define PLEXA_TESTS_REFERENCE_MERGE_H_

#include "blocks/blocks.h"

// What MergeBlocks returns, computed the slow and obvious way.
Text ReferenceMergeBlocks(const Text& InputText, const Text& TargetText,
                          MergeError* Error = nullptr,
                          size_t Limit = kMaxTextSize);

// What MarkerWarnings returns, found with the literal marker searches.
std::vector<Text> ReferenceMarkerWarnings(const Text& TargetText);

#endif  // PLEXA_TESTS_REFERENCE_MERGE_H_
