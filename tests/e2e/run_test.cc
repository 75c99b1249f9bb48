// Runs the real plexa binary in a temporary folder and checks its report,
// its exit status and the files it leaves.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {

using std::string_literals::operator""s;

const Text kBlocks =
    "<!--begin_block nav-->NAV<!--end_block nav-->\n"
    "<!--begin_block page--><main><!--include_block nav-->"
    "<!--end_block nav--></main><!--end_block page-->\n";
const Text kPage = "<p><!--include_block page-->old<!--end_block page--></p>\n";
const Text kMerged =
    "<p><!--include_block page--><main><!--include_block nav-->NAV"
    "<!--end_block nav--></main><!--end_block page--></p>\n";

// With no arguments, or with only an input, the tool writes just the start line and the
// command-line error to standard output and exits with 255, whichever of the two forms it gets.
TEST_F(PlexaTest, ShortCommandLine) {
  for (const std::vector<Text>& args :
       {std::vector<Text>{}, std::vector<Text>{"blocks.html"}}) {
    Result r = Plexa(args);
    EXPECT_EQ("start plexa\n error commandline \n", r.out);
    EXPECT_EQ(255, r.status);
  }
}

// One run with three targets: a.html is writable and gets the merged text, b.html does not exist
// and fails on reading, and c.html (mode 0444) fails on writing. The order of the report follows
// the order of the arguments.
TEST_F(PlexaTest, UpdatedMissingAndReadOnlyTargets) {
  Put("blocks.html", kBlocks);
  Put("a.html", kPage);
  Put("c.html", kPage, 0444);
  std::vector<Text> args{"blocks.html", "a.html", "b.html", "c.html"};
  // The superuser writes any file, so the tool runs as an ordinary user.
  Result r;
  // The superuser would pass the 0444 check on c.html. So the tool runs as uid 65534 instead, and
  // a.html is opened to everyone and handed to that user so that it can still be written.
  if (geteuid() == 0) {
    chmod((dir_ + "/a.html").c_str(), 0666);
    Chown("a.html", 65534, 65534);
    r = Spawn(dir_, AsNobody(args));
  } else {
    r = Plexa(args);
  }
  EXPECT_EQ(
      "start plexa\n"
      "input=blocks.html\n"
      "a.html Ok\n"
      "b.html Error read file b.html\n"
      " Error\n"
      "c.html Error write file c.html\n"
      " Error\n",
      r.out);
  // Status 1 comes from any failed target, even though a.html succeeded in the same run.
  EXPECT_EQ(1, r.status) << "some targets failed";
  // The failed write leaves c.html byte for byte as it was; a.html holds the page with the nested
  // nav block already filled.
  EXPECT_EQ(kMerged, Get("a.html"));
  EXPECT_EQ(kPage, Get("c.html"));
}

// The immutable flag is set by PLEXA_CHATTR and taken off right after the run, before the checks.
// An immutable file cannot be deleted, so clearing it first keeps the folder removable whatever
// the checks find.
TEST_F(PlexaTest, ImmutableTargetIsReportedAndKept) {
  Put("blocks.html", kBlocks);
  Put("c.html", kPage);
  PLEXA_CHATTR("+i", "c.html");
  Result r = Plexa({"blocks.html", "c.html"});
  Spawn(dir_, {"chattr", "-i", "c.html"});
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "c.html Error write file c.html\n Error\n",
      r.out);
  EXPECT_EQ(kPage, Get("c.html"));
}

TEST_F(PlexaTest, AppendOnlyTargetIsReportedWhetherItChangesOrNot) {
  // An append-only page may only grow: it can take no new text, and the
  // report must not depend on whether it needed one.
  Put("blocks.html", kBlocks);
  Put("stale.html", kPage);
  // same.html already holds the merged text, yet the expected report still gives it a write error.
  // Its check sits next to stale.html's so that the outcome cannot hang on whether the text
  // changes.
  Put("same.html", kMerged);
  PLEXA_CHATTR("+a", "stale.html");
  PLEXA_CHATTR("+a", "same.html");
  Result r = Plexa({"blocks.html", "stale.html", "same.html"});
  // Both flags are cleared before the checks, for the same reason as in the immutable case.
  Spawn(dir_, {"chattr", "-a", "stale.html", "same.html"});
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "stale.html Error write file stale.html\n Error\n"
      "same.html Error write file same.html\n Error\n",
      r.out);
  EXPECT_EQ(kPage, Get("stale.html"));
  EXPECT_EQ(kMerged, Get("same.html"));
}

