// Marker mistakes, end to end: a region that would swallow page text fails
// its page and leaves it as it is; --check fails a page that no run brings
// in step; and what else is amiss is told on standard error with the file
// and line, while the report and the result of a run stay as they are.
#include <unistd.h>

#include "e2e_support.h"

namespace {

class MarkersTest : public NavTest {
 protected:
  // A forgotten end marker, then a full region: the article between them
  // is what a merge would lose.
  static inline const Text kSwallowing =
      "<body>\n<!--include_block nav-->\n<p>IMPORTANT ARTICLE</p>\n"
      "<!--include_block nav--><!--end_block nav-->\n";
  // An include marker with no end marker after it, below a full region.
  static inline const Text kOpen =
      "<!--include_block nav-->old<!--end_block nav-->\n"
      "<p>text</p>\n<!--include_block nav-->\n<p>more</p>\n";
};

TEST_F(MarkersTest, ARegionThatWouldSwallowTextFailsItsPageInRunAndCheck) {
  Put("s.html", kSwallowing);
  Put("open.html", kOpen);
  Put("fine.html", kOld);
  const Text holds =
      "plexa: s.html:2: include_block nav holds another include_block nav "
      "before its end_block nav, and the text between them would be lost; "
      "the page is left as it is: <!--include_block nav-->\n";
  const Text open =
      "plexa: open.html:3: include_block nav has no end_block nav after it; "
      "the rest of the page is not updated: <!--include_block nav-->\n";

  // --check: both faults fail their page, with the same reason.
  Text err;
  Result r = WithErrors("--check blocks.html s.html open.html", &err);
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "s.html Error unclosed include nav\n Error\n"
      "open.html Error unclosed include nav\n Error\n",
      r.out);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(holds + open, err);

  // A run: the swallowing page is left as it is and fails; the page without
  // an end marker is updated up to it, and only warned of.
  r = WithErrors("blocks.html s.html open.html fine.html", &err);
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "s.html Error unclosed include nav\n Error\n"
      "open.html Ok\n"
      "fine.html Ok\n",
      r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(holds + open, err);
  EXPECT_EQ(kSwallowing, Get("s.html"));
  EXPECT_EQ(
      "<!--include_block nav-->NEW<!--end_block nav-->\n"
      "<p>text</p>\n<!--include_block nav-->\n<p>more</p>\n",
      Get("open.html"));
  EXPECT_EQ(kNew, Get("fine.html"));
}

