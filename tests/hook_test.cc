// The pre-commit hook (scripts/plexa-pre-commit) in a real git repository:
// it checks the pages as staged against the blocks as staged, whatever the
// working tree holds.
#include "e2e_support.h"

namespace {

class HookTest : public PlexaTest {
 protected:
  void SetUp() override {
    PlexaTest::SetUp();
    // The hook runs $PLEXA: the tool, through the emulator where the build
    // needs one.
    Put("plexa.sh", "#!/bin/sh\nexec " + PlexaShellCommand() + "\"$@\"\n",
        0755);
    ASSERT_EQ(0, Git("init -q . && git add plexa.sh").status);
  }

  // Runs `command` in the repository with git set up for commits.
  Result Git(const Text& command) {
    return Shell(dir_, "export GIT_CONFIG_NOSYSTEM=1 HOME='" + dir_ +
                           "' GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t "
                           "GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t; "
                           "git " + command);
  }
  // Runs the hook as git would, from the repository's top.
  Result Hook() {
    return Shell(dir_, "PLEXA='" + dir_ + "/plexa.sh' '" PLEXA_SOURCE_DIR
                       "/scripts/plexa-pre-commit' 2>/dev/null");
  }

  static Text Page(const Text& body) {
    return "<p><!--include_block nav-->" + body + "<!--end_block nav--></p>\n";
  }
  static Text Blocks(const Text& body) {
    return "<!--begin_block nav-->" + body + "<!--end_block nav-->\n";
  }
  static inline const Text kStale =
      "start plexa\ninput=blocks.html\n"
      "site/a.html Error out of date\n"
      "site/b.html Error out of date\n";
  static inline const Text kInStep =
      "start plexa\ninput=blocks.html\nsite/a.html Ok\nsite/b.html Ok\n";
};

TEST_F(HookTest, ChecksTheStagedPagesAgainstTheStagedBlocks) {
  Put("blocks.html", Blocks("OLD"));
  mkdir((dir_ + "/site").c_str(), 0755);
  Put("site/a.html", Page("OLD"));
  Put("site/b.html", Page("OLD"));
  ASSERT_EQ(0, Git("add . && git commit -qm pages").status);
  Result r = Hook();
  EXPECT_EQ(kInStep, r.out);
  EXPECT_EQ(0, r.status);

  // The blocks change and only they are staged: the staged pages are stale.
  Put("blocks.html", Blocks("NEW"));
  ASSERT_EQ(0, Git("add blocks.html").status);
  r = Hook();
  EXPECT_EQ(kStale, r.out);
  EXPECT_EQ(1, r.status);
  // Installed as the repository's hook, it stops the commit.
  Put(".git/hooks/pre-commit",
      "#!/bin/sh\nexport PLEXA='" + dir_ + "/plexa.sh'\nexec '" +
          PLEXA_SOURCE_DIR "/scripts/plexa-pre-commit' >/dev/null 2>&1\n",
      0755);
  EXPECT_NE(0, Git("commit -qm blocks").status);
  EXPECT_EQ("pages\n", Git("log --format=%s").out);

  // The pages updated in the working tree but not staged: still stale.
  ASSERT_EQ(0, Plexa({"blocks.html", "site/a.html", "site/b.html"}).status);
  EXPECT_EQ(Page("NEW"), Get("site/a.html"));
  r = Hook();
  EXPECT_EQ(kStale, r.out);
  EXPECT_EQ(1, r.status);

  // Staged: in step, and the commit goes through.
  ASSERT_EQ(0, Git("add site").status);
  r = Hook();
  EXPECT_EQ(kInStep, r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0, Git("commit -qm blocks").status);

  // Unstaged edits do not count: blocks changed, a page broken, a page
  // deleted, all in the working tree only.
  Put("blocks.html", Blocks("NEWER"));
  Put("site/a.html", "<!--include_block nav-->\n<p>text</p>\n");
  ASSERT_EQ(0, unlink((dir_ + "/site/b.html").c_str()));
  r = Hook();
  EXPECT_EQ(kInStep, r.out);
  EXPECT_EQ(0, r.status);

  // The page of a forgotten end marker, staged: refused, though a run
  // would call it Ok.
  Put("site/a.html", "<!--include_block nav-->\n<p>IMPORTANT ARTICLE</p>\n" +
                         Page("NEW"));
  ASSERT_EQ(0, Git("add site/a.html").status);
  r = Hook();
  EXPECT_EQ("start plexa\ninput=blocks.html\n"
            "site/a.html Error unclosed include nav\n Error\n"
            "site/b.html Ok\n",
            r.out);
  EXPECT_EQ(1, r.status);
}

// Names as a user gives them: a relative $PLEXA (the hook changes folders),
// './blocks.html', and a staged link, which is no page of the commit's text
// (here it leads out of the repository, to a stale page).
TEST_F(HookTest, TakesRelativeNamesAndPassesOverLinks) {
  Put("blocks.html", Blocks("NEW"));
  Put("a.html", Page("NEW"));
  std::ofstream(dir_ + ".outside.html", std::ios::binary) << Page("OLD");
  ASSERT_EQ(0, symlink((dir_ + ".outside.html").c_str(),
                       (dir_ + "/link.html").c_str()));
  ASSERT_EQ(0, symlink("/nonexistent/page.html",
                       (dir_ + "/dangling.html").c_str()));
  ASSERT_EQ(0, Git("add blocks.html a.html link.html dangling.html").status);
  Result r = Shell(dir_, "PLEXA=./plexa.sh '" PLEXA_SOURCE_DIR
                         "/scripts/plexa-pre-commit' ./blocks.html 2>&1");
  unlink((dir_ + ".outside.html").c_str());
  EXPECT_EQ("start plexa\ninput=blocks.html\na.html Ok\n", r.out);
  EXPECT_EQ(0, r.status);
}

TEST_F(HookTest, SaysWhyItCannotCheck) {
  Put("p.html", Page("x"));
  ASSERT_EQ(0, Git("add p.html").status);
  struct Case {
    Text plexa;
    Text err;
  } cases[] = {
      {dir_ + "/plexa.sh",
       "plexa-pre-commit: blocks.html is not staged (give the blocks' path "
       "as the first argument)\n"},
      {dir_ + "/none",
       "plexa-pre-commit: " + dir_ + "/none not found (put plexa on PATH, "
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
  Result r = Shell("/", "PLEXA='" + dir_ + "/plexa.sh' '" PLEXA_SOURCE_DIR
                        "/scripts/plexa-pre-commit' 2>&1");
  EXPECT_EQ("plexa-pre-commit: not in a git repository\n", r.out);
  EXPECT_EQ(1, r.status);
}

}  // namespace
