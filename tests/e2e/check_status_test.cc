// What --check and --diff tell, end to end: exit status 0 when every page
// is in step, 1 when some are only out of step, 2 when some could not be
// checked, while a run keeps 0, 1 and 255; the report line of each kind of
// page; and each stale region told at its include marker's line.
#include "e2e_support.h"
#include "markup.h"

namespace {

const Text kAllBlocks =
    "<!--begin_block nav-->NEW<!--end_block nav-->\n"
    "<!--begin_block top-->T<!--include_block nav--><!--end_block nav-->"
    "<!--end_block top-->\n"
    "<!--begin_block cy-->C<!--include_block cz--><!--end_block cz-->"
    "<!--end_block cy-->\n"
    "<!--begin_block cz--><!--include_block cy--><!--end_block cy-->"
    "<!--end_block cz-->\n"
    "<!--begin_block brings--><!--include_block lost--><!--end_block lost-->"
    "<!--end_block brings-->\n";

class CheckStatusTest : public NavTest {
 protected:
  void SetUp() override {
    NavTest::SetUp();
    Put("blocks.html", kAllBlocks);
  }
};

TEST_F(CheckStatusTest, InStepOutOfStepAndNotCheckedHaveTheirOwnStatus) {
  Put("fresh.html", Region("nav", "NEW") + "\n");
  Put("stale.html", Region("nav", "old") + "\n");
  Put("holds.html",
      "<!--include_block nav-->\n<p>text</p>\n" + Region("nav", "") + "\n");
  Put("open.html", "<!--include_block nav-->\n");
  Put("cycle.html", Region("cy", "") + "\n");
  Put("nob.html", Region("gone", "") + "\n");
  Put("brings.html", Region("brings", "") + "\n");
  struct Case {
    Text pages;
    int check, diff, run;  // exit statuses
    Text report;           // --check's lines after the input's
  } cases[] = {
      {"fresh.html", 0, 0, 0, "fresh.html Ok\n"},
      {"stale.html", 1, 1, 0, "stale.html Error out of date\n"},
      {"fresh.html stale.html", 1, 1, 0,
       "fresh.html Ok\nstale.html Error out of date\n"},
      {"missing.html", 2, 2, 1,
       "missing.html Error read file missing.html\n Error\n"},
      {"holds.html", 2, 2, 1,
       "holds.html Error unclosed include nav\n Error\n"},
      {"open.html", 2, 2, 0, "open.html Error unclosed include nav\n Error\n"},
      {"cycle.html", 2, 2, 1, "cycle.html Error include cycle cy\n Error\n"},
      {"nob.html", 2, 2, 0, "nob.html Error no block gone\n Error\n"},
      // The region of a missing block would come with the update.
      {"brings.html", 2, 2, 0, "brings.html Error no block lost\n Error\n"},
      {"brings.html brings.html", 2, 2, 0,
       "brings.html Error no block lost\n Error\n"
       "brings.html Error no block lost\n Error\n"},
      {"stale.html nob.html", 2, 2, 0,
       "stale.html Error out of date\nnob.html Error no block gone\n Error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    Text err;
    Result r = WithErrors("--check blocks.html " + c.pages, &err);
    EXPECT_EQ("start plexa\ninput=blocks.html\n" + c.report, r.out);
    EXPECT_EQ(c.check, r.status);
    r = WithErrors("--diff blocks.html " + c.pages, &err);
    EXPECT_EQ(c.diff, r.status);
    EXPECT_EQ(c.pages.find("stale") != Text::npos,
              r.out.compare(0, 4, "--- ") == 0)
        << "the patch of the stale page: " << r.out;
    EXPECT_EQ(Text::npos, r.out.find("plexa")) << "only the patch: " << r.out;
  }
  // The reason of a page that could not be checked goes to standard error
  // with --diff too; for a missing block, its warning.
  Text err;
  WithErrors("--diff blocks.html missing.html nob.html", &err);
  EXPECT_EQ(
      "plexa: missing.html: openat: No such file or directory\n"
      "plexa: nob.html:1: no block named 'gone' in blocks.html; its "
      "region is left as it is: <!--include_block gone-->\n",
      err);
  // A run: the pages as before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    Text before = Get("stale.html");
    EXPECT_EQ(c.run, WithErrors("blocks.html " + c.pages, &err).status);
    Put("stale.html", before);
  }
  // A wrong command line is 255 in every mode; --diff prints nothing.
  Result r = WithErrors("--diff --bogus blocks.html stale.html", &err);
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(255, WithErrors("--check blocks.html", &err).status);
}

TEST_F(CheckStatusTest, EachStaleRegionIsToldAtItsLine) {
  // Lines counted on the page as it is on disk, CR LF lines too; a region
  // in step is not told, nor the region of an old expansion inside one.
  Put("in\tput.html", kAllBlocks);
  Put("p.html", "<html>\r\n" + Region("nav", "NEW") + "\r\n" +
                    Region("nav", "old") + "\r\n\r\n<p>\r\n" +
                    Region("top", "T" + Region("nav", "NEW") + "old") +
                    "\r\n<!--<!--include_block nav-->\r\n<!--end_block nav-->" +
                    "\r\n");
  Text err;
  Result r = WithErrors("--check 'in\tput.html' p.html", &err);
  EXPECT_EQ("start plexa\ninput=in\\x09put.html\np.html Error out of date\n",
            r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "plexa: p.html:3: block nav is out of step with in\\x09put.html\n"
      "plexa: p.html:6: block top is out of step with in\\x09put.html\n"
      "plexa: p.html:7: block nav is out of step with in\\x09put.html\n",
      err);
  // A run brings it in step.
  EXPECT_EQ(0, WithErrors("'in\tput.html' p.html", &err).status);
  r = WithErrors("--check 'in\tput.html' p.html", &err);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", err);
}

TEST_F(CheckStatusTest, ALoneCarriageReturnEndsALineAsEditorsCountIt) {
  // Lines that end with a lone CR (old Mac files), mixed with LF and CR LF
  // ones: every PATH:LINE the tool prints counts each as one line end,
  // whether it tells a stale region, a warning or a failure.
  Put("cr.html", "<html>\r<p>\r\n" + Region("nav", "old") + "\r\r<p>\n\r" +
                     Region("top", "old") + "\r");
  Put("warn.html",
      "<html>\r\r" + Region("mnu", "") + "\r\n\r" + Region("x", "") + "\r");
  Put("open.html", "<html>\r" + Region("nav", "NEW") + "\r\r\n\r" +
                       "<!--include_block nav-->\r");
  struct Case {
    Text args;
    Text err;
  } cases[] = {
      {"--check blocks.html cr.html",
       "plexa: cr.html:3: block nav is out of step with blocks.html\n"
       "plexa: cr.html:7: block top is out of step with blocks.html\n"},
      {"blocks.html warn.html",
       "plexa: warn.html:3: no block named 'mnu' in blocks.html; its region "
       "is left as it is: <!--include_block mnu-->\n"
       "plexa: warn.html:5: include_block x is no marker, as a name needs "
       "two characters or more: <!--include_block x-->\n"
       "plexa: warn.html:5: end_block x is no marker, as a name needs two "
       "characters or more: <!--end_block x-->\n"},
      {"--check blocks.html open.html",
       "plexa: open.html:5: include_block nav has no end_block nav after it; "
       "the rest of the page is not updated: <!--include_block nav-->\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Text err;
    WithErrors(c.args, &err);
    EXPECT_EQ(c.err, err);
  }
}

TEST_F(CheckStatusTest, HelpTellsDiffAndTheStatusesOfEachMode) {
  Result r = Plexa({"--help"});
  EXPECT_EQ(0, r.status);
  for (const char* words :
       {"\n  --diff     write nothing; print on standard output",
        "A run exits\nwith 0 when every target is Ok, 1 when any failed, and "
        "255",
        "\n--check and --diff exit with 0 when every target is in step, 1 "
        "when\nsome are out of step and nothing else is wrong, 2 when some "
        "could not\nbe checked"})
    EXPECT_NE(Text::npos, r.out.find(words)) << words;
}

}  // namespace