TEST_F(MarkersTest, AMergeThatWouldChangeTextOutsideRegionsFailsItsPage) {
  // The attack that found it: the nav include that arrives in the header's
  // body would run to the page's own nav end marker, taking the article,
  // '</header>' and the header's end marker with it.
  Put("blocks.html",
      "<!--begin_block header-->\n<header><!--include_block nav--></header>\n"
      "<!--end_block header-->\n"
      "<!--begin_block nav--><nav>Home</nav><!--end_block nav-->\n");
  const Text page =
      "<!--include_block header--><!--end_block header-->\n"
      "<p>IMPORTANT ARTICLE</p>\n<!--include_block nav--><!--end_block "
      "nav-->\n";
  Put("page.html", page);
  Put("fine.html", kOld);
  const Text warning =
      "plexa: blocks.html:2: include_block nav in block header has no "
      "end_block nav after it there; a page whose text its region would take "
      "in is left as it is: <!--include_block nav-->\n";
  const Text lost =
      "plexa: page.html:1: the merge would leave include_block header "
      "without its end_block header, and the page's text after it would be "
      "lost; the page is left as it is: <!--include_block header-->\n";
  // --check first, which writes nothing, then a run.
  for (const char* mode : {"--check ", ""}) {
    SCOPED_TRACE(mode);
    Text err;
    Result r = WithErrors(Text(mode) + "blocks.html page.html fine.html", &err);
    EXPECT_EQ(
        "start plexa\ninput=blocks.html\n"
        "page.html Error unclosed include header\n Error\n" +
            Text(*mode ? "fine.html Error out of date\n" : "fine.html Ok\n"),
        r.out);
    // A check that could not check a page says so above "out of step".
    EXPECT_EQ(*mode ? 2 : 1, r.status);
    EXPECT_EQ(warning + lost +
                  (*mode ? "plexa: fine.html:1: block nav is out of step "
                           "with blocks.html\n"
                         : ""),
              err);
    EXPECT_EQ(page, Get("page.html"));
  }
  EXPECT_EQ(
      "<p><!--include_block nav--><nav>Home</nav><!--end_block nav-->"
      "</p>\n",
      Get("fine.html"));

  // An end marker that arrives in a body closes the page's region main
  // early, and would leave the rest of it outside the region.
  Put("ends.html",
      "<!--begin_block nav--><b><!--end_block main--></b><!--end_block nav-->"
      "\n");
  const Text main =
      "<!--include_block main-->\n<!--include_block nav--><!--end_block nav-->"
      "\n<p>text</p>\n<!--end_block main-->\n";
  Put("main.html", main);
  Text err;
  Result r = WithErrors("ends.html main.html", &err);
  EXPECT_EQ(
      "start plexa\ninput=ends.html\n"
      "main.html Error page text would change at include main\n"
      " Error\n",
      r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "plexa: main.html:1: no block named 'main' in ends.html; its "
      "region is left as it is: <!--include_block main-->\n"
      "plexa: main.html:1: the merge would change the page's text "
      "outside its regions, from the region of include_block main on; "
      "the page is left as it is: <!--include_block main-->\n",
      err);
  EXPECT_EQ(main, Get("main.html"));
}

TEST_F(MarkersTest, WarningsNameTheLineAndQuoteTheMarkerAsItStands) {
  // A block missing by a typo and by case, a marker whose name has a tab
  // and a '-- >' in it, and a name of one letter. Two openers in one
  // comment are one place; the same warning on another line is told again.
  Put("p.html",
      "<html>\n<!--<!--include_block mnu-->x<!--end_block mnu-->\n"
      "<!--include_block Nav-->y<!--end_block Nav-->\n"
      "<!--include_block\tnav -- >-->z<!--end_block\tnav -- >-->\n"
      "<!--include_block x-->\n"
      "<!--include_block mnu-->w<!--end_block mnu-->\n" +
          kOld);
  const Text notes =
      "plexa: p.html:2: no block named 'mnu' in blocks.html; its region is "
      "left as it is: <!--<!--include_block mnu-->\n"
      "plexa: p.html:3: no block named 'Nav' in blocks.html; its region is "
      "left as it is: <!--include_block Nav-->\n"
      "plexa: p.html:4: no block named '\\x09nav -- >' in blocks.html; its "
      "region is left as it is: <!--include_block\\x09nav -- >-->\n"
      "plexa: p.html:5: include_block x is no marker, as a name needs two "
      "characters or more: <!--include_block x-->\n"
      "plexa: p.html:6: no block named 'mnu' in blocks.html; its region is "
      "left as it is: <!--include_block mnu-->\n";
  for (const char* mode : {"--check ", ""}) {
    SCOPED_TRACE(mode);
    Text err;
    Result r = WithErrors(Text(mode) + "blocks.html p.html", &err);
    EXPECT_EQ(notes, err);
    // In a run only warnings: the report and the result stay as they were.
    // A check cannot call a page with a missing block in step.
    EXPECT_EQ(*mode ? "start plexa\ninput=blocks.html\n"
                      "p.html Error no block mnu\n Error\n"
                    : "start plexa\ninput=blocks.html\np.html Ok\n",
              r.out);
    EXPECT_EQ(*mode ? 2 : 0, r.status);
  }
}

