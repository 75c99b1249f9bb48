// The signals a run meets, driven through the table of system calls: one
// the caller ignores stays ignored, and the handler that removes a new file
// removes nothing else.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/file/temp_name.h"
#include "mend_support.h"

namespace {

using namespace mend_support;

// A run started under nohup (SIGHUP ignored) is never ended by SIGHUP,
// not even while the handlers are put in place with its first new file:
// SIGHUP comes before and as every sigaction call returns. The process
// must be one whose first new file is still to come: the death test's
// own, started afresh.
TEST_F(MendTest, ANohupRunKeepsSighupIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Text page = Path("a.html");
  Put(page, "old text");
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        Fault hup;
        hup.call = "sigaction";
        hup.every = true;
        hup.hook = hup.after = [] { raise(SIGHUP); };
        g_faults.Arm(hup);
        int r = WriteWholeFile(*fs_, page, "new text");
        int struck = g_faults.struck();
        g_faults.Reset();
        struct sigaction now;
        sigaction(SIGHUP, nullptr, &now);
        raise(SIGHUP);
        int status = r != 0                      ? 1
                     : struck == 0               ? 2
                     : now.sa_handler != SIG_IGN ? 3
                     : Slurp(page) != "new text" ? 4
                     : Others("a.html") != ""    ? 5
                                                 : 0;
        // The death test's own folder: its process ends without TearDown.
        std::filesystem::remove_all(dir_);
        _exit(status);
      },
      testing::ExitedWithCode(0), "");
}

// A signal that comes as the new file's name is drawn, while another file
// holds that name (linkat fails with EEXIST), leaves that file alone: the
// handler removes only the file it was told of.
TEST_F(MendTest, ASignalWhileANameIsTakenSparesTheFileThatHoldsIt) {
  const uint64_t seed = 0x0123456789abcdefull;
  TemporaryNumbers numbers(seed);
  const Text page = Path("a.html");
  const Text taken = TemporaryName(Text("a.html"), numbers.Next());
  Put(page, "old text");
  Put(Path(taken), "another's");
  // Held, as a living run holds its new file: no leftover to remove.
  int held = open(Path(taken).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, flock(held, LOCK_EX)) << strerror(errno);
  Fault term;
  term.call = "linkat";
  term.after = [] { raise(SIGTERM); };
  int ended_by = EndingSignalOf([&] {
    g_faults.Arm(term);
    std::unique_ptr<FileSystem> seeded = RealFileSystem(seed);
    WriteWholeFile(*seeded, page, "new text");
  });
  close(held);
  ASSERT_EQ(SIGTERM, ended_by) << "the signal did not strike";
  EXPECT_EQ("old text", Slurp(page));
  EXPECT_EQ("another's", Slurp(Path(taken)));
  EXPECT_EQ(taken + " ", Others("a.html"));
}

}  // namespace
