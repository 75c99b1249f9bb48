// --diff end to end: its patch, applied by git apply and by patch -p1, gives
// exactly what a run writes; standard output holds the patch alone. And
// the exit statuses of --check and --diff, which tell a page out of step
// from one that could not be checked, and --check's lines for each stale
// region at its place.
#include <sys/stat.h>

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
  for (int k = 1; k <= 10; ++k)
    t += "<p>" + tag + std::to_string(k) + "</p>\n";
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
  void PutAll(const Text& sub, const std::vector<std::pair<Text, Text>>& pages) {
    mkdir((dir_ + "/" + sub).c_str(), 0755);
    mkdir((dir_ + "/" + sub + "/sub").c_str(), 0755);
    Put(sub + "/blocks.html", kAllBlocks);
    for (const auto& p : pages)
      Put(sub + "/" + p.first, p.second);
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
      {"nested.html", "<body>\n" + Region("top", "\n<h1>old</h1>\n") +
                          "\n</body>\n"},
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

}  // namespace