// The input is missing, so every target names the input in its error, not itself, and that
// includes a.html given twice. a.html keeps its old text.
TEST_F(PlexaTest, MissingInputFailsEveryTargetAndWritesNone) {
  Put("a.html", kPage);
  Result r = Plexa({"none.html", "a.html", "a.html", "b.html"});
  EXPECT_EQ(
      "start plexa\n"
      "input=none.html\n"
      "a.html Error read file none.html\n Error\n"
      "a.html Error read file none.html\n Error\n"
      "b.html Error read file none.html\n Error\n",
      r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(kPage, Get("a.html"));
}

TEST_F(PlexaTest, EveryFailureSaysWhyOnStandardError) {
  Put("blocks.html", kBlocks);
  // Mode 0000 makes opening fail, while mode 0444 only fails the write-access check. The expected
  // messages tell the two cases apart (openat against faccessat).
  Put("locked.html", kPage, 0000);
  Put("ro.html", kPage, 0444);
  Put("ok.html", kPage, 0666);
  mkdir((dir_ + "/folder").c_str(), 0755);
  // Permissions stop an ordinary user only: as the superuser, the tool
  // runs as nobody.
  std::vector<Text> args = {"blocks.html", "missing.html", "folder",
                            "locked.html", "ro.html",      "ok.html/",
                            "nothere/",    "ok.html"};
  // As the superuser, the words from AsNobody are the whole command. Otherwise the tool's name is
  // put in front of the quoted arguments.
  Text command =
      geteuid() == 0 ? ShellWords(AsNobody(args)) : "plexa " + ShellWords(args);
  Result r = Shell(dir_, command + "2>err.txt");
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "missing.html Error read file missing.html\n Error\n"
      "folder Error read file folder\n Error\n"
      "locked.html Error read file locked.html\n Error\n"
      "ro.html Error write file ro.html\n Error\n"
      "ok.html/ Error read file ok.html/\n Error\n"
      "nothere/ Error read file nothere/\n Error\n"
      "ok.html Ok\n",
      r.out);
  // Each failing target leaves one line on standard error: tool name, path, the call that failed
  // where one is named, and the system's message. "ok.html/" fails in fstatat because a trailing
  // slash asks for a directory. ok.html itself adds nothing.
  EXPECT_EQ(
      "plexa: missing.html: openat: No such file or directory\n"
      "plexa: folder: Is a directory\n"
      "plexa: locked.html: openat: Permission denied\n"
      "plexa: ro.html: faccessat: Permission denied\n"
      "plexa: ok.html/: fstatat: Not a directory\n"
      "plexa: nothere/: fstatat: No such file or directory\n",
      Get("err.txt"));
  // A missing input is told once, though every target reports it.
  Put("a.html", kPage);
  // Two targets both report the missing input, yet the expectation below holds a single line on
  // standard error.
  r = Shell(dir_, "plexa none.html a.html a.html 2>err.txt");
  EXPECT_EQ(
      "start plexa\ninput=none.html\n"
      "a.html Error read file none.html\n Error\n"
      "a.html Error read file none.html\n Error\n",
      r.out);
  EXPECT_EQ("plexa: none.html: openat: No such file or directory\n",
            Get("err.txt"));
}

// A page that is empty, or that has no markers, is Ok and keeps its bytes.
TEST_F(PlexaTest, TargetsThatNeedNoChange) {
  Put("blocks.html", kBlocks);
  Put("empty.html", "");
  Put("plain.html", "<p>no markers</p>\n");
  Result r = Plexa({"blocks.html", "empty.html", "plain.html"});
  EXPECT_EQ("start plexa\ninput=blocks.html\nempty.html Ok\nplain.html Ok\n",
            r.out);
  EXPECT_EQ("", Get("empty.html"));
  EXPECT_EQ("<p>no markers</p>\n", Get("plain.html"));
}

TEST_F(PlexaTest, EveryByteIsKept) {
  // The `s` suffix makes std::string literals. These keep their embedded NUL bytes, which building
  // from a plain char pointer would cut off at the first one.
  Put("blocks.html",
      "\xef\xbb\xbf<!--begin_block nav-->N\0V\r\n\x1a\xff"
      "<!--end_block nav-->"s);
  // The replaced region holds "old" followed by a NUL. Both go, while the NULs, carriage returns
  // and high bytes outside the region, and all those inside the block, come through unchanged.
  Text page = "\xef\xbb\xbf\0\r\n"s + "<!--include_block nav-->old\0"s +
              "<!--end_block nav-->\r\n\0\x80tail"s;
  Put("p.html", page);
  Result r = Plexa({"blocks.html", "p.html"});
  EXPECT_EQ("start plexa\ninput=blocks.html\np.html Ok\n", r.out);
  EXPECT_EQ("\xef\xbb\xbf\0\r\n"s +
                "<!--include_block nav-->N\0V\r\n\x1a\xff"s +
                "<!--end_block nav-->\r\n\0\x80tail"s,
            Get("p.html"));
}

