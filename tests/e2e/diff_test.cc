// --diff end to end: its patch, applied by git apply and by patch -p1, gives
// exactly what a run writes, through links, for a page named twice and for
// the input named as a target; standard output holds the patch alone. And
// the exit statuses of --check and --diff, which tell a page out of step
// from one that could not be checked, and --check's lines for each stale
// region at its place.
#include <sys/stat.h>
#include <unistd.h>

#include "e2e_support.h"
#include "markup.h"

namespace {

// Blocks for every case: one with CR LF lines, one whose body includes
// another block, an empty one, one with a zero byte, one that ends a page
// with no line feed, and one that includes itself.
using std::string_literals::operator""s;
const Text kAllBlocks =
    "<!--begin_block nav-->\r\n<a href=\"/\">Home</a>\r\n<!--end_block nav-->\n"
    "<!--begin_block top-->\n<h1>T</h1>\n<!--include_block nav-->x"
    "<!--end_block nav-->\n<!--end_block top-->\n"
    "<!--begin_block empty--><!--end_block empty-->\n"
    "<!--begin_block zero-->a\0b\n<!--end_block zero-->\n"
    "<!--begin_block last-->\nLAST<!--end_block last-->\n"
    "<!--begin_block cy--><!--include_block cz--><!--end_block cz-->"
    "<!--end_block cy-->\n"
    "<!--begin_block cz--><!--include_block cy--><!--end_block cy-->"
    "<!--end_block cz-->\n"s;

// Ten numbered lines, to stand between regions.
Text Filler(const Text& tag) {
  Text t;
  for (int k = 1; k <= 10; ++k) t += "<p>" + tag + std::to_string(k) + "</p>\n";
  return t;
}

class DiffTest : public PlexaTest {
 protected:
  // Runs plexa with `args` in folder `sub` of the test folder; `*err` gets
  // its standard error.
  Result Run(const Text& sub, const std::vector<Text>& args, Text* err) {
    Text file = dir_ + ".err";
    Result r = Spawn(dir_ + "/" + sub,
                     Concat({"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", file},
                            Concat(PlexaCommand(), args)));
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    *err = all.str();
    unlink(file.c_str());
    return r;
  }
  void PutAll(const Text& sub,
              const std::vector<std::pair<Text, Text>>& pages) {
    mkdir((dir_ + "/" + sub).c_str(), 0755);
    mkdir((dir_ + "/" + sub + "/sub").c_str(), 0755);
    Put(sub + "/blocks.html", kAllBlocks);
    for (const auto& p : pages) Put(sub + "/" + p.first, p.second);
  }
};

TEST_F(DiffTest, GitApplyAndPatchMakeWhatARunWrites) {
  const Text crlf = "<html>\r\n<nav>\r\n" + Region("nav", "\r\nold\r\n") +
                    "\r\n</nav>\r\n</html>\r\n";
  const std::vector<std::pair<Text, Text>> pages = {
      {"crlf.html", crlf},
      {"nofinal.html", "<p>a</p>\n" + Region("last", "\nold")},
      {"several.html", Region("nav", "old") + "\n" + Filler("a") +
                           Region("empty", "\ngone\n") + "\n" + Filler("b") +
                           Region("zero", "z") + "\n<p>near</p>\n" +
                           Region("last", "") + "\n" + Filler("c")},
      {"nested.html",
       "<body>\n" + Region("top", "\n<h1>old</h1>\n") + "\n</body>\n"},
      {"start.html", Region("nav", "old\n") + "\nrest\n"},
      {"emptied.html", "a\n" + Region("empty", "\n1\n2\n3\n") + "\nb\n"},
      {"zero.html", Text("\0head\n", 6) + Region("zero", "\nz\n") + "\n"},
      {"fresh.html", Region("empty", "") + "\n"},
      {"my page.html", Region("empty", "x") + "\n"},
      {"q\"uote\\.html", Region("empty", "x") + "\n"},
      {"t\tab\nline\x01.html", Region("empty", "x") + "\n"},
      {"\xc3\xa9t\xc3\xa9.html", Region("empty", "x") + "\n"},
      {"sub/deep.html", Region("empty", "x") + "\n"},
  };
  std::vector<Text> names;
  for (const auto& p : pages)
    names.push_back(p.first == "sub/deep.html" ? "./sub//deep.html" : p.first);
  PutAll("run", pages);
  PutAll("git", pages);
  PutAll("patch", pages);
  ASSERT_EQ(0, Spawn(dir_ + "/git", {"git", "init", "-q", "."}).status);

  Text err;
  Result run = Run("run", Concat({"blocks.html"}, names), &err);
  ASSERT_EQ(0, run.status) << err;
  Result diff = Run("git", Concat({"--diff", "blocks.html"}, names), &err);
  EXPECT_EQ(1, diff.status);
  EXPECT_EQ("", err);
  EXPECT_EQ(0u, diff.out.find("--- a/crlf.html\n+++ b/crlf.html\n@@ "))
      << "standard output is the patch alone: " << diff.out;
  EXPECT_EQ(Text::npos, diff.out.find("fresh.html")) << "in step: nothing";
  Put("d.patch", diff.out);
  Result git = Spawn(dir_ + "/git", {"git", "apply", "../d.patch"});
  EXPECT_EQ(0, git.status);
  Result patch = Shell(dir_ + "/patch", "patch -p1 -s < ../d.patch");
  EXPECT_EQ(0, patch.status) << patch.out;
  for (const auto& p : pages) {
    SCOPED_TRACE(p.first);
    Text want = Get("run/" + p.first);
    EXPECT_EQ(p.first == "fresh.html", want == p.second) << "the case holds";
    EXPECT_EQ(want, Get("git/" + p.first)) << "git apply";
    EXPECT_EQ(want, Get("patch/" + p.first)) << "patch -p1";
  }
}

// A run writes its targets one after another, each from the file as the
// targets before it left it, through links; the patch does the same, so
// that both tools apply it and give what the run wrote. --check tells
// each target as it stands on disk, merged with the input as the run would
// have left it by then.
TEST_F(DiffTest, ThePatchFollowsTheRunThroughLinksAndRepeatedFiles) {
  const Text nav = "<!--begin_block nav-->NEW<!--end_block nav-->\n";
  const Text stale = "a\n" + Region("nav", "old") + "\nb\n";
  // An input that is itself out of step: once a run updates it, its first
  // block cc (inside its region aa) is C-NEW, no longer C-OLD.
  const Text self = Region("aa", Block("cc", "C-OLD")) + "\n" +
                    Block("aa", "A") + "\n" + Block("cc", "C-NEW") + "\n";
  const Text old_cc = "x\n" + Region("cc", "C-OLD") + "\n";
  struct Case {
    Text what;
    Text input;  // in.html
    std::vector<std::pair<Text, Text>> files;
    std::vector<std::pair<Text, Text>> links;  // link, what it leads to
    std::vector<Text> targets;
    Text check;  // --check's lines after the input's
  } cases[] = {
      {"a link and the page it leads to",
       nav,
       {{"home.html", stale}},
       {{"index.html", "home.html"}},
       {"index.html", "home.html"},
       "index.html Error out of date\nhome.html Error out of date\n"},
      {"a link alone",
       nav,
       {{"home.html", stale}},
       {{"index.html", "home.html"}},
       {"index.html"},
       "index.html Error out of date\n"},
      {"a link to a folder on the way",
       nav,
       {{"real/a.html", stale}},
       {{"ln", "real"}},
       {"ln/a.html"},
       "ln/a.html Error out of date\n"},
      {"a page named three times",
       nav,
       {{"a.html", stale}},
       {},
       {"a.html", "a.html", "./a.html"},
       "a.html Error out of date\na.html Error out of date\n"
       "./a.html Error out of date\n"},
      {"the input as a target",
       self,
       {{"a.html", old_cc}},
       {},
       {"in.html", "a.html"},
       "in.html Error out of date\na.html Error out of date\n"},
      {"the input through a link",
       self,
       {{"a.html", old_cc}},
       {{"l.html", "in.html"}},
       {"l.html", "a.html"},
       "l.html Error out of date\na.html Error out of date\n"},
      {"a page before and after the input changes",
       self,
       {{"a.html", "x\n" + Region("cc", "zz") + "\n"}},
       {},
       {"a.html", "in.html", "a.html"},
       "a.html Error out of date\nin.html Error out of date\n"
       "a.html Error out of date\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::system(("rm -rf '" + dir_ + "'/*").c_str());
    for (const char* sub : {"run", "git", "patch"}) {
      mkdir((dir_ + "/" + sub).c_str(), 0755);
      Put(Text(sub) + "/in.html", c.input);
      for (const auto& f : c.files) {
        size_t slash = f.first.find('/');
        if (slash != Text::npos)
          mkdir((dir_ + "/" + sub + "/" + f.first.substr(0, slash)).c_str(),
                0755);
        Put(Text(sub) + "/" + f.first, f.second);
      }
      for (const auto& l : c.links)
        ASSERT_EQ(0, symlink(l.second.c_str(),
                             (dir_ + "/" + sub + "/" + l.first).c_str()));
    }
    ASSERT_EQ(0, Spawn(dir_ + "/git", {"git", "init", "-q", "."}).status);
    Text err;
    Result check = Run("git", Concat({"--check", "in.html"}, c.targets), &err);
    EXPECT_EQ("start plexa\ninput=in.html\n" + c.check, check.out);
    EXPECT_EQ(1, check.status) << err;
    Result run = Run("run", Concat({"in.html"}, c.targets), &err);
    ASSERT_EQ(0, run.status) << err;
    Result diff = Run("git", Concat({"--diff", "in.html"}, c.targets), &err);
    EXPECT_EQ(1, diff.status) << err;
    Put("d.patch", diff.out);
    Result git = Spawn(dir_ + "/git", {"git", "apply", "../d.patch"});
    EXPECT_EQ(0, git.status) << diff.out;
    Result patch = Shell(dir_ + "/patch", "patch -p1 -s < ../d.patch 2>&1");
    EXPECT_EQ(0, patch.status) << patch.out << diff.out;
    EXPECT_NE(c.files[0].second, Get("run/" + c.files[0].first))
        << "the case holds: the run changed the page";
    for (const Text& name : {Text("in.html"), c.files[0].first}) {
      SCOPED_TRACE(name);
      Text want = Get("run/" + name);
      EXPECT_EQ(want, Get("git/" + name)) << "git apply\n" << diff.out;
      EXPECT_EQ(want, Get("patch/" + name)) << "patch -p1\n" << diff.out;
    }
    for (const auto& l : c.links) {
      struct stat st;
      EXPECT_EQ(0, lstat((dir_ + "/git/" + l.first).c_str(), &st));
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << l.first << " stays a link";
    }
  }
}

}  // namespace
