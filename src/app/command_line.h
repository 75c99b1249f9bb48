// The command line, as texts.
#ifndef PLEXA_APP_COMMAND_LINE_H_
#define PLEXA_APP_COMMAND_LINE_H_

#include <vector>

#include "blocks/blocks.h"

// The command-line arguments as UTF-8 texts; on Windows read from the
// wide-character command line, so that names outside the code page survive.
std::vector<Text> CommandLine(int argc, char** argv);

// `args` (program, input, targets) with each target that holds *, ? or **
// replaced, on Windows, by the files that match it, in name order, as
// doc/windows.md tells; a pattern that matches nothing stays as it is.
// Elsewhere, where the shell has expanded them, `args` as they are.
std::vector<Text> ExpandTargets(const std::vector<Text>& args);

#endif  // PLEXA_APP_COMMAND_LINE_H_
