// The pre-commit hook (scripts/plexa-pre-commit) in a real git repository:
// it checks the pages as staged against the blocks as staged, whatever the
// working tree holds.
#include "hook_support.h"

namespace {

// A repository in the test folder itself.
class RepoHookTest : public HookTest {
 protected:
  void SetUp() override {
    HookTest::SetUp();
    ASSERT_EQ(0, Git("init -q .").status);
  }
  // Expects the hook's run `r` to have passed, silently.
  static void ExpectPassed(const Result& r) {
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0, r.status);
  }
  // Expects the hook's run `r` to have refused the staged pages, naming the
  // stale ones among `pages`, and saying what to do.
  static void ExpectRefused(const Result& r, const std::vector<Text>& pages) {
    for (const Text& page : pages)
      EXPECT_TRUE(Has(r.out, "\n" + Stale(page))) << page << " in " << r.out;
    EXPECT_TRUE(EndsWith(r.out, Refusal("blocks.html"))) << r.out;
    EXPECT_EQ(1, r.status);
  }
};

TEST_F(RepoHookTest, ChecksTheStagedPagesAgainstTheStagedBlocks) {
  Put("blocks.html", Blocks("OLD"));
  mkdir((dir_ + "/site").c_str(), 0755);
  Put("site/a.html", Page("OLD"));
  Put("site/b.html", Page("OLD"));
  ASSERT_EQ(0, Git("add . && git commit -qm pages").status);
  ExpectPassed(Hook(""));

  // The blocks change and only they are staged: the staged pages are stale.
  Put("blocks.html", Blocks("NEW"));
  ASSERT_EQ(0, Git("add blocks.html").status);
  ExpectRefused(Hook(""), {"site/a.html", "site/b.html"});
  // Installed as the repository's hook, it stops the commit.
  Put(".git/hooks/pre-commit",
      "#!/bin/sh\nexec '" PLEXA_SOURCE_DIR
      "/scripts/plexa-pre-commit' >/dev/null 2>&1\n",
      0755);
  EXPECT_NE(0, Git("commit -qm blocks").status);
  EXPECT_EQ("pages\n", Git("log --format=%s").out);

  // The pages updated in the working tree but not staged: still stale.
  ASSERT_EQ(0, Plexa({"blocks.html", "site/a.html", "site/b.html"}).status);
  EXPECT_EQ(Page("NEW"), Get("site/a.html"));
  ExpectRefused(Hook(""), {"site/a.html", "site/b.html"});

  // Staged: in step, and the commit goes through.
  ASSERT_EQ(0, Git("add site").status);
  ExpectPassed(Hook(""));
  EXPECT_EQ(0, Git("commit -qm blocks").status);

  // Unstaged edits do not count: blocks changed, a page broken, a page
  // deleted, all in the working tree only.
  Put("blocks.html", Blocks("NEWER"));
  Put("site/a.html", "<!--include_block nav-->\n<p>text</p>\n");
  ASSERT_EQ(0, unlink((dir_ + "/site/b.html").c_str()));
  ExpectPassed(Hook(""));

  // The page of a forgotten end marker, staged: refused, though a run
  // would call it Ok.
  Put("site/a.html",
      "<!--include_block nav-->\n<p>IMPORTANT ARTICLE</p>\n" + Page("NEW"));
  ASSERT_EQ(0, Git("add site/a.html").status);
  Result r = Hook("");
  EXPECT_TRUE(Has(r.out, "\nsite/a.html Error unclosed include nav\n"))
      << r.out;
  EXPECT_TRUE(EndsWith(r.out, Unchecked("blocks.html"))) << r.out;
  EXPECT_EQ(1, r.status);
}

// A refusal is plexa's report on standard output, its reasons and then one
// line of what to do on standard error.
TEST_F(RepoHookTest, SaysWhatToDoOnStandardError) {
  Put("blocks.html", Blocks("NEW"));
  Put("a.html", Page("OLD"));
  Put("b.html", Page("NEW"));
  ASSERT_EQ(0, Git("add a.html b.html blocks.html").status);
  Result out = Hook("2>/dev/null");
  EXPECT_TRUE(Has(out.out, "\n" + Stale("a.html"))) << out.out;
  EXPECT_TRUE(Has(out.out, "\nb.html Ok\n")) << out.out;
  EXPECT_FALSE(Has(out.out, "plexa-pre-commit")) << out.out;
  Result err = Hook("2>&1 >/dev/null");
  EXPECT_EQ(0u, err.out.find("plexa: a.html:")) << err.out;
  EXPECT_TRUE(EndsWith(err.out, Refusal("blocks.html"))) << err.out;
  EXPECT_EQ(1, err.status);
}

