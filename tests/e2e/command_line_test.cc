// The command line's options: --check, which writes nothing, and unknown
// options, which stop the run before anything is read or written. (What
// --check makes of marker mistakes is in markers_test.cc.)
#include <sys/stat.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {

class CheckTest : public NavTest {
 protected:
  // Every name under the test folder with its inode, size, mode and
  // modification time: what --check must leave exactly as it was.
  Text Snapshot() {
    return Shell(dir_, "find . -printf '%p %i %s %m %T@\\n' | sort").out;
  }
};

TEST_F(CheckTest, CheckWritesNothingAndNamesEveryStalePage) {
  Put("blocks.html", kBlocks);
  Put("stale.html", kOld);
  Put("fresh.html", kNew);
  Put("ro.html", kOld, 0444);
  mkdir((dir_ + "/sub").c_str(), 0755);
  Put("sub/stale.html", kOld);
  Text before = Snapshot();
  Text err;
  Result r = WithErrors(
      "--check blocks.html stale.html fresh.html sub/stale.html missing.html "
      "ro.html",
      &err);
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "stale.html Error out of date\n"
      "fresh.html Ok\n"
      "sub/stale.html Error out of date\n"
      "missing.html Error read file missing.html\n Error\n"
      "ro.html Error out of date\n",
      r.out);
  EXPECT_EQ(2, r.status) << "missing.html could not be checked";
  EXPECT_EQ(
      "plexa: stale.html:1: block nav is out of step with blocks.html\n"
      "plexa: sub/stale.html:1: block nav is out of step with "
      "blocks.html\n"
      "plexa: missing.html: openat: No such file or directory\n"
      "plexa: ro.html:1: block nav is out of step with blocks.html\n",
      err);
  EXPECT_EQ(before, Snapshot());
  // Every page in step: exit status 0; the option may stand anywhere.
  r = Plexa({"blocks.html", "fresh.html", "--check"});
  EXPECT_EQ("start plexa\ninput=blocks.html\nfresh.html Ok\n", r.out);
  EXPECT_EQ(0, r.status);
  // A run, then a check, agree.
  r = Plexa({"blocks.html", "stale.html"});
  EXPECT_EQ(0, Plexa({"--check", "blocks.html", "stale.html"}).status);
}

TEST_F(CheckTest, UnknownOptionsStopTheRunBeforeAnythingIsWritten) {
  Put("blocks.html", kBlocks);
  Put("p.html", kOld);
  Text before = Snapshot();
  for (const Text& args :
       {Text("blocks.html --dry-run p.html"), Text("-n blocks.html p.html"),
        Text("blocks.html p.html --check=yes")}) {
    SCOPED_TRACE(args);
    Text err;
    Result r = WithErrors(args, &err);
    EXPECT_EQ("start plexa\n error commandline \n", r.out);
    EXPECT_EQ(255, r.status);
    Text option = args.substr(args.find('-'));
    option = option.substr(0, option.find(' '));
    EXPECT_EQ("plexa: unknown option '" + option +
                  "'\nusage: plexa [--check | --diff] INPUT TARGET...\n",
              err);
    EXPECT_EQ(before, Snapshot());
  }
  // --help and --version anywhere print their text and do nothing else.
  Result r = Plexa({"blocks.html", "p.html", "--help"});
  EXPECT_EQ(0u,
            r.out.find("usage: plexa [--check | --diff] INPUT TARGET...\n"));
  EXPECT_EQ(0, r.status);
  r = Plexa({"blocks.html", "--version", "p.html"});
  EXPECT_EQ("plexa " PLEXA_VERSION "\n", r.out);
  EXPECT_EQ(before, Snapshot());
  // After --, and as ./-x.html, a page's name may begin with a dash; '-'
  // alone is standard input.
  Put("-x.html", kOld);
  r = Plexa({"blocks.html", "--", "-x.html"});
  EXPECT_EQ("start plexa\ninput=blocks.html\n-x.html Ok\n", r.out);
  EXPECT_EQ(kNew, Get("-x.html"));
  Put("-x.html", kOld);
  r = Shell(dir_, "plexa - ./-x.html < blocks.html");
  EXPECT_EQ("start plexa\ninput=-\n./-x.html Ok\n", r.out);
  EXPECT_EQ(kNew, Get("-x.html"));
}

}  // namespace
