// A signal that ends the run at every system call of a page's update.
//
// For each way of fails_once_test.cc, a clean run records the calls the file
// layer makes; then, for each occurrence of each of them, a child process
// runs the update as the tool does (writes to a closed pipe fail, and the
// first new file installs the handler that removes it) and raises SIGTERM,
// SIGINT or SIGHUP just before the call, or just as it returns. The child
// must end by that signal (where the tool holds signals, once the page is
// whole), and leave the page with its old or its new text, byte for byte,
// and its owner, group, mode, access list and attributes as they were, or
// as a new page gets them; and nothing beside it.
// The suite runs it as root and, through CTest, as an ordinary user.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <map>

#include "sweep_support.h"

using namespace sweep;

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Whether `sig` is ignored in this process, as under nohup: the child
// then finishes its update.
bool Ignored(int sig) {
  struct sigaction now;
  return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

TEST_P(SweepTest, ASignalAtEveryCallEndsTheRunAndKeepsThePromises) {
  const Way& w = GetParam();
  PosixFaults faults;
  ASSERT_NO_FATAL_FAILURE(RunClean(faults));

  // In the child: the update, or the check, with the signal armed at one
  // moment; its status says whether it ended as the clean run did.
  auto child = [&](const Fault& f) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // A process starts with no signal held; the sweeps before this one may
    // have left this test program holding them (a hold whose end they made
    // fail).
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    FailWritesInsteadOfDying();
    faults.RefuseUnnamedFiles(w.no_unnamed);
    g_faults.Arm(f);
    int status;
    {
      // Gone before the end, as in the clean run: its folders close.
      std::unique_ptr<FileSystem> fs = RealFileSystem(1);
      Input input(*fs, Dir() + "/blocks.html");
      status = int(ProcessTarget(*fs, input, Page(), w.mode));
    }
    _exit(status == clean_.status ? 0 : 1);
  };

  std::map<Text, int> seen;
  int cases = 0;
  auto start = std::chrono::steady_clock::now();
  for (const Text& call : calls_) {
    int nth = ++seen[call];
    for (int sig : kSignals) {
      for (bool after : {false, true}) {
        SCOPED_TRACE(Text(w.name) + AsWho() + ": " + sigabbrev_np(sig) +
                     (after ? " as " : " before ") + call + " #" +
                     std::to_string(nth) + (after ? " returns" : ""));
        ++cases;
        ASSERT_NO_FATAL_FAILURE(Prepare());
        Fault f;
        f.call = call;
        f.nth = nth;
        (after ? f.after : f.hook) = [sig] { raise(sig); };
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_NE(-1, pid) << strerror(errno);
        if (pid == 0)
          child(f);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        Left left;
        left.page = page_rights::Take(Page());
        left.names = page_rights::Names(Dir());
        Clear();
        if (Ignored(sig)) {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
              << "an ignored signal changed the run: status " << status;
        } else {
          EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
              << "the run did not end by the signal: "
              << (WIFEXITED(status) ? "exited with " : "status ")
              << (WIFEXITED(status) ? WEXITSTATUS(status) : status);
        }
        EXPECT_TRUE(left.page == before_ || left.page == expected_)
            << "the page is neither as it was nor as the update makes it: "
            << left.page << "\n(before: " << before_
            << ";\n after the update: " << expected_ << ")";
        EXPECT_EQ(names_, left.names)
            << "the folder holds other names after the run";
      }
    }
  }
  const long long ms = MsSince(start);
  std::cout << "sweep of signals " << w.name << AsWho() << ": " << calls_.size()
            << " calls, " << cases << " cases in " << ms << " ms\n";
}
