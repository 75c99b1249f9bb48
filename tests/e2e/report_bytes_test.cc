// What the report and standard error show of a path: never a byte that
// starts a line of its own or drives the terminal that shows it; and a
// report that cannot be written at all.
#include <sys/file.h>

#include "e2e_support.h"

namespace {

using ReportBytesTest = NavTest;

TEST_F(ReportBytesTest, PathsCannotForgeReportLines) {
  Result r = Plexa({"blocks.html", "missing.html Ok\nb.html", "c\r.html"});
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "missing.html Ok\\nb.html Error read file missing.html Ok\\nb.html\n"
      " Error\n"
      "c\\r.html Error read file c\\r.html\n Error\n",
      r.out);
}

// A name may hold any byte but / and 0: control bytes reach neither the
// report nor standard error as they are, where a terminal would act on
// them (clear the screen, move the cursor back over a line, ring).
TEST_F(ReportBytesTest, ControlBytesInNamesAreShownEscaped) {
  const Text name =
      "\x1b[2J\x1b[1A\b\t\x7f\x01\xc2\x9b"
      "1m.html";
  Put(name, kOld);
  Result r = Shell(dir_, PlexaShellCommand() +
                             "blocks.html \"$(printf "
                             "'\\033[2J\\033[1A\\b\\t\\177\\001.html')\" "
                             "\"$(printf -- '--\\033x')\" 2>&1");
  EXPECT_EQ(
      "start plexa\n"
      " error commandline \n"
      "plexa: unknown option '--\\x1bx'\n"
      "usage: plexa [--check | --diff] INPUT TARGET...\n",
      r.out);
  r = Plexa({"blocks.html", name, "gone\x1b.html"});
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "\\x1b[2J\\x1b[1A\\x08\\x09\\x7f\\x01\\xc2\\x9b1m.html Ok\n"
      "gone\\x1b.html Error read file gone\\x1b.html\n Error\n",
      r.out);
  EXPECT_EQ(kNew, Get(name));
  r = Shell(dir_,
            PlexaShellCommand() +
                "blocks.html \"$(printf 'gone\\033.html')\" 2>&1 >/dev/null");
  EXPECT_EQ("plexa: gone\\x1b.html: openat: No such file or directory\n",
            r.out);
}

TEST_F(ReportBytesTest, AReportThatCannotBeWrittenIsToldOnStandardError) {
  struct Case {
    const char* command;
    const char* err;
    int status;
    bool updated;  // a.html was brought in step
  } cases[] = {
      {"plexa blocks.html a.html >/dev/full",
       "plexa: standard output: cannot write the report: No space left on "
       "device\n",
       1, true},
      {"plexa blocks.html a.html >&-",
       "plexa: standard output: cannot write the report: Bad file "
       "descriptor\n",
       1, true},
      {"plexa --help >/dev/full",
       "plexa: standard output: cannot write the report: No space left on "
       "device\n",
       1, false},
      {"plexa blocks.html a.html >/dev/null", "", 0, true},
      // With --diff standard output is the patch, and it is the patch
      // that is lost.
      {"plexa --diff blocks.html a.html >/dev/full",
       "plexa: standard output: cannot write the patch: No space left on "
       "device\n",
       2, false},
      {"plexa --check blocks.html a.html >/dev/full",
       "plexa: a.html:1: block nav is out of step with blocks.html\n"
       "plexa: standard output: cannot write the report: No space left on "
       "device\n",
       2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Put("a.html", kOld);
    // Standard error to standard output, which the test reads.
    Result r = Shell(dir_, Text("exec 3>&1; ") + c.command + " 2>&3");
    EXPECT_EQ(c.err, r.out);
    EXPECT_EQ(c.status, r.status);
    // The updates go on all the same.
    EXPECT_EQ(c.updated ? kNew : kOld, Get("a.html"));
  }
}

// A report whose first lines cannot be written (a pipe left full, and not
// waited on: O_NONBLOCK) is not written any more once the pipe has room
// again, and the run still exits with 1: what it left out was lost. The
// run waits for its page, which the test holds, while the pipe is emptied.
TEST_F(ReportBytesTest, AReportThatFailedOnceEndsInStatusOne) {
  Put("a.html", kOld);
  const Text page = dir_ + "/a.html", err = dir_ + "/err";
  int held = open(page.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  int fds[2];
  ASSERT_EQ(0, pipe2(fds, O_NONBLOCK | O_CLOEXEC));
  const Text fill(4096, 'x');
  while (write(fds[1], fill.data(), fill.size()) > 0) {
  }
  ASSERT_EQ(EAGAIN, errno);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int to = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fds[1], 1);
    dup2(to, 2);
    ExecIn(dir_, Concat(PlexaCommand(), {"blocks.html", "a.html"}));
  }
  close(fds[1]);
  EXPECT_TRUE(WaitWhileAlive(pid, [&] {
    return Get("err").find("waiting for another program") != Text::npos;
  })) << Get("err");
  // Room again, for every line to come.
  char buf[4096];
  while (read(fds[0], buf, sizeof buf) > 0) {
  }
  close(held);
  int status = 0;
  waitpid(pid, &status, 0);
  Text after;
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) after.append(buf, size_t(n));
  close(fds[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ("", after);
  EXPECT_EQ(kNew, Get("a.html"));
  EXPECT_NE(Text::npos,
            Get("err").find("plexa: standard output: cannot write the "
                            "report: Resource temporarily unavailable\n"))
      << Get("err");
}

}  // namespace
