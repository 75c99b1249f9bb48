// A run asked to stop while a page was being changed.
#ifndef PLEXA_APP_FILE_STOP_H_
#define PLEXA_APP_FILE_STOP_H_

// The status to end with (130) once the page that a Ctrl-C waited for is
// told of, the run beginning nothing more; 0 when it goes on (always on
// POSIX, where a held signal ends the run itself). See doc/writing.md.
int StopStatus();

#endif  // PLEXA_APP_FILE_STOP_H_
