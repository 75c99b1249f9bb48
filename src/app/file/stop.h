// A run asked to stop while a page was being changed.
#ifndef PLEXA_APP_FILE_STOP_H_
#define PLEXA_APP_FILE_STOP_H_

// When the user asked the run to stop (Ctrl-C or Ctrl-Break on Windows)
// while a page was being changed, and the run let that page finish so as
// to tell of it: the status the run ends with (130 on Windows),
// once that page is told of; the run begins nothing more, not even that
// page again. 0 when it goes on: always on POSIX, where a signal held
// while a page changes ends the run as soon as the page is whole.
int StopStatus();

#endif  // PLEXA_APP_FILE_STOP_H_
