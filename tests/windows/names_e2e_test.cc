// Names and paths of pages end to end on Windows: paths in the \\?\ form,
// which name a file as they are, and long names outside ASCII, whose new
// files' names a file system may count in bytes.
#include "windows_support.h"

namespace {

using namespace windows_e2e;

// The test's folder as a \\?\ path, ending with a separator.
std::wstring Verbatim(const fs::path& dir) {
  std::wstring path = dir.wstring();
  for (wchar_t& ch : path)
    if (ch == L'/')
      ch = L'\\';
  if (path.back() != L'\\')
    path += L'\\';
  return L"\\\\?\\" + path;
}

// A \\?\ path is a page, as the input and as a target: its ? is no
// wildcard, nor is any * or ? after it, which no file's name holds.
TEST_F(WindowsTest, VerbatimPathsArePagesNotPatterns) {
  Put("blocks.html", kBlocks);
  Put("q.html", kPage);
  Put("p1.html", kPage);
  const std::wstring at = Verbatim(dir_);
  Result r =
      RunPlexa(dir_, {at + L"blocks.html", at + L"q.html", at + L"p?.html"});
  const Text at8 = fs::path(at).u8string();
  EXPECT_EQ("start plexa\r\ninput=" + at8 + "blocks.html\r\n" + at8 +
                "q.html Ok\r\n" + at8 + "p?.html Error read file " + at8 +
                "p?.html\r\n Error\r\n",
            r.out);
  EXPECT_EQ(1u, r.status);
  EXPECT_EQ(kMerged, Get("q.html"));
  EXPECT_EQ(kPage, Get("p1.html")) << "p?.html was taken for a pattern";
  EXPECT_EQ((std::vector<Text>{"blocks.html", "p1.html", "q.html"}), Names());
}

// A page named with 80 Japanese characters: its name is 245 bytes in
// UTF-8, and its new file's name must still fit where a name may have 255
// bytes (wine on ext4, Samba).
TEST_F(WindowsTest, ALongNameOutsideAsciiIsWritten) {
  Put("blocks.html", kBlocks);
  const std::wstring name = std::wstring(80, L'\u65e5') + L".html";
  Put(fs::path(name), kPage);
  uint64_t before = FileIndex(fs::path(name));
  Result r = RunPlexa(dir_, {L"blocks.html", name});
  EXPECT_EQ("start plexa\r\ninput=blocks.html\r\n" + fs::path(name).u8string() +
                " Ok\r\n",
            r.out);
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ(kMerged, Get(fs::path(name)));
  EXPECT_NE(before, FileIndex(fs::path(name))) << "replaced, not rewritten";
  EXPECT_EQ(2u, Names().size());
}

}  // namespace
