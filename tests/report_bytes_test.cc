// What the report and standard error show of a path: never a byte that
// starts a line of its own or drives the terminal that shows it; and a
// report that cannot be written at all.
#include "e2e_support.h"

namespace {

using ReportBytesTest = NavTest;

TEST_F(ReportBytesTest, PathsCannotForgeReportLines) {
  Result r = Plexa({"blocks.html", "missing.html Ok\nb.html", "c\r.html"});
  EXPECT_EQ("start plexa\ninput=blocks.html\n"
            "missing.html Ok\\nb.html Error read file missing.html Ok\\nb.html\n"
            " Error\n"
            "c\\r.html Error read file c\\r.html\n Error\n",
            r.out);
}

// A name may hold any byte but / and 0: control bytes reach neither the
// report nor standard error as they are, where a terminal would act on
// them (clear the screen, move the cursor back over a line, ring).
TEST_F(ReportBytesTest, ControlBytesInNamesAreShownEscaped) {
  const Text name = "\x1b[2J\x1b[1A\b\t\x7f\x01\xc2\x9b" "1m.html";
  Put(name, kOld);
  Result r = Shell(dir_, PlexaShellCommand() + "blocks.html \"$(printf "
                             "'\\033[2J\\033[1A\\b\\t\\177\\001.html')\" "
                             "\"$(printf -- '--\\033x')\" 2>&1");
  EXPECT_EQ("start plexa\n"
            " error commandline \n"
            "plexa: unknown option '--\\x1bx'\n"
            "usage: plexa [--check | --diff] INPUT TARGET...\n",
            r.out);
  r = Plexa({"blocks.html", name, "gone\x1b.html"});
  EXPECT_EQ("start plexa\ninput=blocks.html\n"
            "\\x1b[2J\\x1b[1A\\x08\\x09\\x7f\\x01\\xc2\\x9b1m.html Ok\n"
            "gone\\x1b.html Error read file gone\\x1b.html\n Error\n",
            r.out);
  EXPECT_EQ(kNew, Get(name));
  r = Shell(dir_, PlexaShellCommand() +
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

}  // namespace
