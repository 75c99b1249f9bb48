#include <cstdio>

#include "app/report.h"

void Report(const Text& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void ReportLine(const Text& text) {
  Report(text);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::vector<Text> CommandLine(int argc, char** argv) {
  return std::vector<Text>(argv, argv + argc);
}
