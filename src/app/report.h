// The progress report on standard output, and the command line it reports.
#ifndef PLEXA_APP_REPORT_H_
#define PLEXA_APP_REPORT_H_

#include <vector>

#include "blocks/blocks.h"

// Writes `text` to standard output without ending the line.
void Report(const Text& text);

// Writes `text`, ends the line and flushes. Lines end the way the platform's
// console ends them: a line feed, or on Windows a carriage return and a line
// feed. Text that is not plain ASCII is taken as UTF-8: a Windows console
// shows it as such, whatever its code page.
void ReportLine(const Text& text);

// The command-line arguments as UTF-8 texts; on Windows read from the
// wide-character command line, so that names outside the code page survive.
std::vector<Text> CommandLine(int argc, char** argv);

#endif  // PLEXA_APP_REPORT_H_