// With --update it also brings the working tree's copies of the stale
// pages in step with the staged blocks, and still refuses the commit:
// the pages are to be staged first.
TEST_F(RepoHookTest, UpdatesTheWorkingTreesPagesToTheStagedBlocks) {
  Put("blocks.html", Blocks("OLD"));
  Put("a.html", Page("OLD"));
  Put("b.html", Page("OLD"));
  ASSERT_EQ(0, Git("add . && git commit -qm pages").status);
  ExpectPassed(Hook("--update"));
  // The blocks staged as NEW, and then edited again, unstaged.
  Put("blocks.html", Blocks("NEW"));
  ASSERT_EQ(0, Git("add blocks.html").status);
  Put("blocks.html", Blocks("UNSTAGED"));
  Result r = Hook("--update");
  EXPECT_TRUE(Has(r.out, "\n" + Stale("a.html"))) << r.out;
  EXPECT_TRUE(EndsWith(r.out,
                       "plexa-pre-commit: plexa has updated the pages above "
                       "in the working tree to the staged blocks.html: "
                       "stage them and commit again\n"))
      << r.out;
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(Page("NEW"), Get("a.html"));
  EXPECT_EQ(Page("NEW"), Get("b.html"));
  // Only the working tree changed.
  EXPECT_EQ("a.html\nb.html\nblocks.html\n", Git("diff --name-only").out);
  ASSERT_EQ(0, Git("add a.html b.html").status);
  ExpectPassed(Hook("--update"));

  // A stale page that plexa cannot update, gone from the working tree.
  Put("blocks.html", Blocks("NEWER"));
  ASSERT_EQ(0, Git("add blocks.html").status);
  ASSERT_EQ(0, unlink((dir_ + "/b.html").c_str()));
  r = Hook("--update");
  EXPECT_TRUE(Has(r.out, "\n" + Stale("b.html"))) << r.out;
  EXPECT_TRUE(EndsWith(r.out,
                       "plexa-pre-commit: plexa could not update every page "
                       "above in the working tree: mend what it reports, "
                       "stage the pages and commit again\n"))
      << r.out;
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(Page("NEWER"), Get("a.html"));

  // A misspelled block, which no run mends: said so, and nothing updated.
  Put("c.html", "<p><!--include_block naav-->x<!--end_block naav--></p>\n");
  ASSERT_EQ(0, Git("add c.html").status);
  Text c = Get("c.html");
  r = Hook("--update");
  EXPECT_TRUE(EndsWith(r.out, Unchecked("blocks.html"))) << r.out;
  EXPECT_FALSE(Has(r.out, "has updated")) << r.out;
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(c, Get("c.html"));
}

// Names as a user gives them: a relative $PLEXA (the hook changes folders),
// './blocks.html', and a staged link, which is no page of the commit's text
// (here it leads out of the repository, to a stale page).
TEST_F(RepoHookTest, TakesRelativeNamesAndPassesOverLinks) {
  Put("blocks.html", Blocks("NEW"));
  Put("a.html", Page("NEW"));
  std::ofstream(dir_ + ".outside.html", std::ios::binary) << Page("OLD");
  ASSERT_EQ(0, symlink((dir_ + ".outside.html").c_str(),
                       (dir_ + "/link.html").c_str()));
  ASSERT_EQ(
      0, symlink("/nonexistent/page.html", (dir_ + "/dangling.html").c_str()));
  ASSERT_EQ(0, Git("add blocks.html a.html link.html dangling.html").status);
  Result r = Shell(dir_, "PLEXA=./bin/plexa '" PLEXA_SOURCE_DIR
                         "/scripts/plexa-pre-commit' ./blocks.html 2>&1");
  unlink((dir_ + ".outside.html").c_str());
  ExpectPassed(r);
}

TEST_F(RepoHookTest, SaysWhyItCannotCheck) {
  Put("p.html", Page("x"));
  ASSERT_EQ(0, Git("add p.html").status);
  struct Case {
    Text plexa;
    Text err;
  } cases[] = {
      {dir_ + "/bin/plexa",
       "plexa-pre-commit: blocks.html is not staged (give the blocks' path "
       "as the first argument)\n"},
      {dir_ + "/none", "plexa-pre-commit: " + dir_ +
                           "/none not found (put plexa on PATH, "
                           "or name it in $PLEXA)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plexa);
    // Standard error to standard output, which the test reads.
    Result r = Shell(dir_, "exec 3>&1; PLEXA='" + c.plexa + "' '" +
                               PLEXA_SOURCE_DIR
                               "/scripts/plexa-pre-commit' 2>&3 >/dev/null");
    EXPECT_EQ(c.err, r.out);
    EXPECT_EQ(1, r.status);
  }
  // Outside any repository: its own status, not git's.
  Result r = Shell("/", "PLEXA='" + dir_ +
                            "/bin/plexa' '" PLEXA_SOURCE_DIR
                            "/scripts/plexa-pre-commit' 2>&1");
  EXPECT_EQ("plexa-pre-commit: not in a git repository\n", r.out);
  EXPECT_EQ(1, r.status);
}

// Whatever plexa's status for a page it could not check, and whatever it
// prints, any status but 0 refuses the commit.
TEST_F(RepoHookTest, RefusesOnAnyStatusOfPlexaButZero) {
  Put("blocks.html", Blocks("NEW"));
  Put("a.html", Page("NEW"));
  ASSERT_EQ(0, Git("add a.html blocks.html").status);
  struct Case {
    int status;
    Text last;  // the hook's last line
  } cases[] = {
      {1, Refusal("blocks.html")},
      {2, Unchecked("blocks.html")},
      {255, "plexa-pre-commit: " + dir_ +
                "/bin/plexa could not check the pages (xargs status 124)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Put("bin/plexa", "#!/bin/sh\nexit " + std::to_string(c.status) + "\n",
        0755);
    Result r = Hook("");
    EXPECT_TRUE(EndsWith(r.out, c.last)) << r.out;
    EXPECT_EQ(1, r.status);
  }
}

}  // namespace
