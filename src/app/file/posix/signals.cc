// Signals on POSIX systems: the handler that removes the new file before a
// signal ends the run, signals held while a page changes, and the signals
// that fail a write instead of ending the run.
#include "app/file/posix/signals.h"

#include <errno.h>
#include <signal.h>

#include <cstring>

#include "app/file/page_ops.h"
#include "app/file/posix/new_file_registry.h"
#include "app/file/posix/os_calls.h"
#include "app/file/stop.h"

namespace {

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  // The kernel's own SIGIO (SI_KERNEL) is a read lease broken while this
  // run held it, for an instant: nothing to end the run for.
  if (sig == SIGIO && info && info->si_code == SI_KERNEL)
    return;
  RemovePublished();
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered as the handler returns, with the default action
}

}  // namespace

// Installed with the first new file, or the first page about to be written
// (its lease), so runs that change nothing never pay for it.
void CatchFatalSignals() {
  static bool done = false;
  if (done)
    return;
  done = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    switch (sig) {
      case SIGKILL:
      case SIGSTOP:  // cannot be caught
      case SIGCHLD:
      case SIGCONT:
      case SIGURG:  // end nothing
      case SIGWINCH:
      case SIGTSTP:
      case SIGTTIN:
      case SIGTTOU:
      case SIGPIPE:
      case SIGXFSZ:  // ignored
        continue;
    }
    // One the caller ignores (SIGHUP under nohup) is looked at first and
    // left as it is: a handler put over it, even for a moment, would let
    // that signal end the run. The C library keeps two real-time signals
    // for itself; asking for them fails harmlessly.
    struct sigaction old;
    if (g_os.sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      g_os.sigaction(sig, &action, nullptr);
  }
}

void CatchLeaseBreaks() { CatchFatalSignals(); }

HeldSignals::HeldSignals(bool hold) : held_(false) {
  if (!hold)
    return;
  sigset_t all;
  sigfillset(&all);
  held_ = g_os.sigprocmask(SIG_BLOCK, &all, &old_) == 0;
}

HeldSignals::~HeldSignals() {
  int saved = errno;
  if (held_)
    g_os.sigprocmask(SIG_SETMASK, &old_, nullptr);
  errno = saved;
}

// A held signal is acted on as its hold ends: the run never goes on.
int StopStatus() { return 0; }

void FailWritesInsteadOfDying() {
  // A report nobody reads any more, or a file-size limit, fails the write
  // that meets it instead of ending the run.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  g_os.sigaction(SIGPIPE, &ignore, nullptr);
  g_os.sigaction(SIGXFSZ, &ignore, nullptr);
}
