// The platform's part of the report: standard output itself.
#ifndef PLEXA_APP_STANDARD_OUTPUT_H_
#define PLEXA_APP_STANDARD_OUTPUT_H_

#include "blocks/blocks.h"

// How a report line ends: a line feed, or on Windows a carriage return and
// a line feed, as the console ends lines.
extern const char kLineEnd[];

// Writes all of `text` to standard output. On Windows a console gets it as
// UTF-16, so that any name shows as it is; a file or a pipe gets the UTF-8
// bytes themselves. False when it could not be written whole.
bool WriteStandardOutput(const Text& text);

// The system's error number (errno, or GetLastError on Windows) of the
// first write to standard output that failed; 0 when none failed or the
// system gave none.
int StandardOutputError();

// Writes all of `text` to standard error, as WriteStandardOutput; a
// failure there has nowhere to be told.
void WriteStandardError(const Text& text);

#endif  // PLEXA_APP_STANDARD_OUTPUT_H_
