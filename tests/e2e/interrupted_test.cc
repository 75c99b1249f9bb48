// A system call that a signal interrupts every time (EINTR: a FUSE file
// system can answer so for good), injected into the real binary by strace:
// the run ends, and the page holds its old text or its new text with
// nothing beside it.
#include <cstdio>

#include <unistd.h>

#include "e2e_support.h"

namespace {

class InterruptedTest : public PlexaTest {};

TEST_F(InterruptedTest, ACallInterruptedEveryTimeEndsTheRun) {
  if (Text(PLEXA_RUNNER) != "")
    GTEST_SKIP() << "strace would trace the emulator";
  if (Spawn(dir_, {"strace", "-V"}).status != 0)
    GTEST_SKIP() << "needs strace (Debian: apt-get install strace)";
  const Text page = "<!--include_block nav-->old<!--end_block nav-->";
  struct Case {
    const char* call;  // interrupted every time
    const char* text;  // what the page holds after
    const char* err;   // what standard error holds
  } cases[] = {
      // The new file's text.
      {"pwrite64", "old",
       "plexa: p.html: cannot write the new file beside it: pwrite: "
       "Interrupted system call\n"},
      // The report; standard error, written so too, is interrupted alike.
      {"write", "NEW", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime retries its own interrupted writes for ever
    // (it probes memory through a pipe): that case is the plain build's.
    if (Text(c.call) == "write") {
      std::printf("write interrupted for good: left to the plain build\n");
      continue;
    }
#endif
    Put("blocks.html", "<!--begin_block nav-->NEW<!--end_block nav-->");
    Put("p.html", page);
    // timeout is the test's own net: 124 when the run did not end.
    // A sanitizer's leak check cannot run under ptrace, and its own
    // messages would meet the injected faults: it is left out.
    Result r = Shell(dir_, Text("export ASAN_OPTIONS=\"${ASAN_OPTIONS:+"
                                "$ASAN_OPTIONS:}detect_leaks=0\"; "
                                "timeout 30 strace -f -qq -o /dev/null -e "
                                "trace=") +
                               c.call + " -e inject=" + c.call +
                               ":error=EINTR " + PlexaShellCommand() +
                               "blocks.html p.html 2>err; echo \" $?\"");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(Text::npos, r.out.find(" 124\n")) << "the run did not end";
    EXPECT_NE(Text::npos, r.out.find(" 1\n")) << r.out;
    EXPECT_EQ(
        "<!--include_block nav-->" + Text(c.text) + "<!--end_block nav-->",
        Get("p.html"));
    EXPECT_EQ(c.err, Get("err"));
    std::remove((dir_ + "/err").c_str());
    EXPECT_EQ((std::vector<Text>{"blocks.html", "p.html"}), Files());
  }
}

}  // namespace
