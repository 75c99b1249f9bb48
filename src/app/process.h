// Updating one target from the input.
#ifndef PLEXA_APP_PROCESS_H_
#define PLEXA_APP_PROCESS_H_

#include "blocks/blocks.h"

// Reads the input and the target, merges the input's blocks into the target
// and writes the result over it. Returns 0, or -1 after writing the reason
// (" Error read file PATH", " Error write file PATH", " Error include cycle
// NAME", ...) and a line end to standard output. A target is never written
// after a failure.
int ProcessTarget(const Text& InputPath, const Text& TargetPath);

#endif  // PLEXA_APP_PROCESS_H_
