/*
 * The POSIX command line: argv as texts, targets returned unexpanded.
 */
#include "app/command_line.h"

std::vector<Text> CommandLine(int argc, char** argv) {
  return std::vector<Text>(argv, argv + argc);
}

std::vector<Text> ExpandTargets(const std::vector<Text>& args) { return args; }