TEST_F(MarkersTest, InputsAndPagesThatHoldNothingUsableAreWarnedOf) {
  // An input of no block (/dev/null), one of a begin marker without its
  // end, and UTF-16 texts (as Notepad's "Unicode" saves them): each told
  // once, however many pages follow.
  Put("p.html", kOld);
  Put("q.html", kOld);
  Put("half.html",
      "<!--begin_block nav-->N<!--end_block nav-->\n"
      "<!--begin_block top-->\nT\n");
  Put("wide.html", Text("\xFF\xFE<\0!\0-\0-\0", 10));
  Text err;
  Result r = WithErrors("/dev/null p.html q.html", &err);
  EXPECT_EQ("start plexa\ninput=/dev/null\np.html Ok\nq.html Ok\n", r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "plexa: /dev/null: holds no block <!--begin_block NAME-->..."
      "<!--end_block NAME-->; every region is left as it is\n"
      "plexa: p.html:1: no block named 'nav' in /dev/null; its region "
      "is left as it is: <!--include_block nav-->\n"
      "plexa: q.html:1: no block named 'nav' in /dev/null; its region "
      "is left as it is: <!--include_block nav-->\n",
      err);
  r = WithErrors("half.html p.html q.html wide.html", &err);
  EXPECT_EQ(
      "start plexa\ninput=half.html\np.html Ok\nq.html Ok\n"
      "wide.html Ok\n",
      r.out);
  EXPECT_EQ(
      "plexa: half.html:2: begin_block top has no end_block top after "
      "it: <!--begin_block top-->\n"
      "plexa: wide.html:1: begins with a UTF-16 byte-order mark, and "
      "markers are looked for as bytes, so none is found; save the "
      "file as UTF-8\n",
      err);
  EXPECT_EQ("<p><!--include_block nav-->N<!--end_block nav--></p>\n",
            Get("p.html"));
  r = WithErrors("wide.html p.html", &err);
  EXPECT_EQ(
      "plexa: wide.html:1: begins with a UTF-16 byte-order mark, and "
      "markers are looked for as bytes, so none is found; save the "
      "file as UTF-8\n"
      "plexa: wide.html: holds no block <!--begin_block NAME-->..."
      "<!--end_block NAME-->; every region is left as it is\n"
      "plexa: p.html:1: no block named 'nav' in wide.html; its region "
      "is left as it is: <!--include_block nav-->\n",
      err);
}

TEST_F(MarkersTest, APageWithManyMistakesStaysReadable) {
  Text page;
  for (int k = 0; k < 25; ++k)
    page += "<!--include_block m" + std::to_string(k) + "--><!--end_block m" +
            std::to_string(k) + "-->\n";
  Put("p.html", page);
  Text err;
  Result r = WithErrors("blocks.html p.html", &err);
  EXPECT_EQ(0, r.status);
  Text want;
  for (int k = 0; k < 10; ++k)
    want += "plexa: p.html:" + std::to_string(k + 1) + ": no block named 'm" +
            std::to_string(k) +
            "' in blocks.html; its region is left as it "
            "is: <!--include_block m" +
            std::to_string(k) + "-->\n";
  want += "plexa: p.html: 15 more warnings not shown\n";
  EXPECT_EQ(want, err);
}

TEST_F(MarkersTest, ALongNameMakesNoLongWarning) {
  const Text name(100000, 'n');
  Put("p.html", "<!--include_block " + name + "-->\n");
  Text err;
  Result r = WithErrors("--check blocks.html p.html", &err);
  EXPECT_EQ(2, r.status);
  const Text cut(60, 'n'), quote = "<!--include_block " + cut.substr(18);
  EXPECT_EQ("plexa: p.html:1: no block named '" + cut +
                "...' in blocks.html; "
                "its region is left as it is: " +
                quote +
                "...\n"
                "plexa: p.html:1: include_block " +
                cut +
                "... has no "
                "end_block " +
                cut +
                "... after it; the rest of the page is "
                "not updated: " +
                quote + "...\n",
            err);
}

}  // namespace
