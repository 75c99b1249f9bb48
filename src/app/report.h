// The progress report on standard output.
#ifndef PLEXA_APP_REPORT_H_
#define PLEXA_APP_REPORT_H_

#include "blocks/blocks.h"

// Writes `text` to standard output without ending the line.
void Report(const Text& text);

// Writes `text`, ends the line and flushes. Lines end the way the platform's
// console ends them: a line feed, or on Windows a carriage return and a line
// feed. Text that is not plain ASCII is taken as UTF-8: a Windows console
// shows it as such, whatever its code page.
void ReportLine(const Text& text);

// Whether the report is written at all: with --diff, standard output holds
// the patch alone, and Report and ReportLine write nothing.
void ShowReport(bool shown);

// Writes `text` to standard output as it is, outside the report's lines
// (the patch of --diff); a failure counts as the report's.
void WriteOutput(const Text& text);

// True once any part of the report could not be written (standard output
// closed, a full disk, a reader gone).
bool ReportFailed();

// When any part of the report could not be written, says so in one line on
// standard error, with the system's words for the first failure: "cannot
// write the report", or with the report not shown, "cannot write the
// patch".
void TellReportFailure();

// Writes one line to standard error: "plexa: PATH: WHY", the path as
// Shown gives it.
void Tell(const Text& path, const Text& why);

// `path` as the report shows it: a line feed and a carriage return as the
// two characters \n and \r, so that a name cannot start a line of its own,
// and every other control byte (below 32, and 127) as \xHH, two lowercase
// hexadecimal digits, and each C1 control in UTF-8 (U+0080 to U+009F) as
// its two bytes so, so that a name cannot drive the terminal that shows
// it; every other byte as it is.
Text Shown(const Text& path);

#endif  // PLEXA_APP_REPORT_H_
