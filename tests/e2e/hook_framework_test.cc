// The hooks of .pre-commit-hooks.yaml as the pre-commit framework
// (https://pre-commit.com) runs them: a site's .pre-commit-config.yaml
// names a clone of plexa's sources at a commit, and a real `git commit`
// runs them. The framework runs `language: script` hooks from its own
// clone, with no network; its cache is in the test folder.
#include "hook_support.h"

namespace {

class FrameworkTest : public HookTest {
 protected:
  void SetUp() override {
    HookTest::SetUp();
    if (Shell("/", "command -v pre-commit >/dev/null").status != 0)
      FAIL() << "the pre-commit program is missing, so the hooks are not "
                "tested as the pre-commit framework runs them (Debian: "
                "apt-get install pre-commit)";
    // plexa's hook files as the sources hold them now, committed in a
    // repository of their own: the framework clones a commit.
    ASSERT_EQ(0,
              Shell(dir_, Env() + "mkdir src && cp -R '" PLEXA_SOURCE_DIR
                                  "/.pre-commit-hooks.yaml' '" PLEXA_SOURCE_DIR
                                  "/scripts' src/ && cd src && git init -q && "
                                  "git add . && git commit -qm hooks")
                  .status);
    rev_ = Head();
    PutIn("site/blocks.html", Blocks("OLD"));
    PutIn("site/a.html", Page("OLD"));
    ASSERT_EQ(0, Git("init -q", "site").status);
  }

  // Runs `command` in the site's repository with the framework's cache in
  // the test folder: its standard output and error, and its status.
  Result InSite(const Text& command) {
    return Shell(dir_ + "/site", Env() + "export PRE_COMMIT_HOME='" + dir_ +
                                     "/cache'; " + command + " 2>&1");
  }
  // The configuration that runs the hook `id` of plexa's commit `rev`.
  Text Config(const Text& id, const Text& rev) const {
    return "repos:\n"
           "  - repo: " +
           dir_ +
           "/src\n"
           "    rev: " +
           rev +
           "\n"
           "    hooks:\n"
           "      - id: " +
           id +
           "\n"
           "        args: [blocks.html, '*.html']\n";
  }
  // Makes `git commit` in the site run plexa's hook `id`, and commits the
  // site's pages, in step, with it.
  void CommitPagesWith(const Text& id) {
    Put("site/.pre-commit-config.yaml", Config(id, rev_));
    Result r = InSite(
        "pre-commit install && git add . && "
        "git commit -qm pages");
    ASSERT_EQ(0, r.status) << r.out;
  }
  // Stages the blocks changed, and only them.
  void StageNewBlocks() {
    Put("site/blocks.html", Blocks("NEW"));
    ASSERT_EQ(0, Git("add blocks.html", "site").status);
  }
  // The commit that plexa's sources' clone holds.
  Text Head() {
    Text rev = Git("rev-parse HEAD", "src").out;
    return rev.substr(0, rev.find('\n'));
  }

  Text rev_;
};

TEST_F(FrameworkTest, CheckRefusesStalePagesAndPassesInStepOnesSilently) {
  CommitPagesWith("plexa-check");
  // Its own output, which --verbose shows, is empty.
  Result r = InSite("pre-commit run --verbose plexa-check");
  EXPECT_TRUE(Has(r.out, "Passed")) << r.out;
  EXPECT_FALSE(Has(r.out, "start plexa")) << r.out;
  EXPECT_FALSE(Has(r.out, "plexa-pre-commit")) << r.out;
  EXPECT_EQ(0, r.status);

  StageNewBlocks();
  r = InSite("git commit -qm blocks");
  EXPECT_TRUE(Has(r.out, "\n" + Stale("a.html"))) << r.out;
  EXPECT_TRUE(Has(r.out, Refusal("blocks.html"))) << r.out;
  EXPECT_NE(0, r.status);
  EXPECT_EQ("pages\n", Git("log --format=%s", "site").out);
  r = InSite("pre-commit run --all-files plexa-check");
  EXPECT_TRUE(Has(r.out, "\n" + Stale("a.html"))) << r.out;
  EXPECT_NE(0, r.status);
}

TEST_F(FrameworkTest, UpdateRewritesStalePagesAndFailsTheCommit) {
  CommitPagesWith("plexa-update");
  StageNewBlocks();
  Result r = InSite("git commit -qm blocks");
  EXPECT_TRUE(Has(r.out, "\n" + Stale("a.html"))) << r.out;
  EXPECT_TRUE(Has(r.out, "files were modified by this hook")) << r.out;
  EXPECT_NE(0, r.status);
  EXPECT_EQ("pages\n", Git("log --format=%s", "site").out);
  EXPECT_EQ(Page("NEW"), Get("site/a.html"));
  EXPECT_EQ("a.html\n", Git("diff --name-only", "site").out);

  // Staged as updated, the commit goes through.
  r = InSite("git add a.html && git commit -qm blocks");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("blocks\npages\n", Git("log --format=%s", "site").out);
}

// The rev of a configuration pinned to a commit moves to the newest commit
// of plexa's default branch, whether or not a tag names it.
TEST_F(FrameworkTest, AutoupdatePinsTheNewestCommit) {
  CommitPagesWith("plexa-check");
  for (Text tag : {"", "v9.9"}) {
    SCOPED_TRACE(tag);
    ASSERT_EQ(0, Git("commit -q --allow-empty -m next", "src").status);
    if (!tag.empty()) {
      ASSERT_EQ(0, Git("tag " + tag, "src").status);
    }
    Text newest = Head();
    Result r = InSite(
        "pre-commit autoupdate --bleeding-edge --freeze "
        "--repo '" +
        dir_ + "/src'");
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(Has(Get("site/.pre-commit-config.yaml"), "rev: " + newest))
        << Get("site/.pre-commit-config.yaml");
  }
  StageNewBlocks();
  Result r = InSite("git add .pre-commit-config.yaml && git commit -qm up");
  EXPECT_TRUE(Has(r.out, "\n" + Stale("a.html"))) << r.out;
  EXPECT_NE(0, r.status);
}

}  // namespace
