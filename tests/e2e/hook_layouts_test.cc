// The pre-commit hook on repositories of many layouts: each passes silently
// while its staged pages are in step, and refuses, by name, a stale page
// staged beside them.
#include "hook_support.h"

namespace {

struct Layout {
  Text what;                // for the failure's trace
  Text args;                // the hook's arguments, as shell words
  Text blocks;              // the blocks file's path
  std::vector<Text> pages;  // pages in step
  Text extra;               // shell commands that stage more, in the repo
  Text stale;               // the page then staged out of step
};

// Folder names of every length from 1 to 30, side by side in one
// repository, each checked alone: git 2.39 lists no file at all for a glob
// in some such folders beside an exclude pathspec.
std::vector<Layout> FolderLayouts() {
  std::vector<Layout> layouts;
  const Text letters = "abcdefghijklmnopqrstuvwxyz0123";
  for (size_t n = 1; n <= letters.size(); ++n) {
    Text folder = letters.substr(0, n);
    layouts.push_back({"folder " + folder,
                       "blocks.html '" + folder + "/*.html'",
                       "blocks.html",
                       {folder + "/a.html"},
                       "",
                       folder + "/stale.html"});
  }
  return layouts;
}

std::vector<Layout> OtherLayouts() {
  return {
      // A submodule is another repository's commit, not a page.
      {"submodule",
       "blocks.html site",
       "blocks.html",
       {"site/a.html"},
       "git init -q site/theme && git -C site/theme commit -q --allow-empty "
       "-m theme && git add site/theme 2>/dev/null",
       "site/stale.html"},
      // Links lead out of the commit's text: to a stale page outside the
      // repository, or nowhere.
      {"links",
       "blocks.html 'site/*.html'",
       "blocks.html",
       {"site/a.html"},
       "ln -s ../../outside.html site/link.html && "
       "ln -s /nonexistent/page.html site/dangling.html && "
       "git add site/link.html site/dangling.html",
       "site/stale.html"},
      // Spaces and a leading dash, under the default pathspec.
      {"names",
       "blocks.html",
       "blocks.html",
       {"-a b.html", "c  d.html"},
       "",
       "-stale page.html"},
      // The blocks in a folder, and pages elsewhere of the blocks' name.
      {"blocks in a folder",
       "site/blocks.html",
       "site/blocks.html",
       {"site/a.html", "blocks.html"},
       "",
       "other/blocks.html"},
  };
}

class LayoutTest : public HookTest {
 protected:
  // Runs the layout's two cases in the repository `repo`, made if new.
  void Check(const Layout& layout, const Text& repo) {
    SCOPED_TRACE(layout.what);
    PutIn(repo + "/" + layout.blocks, Blocks("NEW"));
    for (const Text& page : layout.pages) PutIn(repo + "/" + page, Page("NEW"));
    Put("outside.html", Page("OLD"));
    Text extra = layout.extra.empty() ? "" : " && " + layout.extra;
    ASSERT_EQ(0, Git("init -q && git add -- '" + layout.blocks + "' " +
                         ShellWords(layout.pages) + extra,
                     repo)
                     .status);
    Result r = Hook(layout.args, repo);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0, r.status);

    PutIn(repo + "/" + layout.stale, Page("OLD"));
    ASSERT_EQ(0, Git("add -- '" + layout.stale + "'", repo).status);
    r = Hook(layout.args, repo);
    EXPECT_TRUE(Has(r.out, "\n" + Stale(layout.stale))) << r.out;
    for (const Text& page : layout.pages)
      EXPECT_FALSE(Has(r.out, "\n" + page + " Error")) << r.out;
    EXPECT_TRUE(EndsWith(r.out, Refusal(layout.blocks))) << r.out;
    EXPECT_EQ(1, r.status);
  }
};

TEST_F(LayoutTest, PagesInFoldersOfEveryNameLength) {
  for (const Layout& layout : FolderLayouts()) Check(layout, "folders");
}

// One repository each.
TEST_F(LayoutTest, SubmodulesLinksOddNamesAndBlocksInAFolder) {
  std::vector<Layout> layouts = OtherLayouts();
  for (size_t i = 0; i < layouts.size(); ++i)
    Check(layouts[i], "r" + std::to_string(i));
}

}  // namespace
