// Signals on POSIX systems: the handler that removes a run's new file
// before a signal ends the run, and holding signals while a page changes.
#ifndef PLEXA_APP_FILE_POSIX_SIGNALS_H_
#define PLEXA_APP_FILE_POSIX_SIGNALS_H_

#include <signal.h>

// Installs, once a run, the handler that removes the new file (see
// new_file_registry.h) for every signal whose default action ends the
// process; one that the run was started to ignore stays ignored.
void CatchFatalSignals();

// Makes sure that a read lease broken in the instant this run holds one
// (PosixPage::NoOtherWriter) does not end the run: the kernel's SIGIO is
// let pass, any other still ends it. As CatchFatalSignals.
void CatchLeaseBreaks();

// With `hold`, holds every catchable signal for as long as it lives; those
// that came meanwhile are acted on when it goes. Without, does nothing.
class HeldSignals {
 public:
  explicit HeldSignals(bool hold = true);
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t old_;
  bool held_;
};

#endif  // PLEXA_APP_FILE_POSIX_SIGNALS_H_
