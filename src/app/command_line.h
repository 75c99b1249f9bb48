// The command line, as texts.
#ifndef PLEXA_APP_COMMAND_LINE_H_
#define PLEXA_APP_COMMAND_LINE_H_

#include <vector>

#include "blocks/blocks.h"

// The command-line arguments as UTF-8 texts; on Windows read from the
// wide-character command line, so that names outside the code page survive.
std::vector<Text> CommandLine(int argc, char** argv);

// `args` (program, input, targets) with each target that holds * or ?
// replaced, on Windows, by the files of its folder whose names match it, in
// name order; Windows' shells leave that to the program, and no Windows
// file name holds either character. Patterns match long names only, and
// hidden and system files and folders are passed over, as dir and
// Explorer pass them over. ** as a whole part of a path stands for its
// folder and every folder below it ("pages\**\*.html"), hidden ones
// aside: the matches in each folder come before those in the folders
// within it, which are taken one by one in name order; links to folders
// are not entered. Paths made from a pattern have one separator, '\', at
// a time. A pattern that matches nothing stays as it is (and a page that
// holds a wildcard fails with "no file matches"). A path in the \\?\ form
// names a file as it is, and is never a pattern. The input is never
// expanded. Elsewhere, where the shell has expanded the arguments, they
// are returned as they are.
std::vector<Text> ExpandTargets(const std::vector<Text>& args);

#endif  // PLEXA_APP_COMMAND_LINE_H_
