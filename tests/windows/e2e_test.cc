// The Windows build end to end: plexa.exe started as a process, its report
// read from a pipe, and the files it leaves. Runs on Windows, or under wine.
#include "windows_support.h"

namespace {

using namespace windows_e2e;

TEST_F(WindowsTest, ReportLinesEndAsTheConsoleEndsThem) {
  Result r = RunPlexa(dir_, {});
  EXPECT_EQ("start plexa\r\n error commandline \r\n", r.out);
  // Not -1, which `if errorlevel 1` in a batch file takes for success.
  EXPECT_EQ(255u, r.status);
  EXPECT_EQ(255u, RunPlexa(dir_, {L"--dry-run", L"a", L"b"}).status);
  EXPECT_NE(Text::npos, RunPlexa(dir_, {L"--help"}).out.find("255"));
  Put("blocks.html", kBlocks);
  Put("a.html", "<!--include_block nav-->old<!--end_block nav-->\r\n");
  fs::create_directory(dir_ / "sub");
  r = RunPlexa(dir_, {L"blocks.html", L"a.html", L"b.html", L"sub"});
  EXPECT_EQ(
      "start plexa\r\n"
      "input=blocks.html\r\n"
      "a.html Ok\r\n"
      "b.html Error read file b.html\r\n"
      " Error\r\n"
      "sub Error read file sub\r\n"
      " Error\r\n",
      r.out);
  EXPECT_EQ(1u, r.status) << "some targets failed";
}

TEST_F(WindowsTest, LineEndsCtrlZAndZeroBytesAreKept) {
  Put("blocks.html",
      "<!--begin_block nav-->N\x1a\0V\r\n\r\n<!--end_block nav-->"s);
  Put("crlf.html",
      "one\r\n\x1a two\0\r\n<!--include_block nav-->\r\nold\r\n"
      "<!--end_block nav-->\r\nlast\x1a\r\nend\r\n"s);
  // A bare line feed is read as a line end and written back as a pair, as
  // a text stream does.
  Put("lf.html", "a\n<!--include_block nav-->old<!--end_block nav-->\nz\r");
  Result r = RunPlexa(dir_, {L"blocks.html", L"crlf.html", L"lf.html"});
  EXPECT_EQ(
      "start plexa\r\ninput=blocks.html\r\ncrlf.html Ok\r\nlf.html Ok\r\n",
      r.out);
  EXPECT_EQ(
      "one\r\n\x1a two\0\r\n<!--include_block nav-->N\x1a\0V\r\n\r\n"
      "<!--end_block nav-->\r\nlast\x1a\r\nend\r\n"s,
      Get("crlf.html"));
  EXPECT_EQ(
      "a\r\n<!--include_block nav-->N\x1a\0V\r\n\r\n<!--end_block nav-->"
      "\r\nz\r"s,
      Get("lf.html"));
}

TEST_F(WindowsTest, FilesHeldOpenByAnotherProgram) {
  Put("blocks.html", kBlocks);
  Put("open.html", "<!--include_block nav-->old<!--end_block nav-->");
  Put("shared.html", "<!--include_block nav-->old<!--end_block nav-->");
  // One handle shares reading and writing but not deleting, so the target
  // cannot be replaced and is rewritten in place; another shares it all,
  // and is replaced where a rename may replace an open file.
  const DWORD rw = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE held =
      CreateFileW((dir_ / "open.html").c_str(), GENERIC_READ | GENERIC_WRITE,
                  rw, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE shared =
      CreateFileW((dir_ / "shared.html").c_str(), GENERIC_READ,
                  rw | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE input =
      CreateFileW((dir_ / "blocks.html").c_str(), GENERIC_READ | GENERIC_WRITE,
                  rw, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  ASSERT_NE(INVALID_HANDLE_VALUE, shared);
  ASSERT_NE(INVALID_HANDLE_VALUE, input);
  uint64_t open_id = FileIndex("open.html"),
           shared_id = FileIndex("shared.html");
  Result r = RunPlexa(dir_, {L"blocks.html", L"open.html", L"shared.html"});
  CloseHandle(held);
  CloseHandle(shared);
  CloseHandle(input);
  EXPECT_EQ(
      "start plexa\r\ninput=blocks.html\r\nopen.html Ok\r\nshared.html Ok\r\n",
      r.out);
  EXPECT_EQ(kMerged, Get("open.html"));
  EXPECT_EQ(kMerged, Get("shared.html"));
  // Which way each was written: in place, the same file; replaced, another.
  EXPECT_EQ(open_id, FileIndex("open.html"));
  EXPECT_EQ(RenamesOverOpenFiles(dir_), shared_id != FileIndex("shared.html"));
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(Text::npos, entry.path().filename().string().find(".plexa-"));
}

TEST_F(WindowsTest, NamesOutsideTheCodePage) {
  const std::wstring input =
      L"\u0431\u043b\u043e\u043a\u0438-\u65e5\u672c.html";
  const std::wstring target =
      L"\u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430.html";
  Put(fs::path(input), kBlocks);
  Put(fs::path(target), "<!--include_block nav-->old<!--end_block nav-->");
  Result r = RunPlexa(dir_, {input, target});
  // Into a pipe the names go as UTF-8.
  const Text input8 = fs::path(input).u8string();
  const Text target8 = fs::path(target).u8string();
  EXPECT_EQ("start plexa\r\ninput=" + input8 + "\r\n" + target8 + " Ok\r\n",
            r.out);
  EXPECT_EQ(kMerged, Get(fs::path(target)));
}

TEST_F(WindowsTest, ReadOnlyTargetIsReportedAndKept) {
  Put("blocks.html", kBlocks);
  Put("ro.html", kPage);
  std::wstring ro = (dir_ / "ro.html").wstring();
  ASSERT_TRUE(SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_READONLY));
  Result r = RunPlexa(dir_, {L"blocks.html", L"ro.html"});
  SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(
      "start plexa\r\ninput=blocks.html\r\n"
      "ro.html Error write file ro.html\r\n Error\r\n",
      r.out);
  EXPECT_EQ(kPage, Get("ro.html"));
}

TEST_F(WindowsTest, WildcardsInTargetsAreExpanded) {
  Put("blocks.html", kBlocks);
  fs::create_directory(dir_ / "sub");
  fs::create_directory(dir_ / "sub" / "p-folder.html");
  for (const char* name : {"p2.html", "P1.html", "p3.txt", "sub/p9.html"})
    Put(name, kPage);
  Result r = RunPlexa(
      dir_, {L"blocks.html", L"p?.html", L"sub\\*.html", L"none*.html"});
  EXPECT_EQ(
      "start plexa\r\ninput=blocks.html\r\n"
      "P1.html Ok\r\np2.html Ok\r\nsub\\p9.html Ok\r\n"
      "none*.html Error read file none*.html\r\n Error\r\n",
      r.out);
  EXPECT_EQ(1u, r.status);
  EXPECT_EQ(kMerged, Get("P1.html"));
  EXPECT_EQ(kMerged, Get("sub/p9.html"));
  EXPECT_EQ(kPage, Get("p3.txt"));
  // The input is never expanded.
  r = RunPlexa(dir_, {L"b*.html", L"p2.html"});
  EXPECT_EQ(
      "start plexa\r\ninput=b*.html\r\n"
      "p2.html Error read file b*.html\r\n Error\r\n",
      r.out);
}

TEST_F(WindowsTest, DoubleStarMatchesEveryFolderBelow) {
  Put("blocks.html", kBlocks);
  for (const char* folder :
       {"pages", "pages/b", "pages/a", "pages/a/deep", "pages/c.html", "other"})
    fs::create_directory(dir_ / folder);
  for (const char* name :
       {"pages/z.html", "pages/Y.html", "pages/a/2.html", "pages/a/1.html",
        "pages/a/deep/x.html", "pages/b/note.txt", "pages/b/B.html",
        "other/o.html"})
    Put(name, kPage);
  Result r = RunPlexa(dir_, {L"blocks.html", L"pages\\**\\*.html"});
  // Each folder's own pages, then its folders one by one, in name order.
  EXPECT_EQ(
      "start plexa\r\ninput=blocks.html\r\n"
      "pages\\Y.html Ok\r\npages\\z.html Ok\r\n"
      "pages\\a\\1.html Ok\r\npages\\a\\2.html Ok\r\n"
      "pages\\a\\deep\\x.html Ok\r\npages\\b\\B.html Ok\r\n",
      r.out);
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ(kMerged, Get("pages/a/deep/x.html"));
  EXPECT_EQ(kPage, Get("pages/b/note.txt"));
  EXPECT_EQ(kPage, Get("other/o.html"));
  // ** alone at the end: every file below.
  r = RunPlexa(dir_, {L"blocks.html", L"pages\\a\\**"});
  EXPECT_EQ(
      "start plexa\r\ninput=blocks.html\r\n"
      "pages\\a\\1.html Ok\r\npages\\a\\2.html Ok\r\n"
      "pages\\a\\deep\\x.html Ok\r\n",
      r.out);
}

TEST_F(WindowsTest, DevicesAreNoPages) {
  Put("blocks.html", kBlocks);
  Put("p.html", "<!--include_block nav-->old<!--end_block nav-->");
  // NUL would read as empty and take any text; CON would wait for the
  // console.
  Result r = RunPlexa(dir_, {L"blocks.html", L"NUL", L"CON", L"p.html"});
  EXPECT_EQ(
      "start plexa\r\ninput=blocks.html\r\n"
      "NUL Error read file NUL\r\n Error\r\n"
      "CON Error read file CON\r\n Error\r\n"
      "p.html Ok\r\n",
      r.out);
  EXPECT_EQ(1u, r.status);
}

TEST_F(WindowsTest, UnchangedPageIsLeftAlone) {
  Put("blocks.html", kBlocks);
  Put("p.html", "<!--include_block nav-->\r\nNAV\r\n<!--end_block nav-->");
  auto id = [&] {
    HANDLE h = CreateFileW((dir_ / "p.html").c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return (uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^
           uint64_t(info.ftLastWriteTime.dwLowDateTime) << 1;
  };
  uint64_t before = id();
  Result r = RunPlexa(dir_, {L"blocks.html", L"p.html"});
  EXPECT_EQ("start plexa\r\ninput=blocks.html\r\np.html Ok\r\n", r.out);
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ(before, id()) << "same file, same time";
}

}  // namespace
