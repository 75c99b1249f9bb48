// The command line, as texts.
#ifndef PLEXA_APP_COMMAND_LINE_H_
#define PLEXA_APP_COMMAND_LINE_H_

#include <vector>

#include "blocks/blocks.h"

// The command-line arguments as UTF-8 texts; on Windows read from the
// wide-character command line, so that names outside the code page survive.
std::vector<Text> CommandLine(int argc, char** argv);

#endif  // PLEXA_APP_COMMAND_LINE_H_