// both.html is both the input and a target given twice. Its include of nav is filled from its own
// definition in the same file, and both runs report Ok.
TEST_F(PlexaTest, SameTargetTwiceAndInputAsItsOwnTarget) {
  Text both = "<!--begin_block nav-->NAV<!--end_block nav-->" +
              Text("<!--include_block nav-->old<!--end_block nav-->");
  Put("both.html", both);
  Put("p.html", kPage);
  Put("blocks.html", kBlocks);
  Result r = Plexa({"both.html", "both.html", "both.html"});
  EXPECT_EQ("start plexa\ninput=both.html\nboth.html Ok\nboth.html Ok\n",
            r.out);
  EXPECT_EQ(
      "<!--begin_block nav-->NAV<!--end_block nav-->"
      "<!--include_block nav-->NAV<!--end_block nav-->",
      Get("both.html"));
  // The second p.html finds the text the first one wrote, already merged, and is still Ok.
  r = Plexa({"blocks.html", "p.html", "p.html"});
  EXPECT_EQ("start plexa\ninput=blocks.html\np.html Ok\np.html Ok\n", r.out);
  EXPECT_EQ(kMerged, Get("p.html"));
}

// aa includes bb and bb includes aa. loop.html fails with a cycle named by the block it asked for,
// and is left untouched. fine.html in the same run still gets block cc.
TEST_F(PlexaTest, CycleFailsThatTargetOnly) {
  Put("blocks.html",
      "<!--begin_block aa-->A<!--include_block bb--><!--end_block bb-->"
      "<!--end_block aa-->"
      "<!--begin_block bb-->B<!--include_block aa--><!--end_block aa-->"
      "<!--end_block bb-->"
      "<!--begin_block cc-->C<!--end_block cc-->");
  Text loop = "<!--include_block aa-->old<!--end_block aa-->";
  Put("loop.html", loop);
  Put("fine.html", "<!--include_block cc--><!--end_block cc-->");
  Result r = Plexa({"blocks.html", "loop.html", "fine.html"});
  EXPECT_EQ(
      "start plexa\n"
      "input=blocks.html\n"
      "loop.html Error include cycle aa\n"
      " Error\n"
      "fine.html Ok\n",
      r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(loop, Get("loop.html"));
  EXPECT_EQ("<!--include_block cc-->C<!--end_block cc-->", Get("fine.html"));
}

TEST_F(PlexaTest, InputThatGivesItsTextOnlyOnce) {
  // A pipe, a named pipe and standard input are read once, and that text
  // fills every target.
  const Text page = "<!--include_block nav-->old<!--end_block nav-->";
  const Text blocks = "<!--begin_block nav-->piped<!--end_block nav-->";
  const Text merged = "<!--include_block nav-->piped<!--end_block nav-->";
  Put("blocks.html", blocks);
  // One named pipe serves every case. In the named-pipe case a background cat fills it once the
  // tool opens it for reading.
  ASSERT_EQ(0, mkfifo((dir_ + "/fifo").c_str(), 0600));
  struct Case {
    const char* what;
    Text command;
  } cases[] = {
      {"a pipe", "plexa <(cat blocks.html) a.html b.html c.html"},
      {"a named pipe",
       "cat blocks.html > fifo & plexa fifo a.html b.html c.html"},
      {"standard input", "plexa - a.html b.html c.html < blocks.html"},
      {"standard input from a pipe",
       "cat blocks.html | plexa - a.html b.html c.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh stale pages, since the case before filled them.
    for (const char* name : {"a.html", "b.html", "c.html"}) Put(name, page);
    // Process substitution shows up as /dev/fd/N, where N varies, so sed turns that report line
    // into input=FD.
    Result r =
        Shell(dir_, "{ " + c.command +
                        "; } | sed 's|^input=/dev/fd/[0-9]*$|input=FD|'");
    // Expected input name: "-" for standard input, "fifo" for the named pipe, FD for the
    // process-substitution case.
    Text input = c.command.find(" - ") != Text::npos      ? "-"
                 : c.command.find("fifo a") != Text::npos ? "fifo"
                                                          : "FD";
    EXPECT_EQ(
        "start plexa\ninput=" + input + "\na.html Ok\nb.html Ok\nc.html Ok\n",
        r.out);
    for (const char* name : {"a.html", "b.html", "c.html"})
      EXPECT_EQ(merged, Get(name)) << name;
  }
  // A file named - is reached as ./-.
  Put("-", blocks);
  Put("a.html", page);
  Result r = Plexa({"./-", "a.html"});
  EXPECT_EQ("start plexa\ninput=./-\na.html Ok\n", r.out);
  EXPECT_EQ(merged, Get("a.html"));
}

TEST_F(PlexaTest, UsageHelpAndVersion) {
  // With 2>&1, the usage line from standard error appears after the report. The run with
  // 2>/dev/null shows that the usage line is not on standard output.
  Result r = Shell(dir_, "plexa 2>&1");
  EXPECT_EQ(
      "start plexa\n error commandline \nusage: plexa [--check | --diff] INPUT "
      "TARGET...\n",
      r.out);
  EXPECT_EQ(255, r.status);
  r = Shell(dir_, "plexa 2>/dev/null");
  EXPECT_EQ("start plexa\n error commandline \n", r.out)
      << "the usage goes to standard error";
  r = Plexa({"--help"});
  EXPECT_EQ(0, r.status);
  // find returns 0 only when the usage line opens the help text.
  EXPECT_EQ(0u, r.out.find("usage: plexa [--check | --diff] INPUT TARGET...\n"))
      << r.out;
  EXPECT_NE(Text::npos, r.out.find("man plexa")) << r.out;
  EXPECT_EQ(r.out, Plexa({"-h"}).out) << "-h is --help";
  r = Plexa({"--version"});
  EXPECT_EQ(0, r.status);
  // PLEXA_VERSION is a string macro that the build defines, joined here by literal concatenation.
  EXPECT_EQ("plexa " PLEXA_VERSION "\n", r.out);
}

// Status is 0 only when every target is Ok. A report that cannot be written, because /dev/full
// refuses writes or standard output is closed, also gives 1.
TEST_F(PlexaTest, ExitStatusTellsWhetherEveryTargetIsOk) {
  Put("blocks.html", kBlocks);
  Put("a.html", kPage);
  struct Case {
    const char* what;
    Text command;
    int status;
  } cases[] = {
      {"every target Ok", "plexa blocks.html a.html a.html", 0},
      {"a misspelled input", "plexa blocs.html a.html", 1},
      {"one target missing", "plexa blocks.html a.html none.html", 1},
      {"a report that cannot be written", "plexa blocks.html a.html >/dev/full",
       1},
      {"standard output closed", "plexa blocks.html a.html >&-", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("a.html", kPage);
    EXPECT_EQ(c.status, Shell(dir_, c.command).status);
    // The updates go on, whether or not anyone reads the report.
    if (Text(c.what) != "a misspelled input") {
      EXPECT_EQ(kMerged, Get("a.html"));
    }
  }
  // A reader that goes away does not stop the run half-way.
  Put("a.html", kPage);
  Put("b.html", kPage);
  // head exits after one byte, so the rest of the report has no reader, yet both pages below are
  // still merged.
  Shell(dir_, "plexa blocks.html a.html b.html | head -c 1 >/dev/null");
  EXPECT_EQ(kMerged, Get("a.html"));
  EXPECT_EQ(kMerged, Get("b.html"));
}

TEST_F(PlexaTest, FileTooLargeToHold) {
  Put("blocks.html", kBlocks);
  Put("huge.html", "");
  // A sparse file past 2 GiB: refused from its length, without reading it.
  ASSERT_EQ(0, truncate((dir_ + "/huge.html").c_str(), 3LL << 30));
  // p.html was never created, so it fails on reading, as the report expects.
  Result r = Plexa({"blocks.html", "huge.html", "p.html"});
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "huge.html Error read file huge.html\n Error\n"
      "p.html Error read file p.html\n Error\n",
      r.out);
  struct stat st;
  ASSERT_EQ(0, stat((dir_ + "/huge.html").c_str(), &st));
  // The size is unchanged, so the refused page was neither cut nor rewritten.
  EXPECT_EQ(3LL << 30, st.st_size);
  // Only a build with a 4-byte size_t runs this. 3LL << 29 is 1.5 GiB, under the 2 GiB case above
  // but over what that build holds.
  if (sizeof(size_t) == 4) {
    // A 32-bit tool holds texts of about 1 GiB at most: a page of 1.5 GiB
    // is refused from its length as well.
    ASSERT_EQ(0, truncate((dir_ + "/huge.html").c_str(), 3LL << 29));
    r = Plexa({"blocks.html", "huge.html"});
    EXPECT_EQ(
        "start plexa\ninput=blocks.html\n"
        "huge.html Error read file huge.html\n Error\n",
        r.out);
  }
}

}  // namespace
