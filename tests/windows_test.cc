// The Windows build end to end: plexa.exe started as a process, its report
// read from a pipe, and the files it leaves. Runs on Windows, or under wine.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using std::string_literals::operator""s;
typedef std::string Text;

// Bytes the child wrote to its standard output, and its exit code; RunPlexa leaves status at
// DWORD(-2) when the process could not be started.
struct Result {
  Text out;
  DWORD status;
};

// The executable's path as Windows sees it: a path of the build machine
// (under wine, '/...') is reached through drive Z:.
std::wstring Exe() {
  // PLEXA_EXE is a build-machine path; one such as /build/plexa.exe becomes Z:\build\plexa.exe,
  // while a path that already starts with a drive letter is returned unchanged.
  std::wstring exe = fs::path(PLEXA_EXE).wstring();
  if (!exe.empty() && (exe[0] == L'/' || exe[0] == L'\\')) {
    for (wchar_t& ch : exe)
      if (ch == L'/')
        ch = L'\\';
    exe = L"Z:" + exe;
  }
  return exe;
}

// Runs plexa.exe with `args` in `dir`, standard output through a pipe.
Result RunPlexa(const fs::path& dir, const std::vector<std::wstring>& args) {
  // Every argument is wrapped in double quotes so that names with spaces or wildcard characters
  // reach the program as one argument each.
  std::wstring line = L"\"" + Exe() + L"\"";
  for (const std::wstring& a : args)
    line += L" \"" + a + L"\"";
  // The pipe's handles are made inheritable so the child can use the write end as its standard
  // output.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end, write_end;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  // Only the write end is meant for the child; the read end is kept out of the inherited set so
  // the child holds no copy of it.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdOutput = write_end;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  // DWORD(-2) marks a run that never started; a started run has this overwritten by its exit code.
  Result r{Text(), DWORD(-2)};
  std::wstring dir_name = dir.wstring();
  // Inheritance is on, and the working directory is the test folder, so relative target names
  // resolve inside it.
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                      dir_name.c_str(), &start, &process)) {
    ADD_FAILURE() << "cannot start plexa.exe: error " << GetLastError();
    CloseHandle(read_end);
    CloseHandle(write_end);
    return r;
  }
  // The test's own copy of the write end must be closed, or ReadFile would never see the pipe end
  // and the loop below would block after the child exits.
  CloseHandle(write_end);
  char buf[4096];
  DWORD got;
  // The pipe is drained before waiting for the process, so a child writing more than the pipe
  // holds cannot block while the test waits on it.
  while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0)
    r.out.append(buf, got);
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &r.status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return r;
}

// Each test gets a fresh temporary folder with a random name, created in SetUp and removed with
// all its contents in TearDown.
class WindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("plexa-win-" + std::to_string(std::random_device()()));
    // create_directory returns false if the folder already exists, so a name clash fails the test
    // instead of reusing old files.
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir_, ignored);
  }
  // A file the test cannot make is the test's failure, not the tool's:
  // under wine, a name the Unix locale cannot spell (no UTF-8 in LANG) is
  // one.
  void Put(const fs::path& name, const Text& bytes) {
    // Binary mode writes the bytes as given, with no line-end translation, so tests control
    // exactly which CR, LF and zero bytes the program sees.
    std::ofstream out(dir_ / name, std::ios::binary);
    out << bytes;
    out.close();
    // The stream is checked after close, so a failure while flushing counts as well as a failure
    // to open.
    EXPECT_TRUE(out) << "the test cannot write " << (dir_ / name).u8string();
  }
  Text Get(const fs::path& name) {
    // Read in binary so the page's bytes come back exactly as the program left them.
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  fs::path dir_;
};

// The block's text as the merged pages hold it starts with the CRLF after the begin marker and
// ends with NAV's CRLF; the CRLF after the end marker is not carried over.
const Text kBlocks = "<!--begin_block nav-->\r\nNAV\r\n<!--end_block nav-->\r\n";

TEST_F(WindowsTest, ReportLinesEndAsTheConsoleEndsThem) {
  // With no arguments the report is a command-line error and the exit status is DWORD(-1).
  Result r = RunPlexa(dir_, {});
  EXPECT_EQ("start plexa\r\n error commandline \r\n", r.out);
  EXPECT_EQ(DWORD(-1), r.status);
  Put("blocks.html", kBlocks);
  Put("a.html", "<!--include_block nav-->old<!--end_block nav-->\r\n");
  fs::create_directory(dir_ / "sub");
  // A missing page and a folder each give an error line followed by a " Error" line, the run goes
  // on with the remaining targets, and the exit status becomes 1.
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
  // The s suffix keeps the embedded zero bytes, which a plain literal would cut at the first one.
  Put("blocks.html", "<!--begin_block nav-->N\x1a\0V\r\n\r\n<!--end_block nav-->"s);
  Put("crlf.html", "one\r\n\x1a two\0\r\n<!--include_block nav-->\r\nold\r\n"
                   "<!--end_block nav-->\r\nlast\x1a\r\nend\r\n"s);
  // A bare line feed is read as a line end and written back as a pair, as
  // a text stream does.
  Put("lf.html", "a\n<!--include_block nav-->old<!--end_block nav-->\nz\r");
  // The lone CR at the end of lf.html is not a line end and comes back as it was.
  Result r = RunPlexa(dir_, {L"blocks.html", L"crlf.html", L"lf.html"});
  EXPECT_EQ("start plexa\r\ninput=blocks.html\r\ncrlf.html Ok\r\nlf.html Ok\r\n",
            r.out);
  EXPECT_EQ("one\r\n\x1a two\0\r\n<!--include_block nav-->N\x1a\0V\r\n\r\n"
            "<!--end_block nav-->\r\nlast\x1a\r\nend\r\n"s,
            Get("crlf.html"));
  EXPECT_EQ("a\r\n<!--include_block nav-->N\x1a\0V\r\n\r\n<!--end_block nav-->"
            "\r\nz\r"s,
            Get("lf.html"));
}

TEST_F(WindowsTest, FilesHeldOpenByAnotherProgram) {
  Put("blocks.html", kBlocks);
  Put("open.html", "<!--include_block nav-->old<!--end_block nav-->");
  Put("shared.html", "<!--include_block nav-->old<!--end_block nav-->");
  // One handle shares reading and writing but not deleting, so the target
  // cannot be replaced and is rewritten in place; another shares it all.
  const DWORD rw = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE held = CreateFileW((dir_ / "open.html").c_str(),
                            GENERIC_READ | GENERIC_WRITE, rw, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  HANDLE shared = CreateFileW((dir_ / "shared.html").c_str(), GENERIC_READ,
                              rw | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  // The input is also held open for writing, so reading it must work alongside another writer.
  HANDLE input = CreateFileW((dir_ / "blocks.html").c_str(),
                             GENERIC_READ | GENERIC_WRITE, rw, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  ASSERT_NE(INVALID_HANDLE_VALUE, shared);
  ASSERT_NE(INVALID_HANDLE_VALUE, input);
  Result r = RunPlexa(dir_, {L"blocks.html", L"open.html", L"shared.html"});
  CloseHandle(held);
  CloseHandle(shared);
  CloseHandle(input);
  EXPECT_EQ(
      "start plexa\r\ninput=blocks.html\r\nopen.html Ok\r\nshared.html Ok\r\n",
      r.out);
  const Text merged = "<!--include_block nav-->\r\nNAV\r\n<!--end_block nav-->";
  EXPECT_EQ(merged, Get("open.html"));
  EXPECT_EQ(merged, Get("shared.html"));
  // No temporary file with ".plexa-" in its name may remain after either kind of update.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(Text::npos, entry.path().filename().string().find(".plexa-"));
}

TEST_F(WindowsTest, NamesOutsideTheCodePage) {
  // Both names hold characters that the console's ANSI code page need not have, so they only
  // survive if the program uses wide-character paths.
  const std::wstring input = L"\u0431\u043b\u043e\u043a\u0438-\u65e5\u672c.html";
  const std::wstring target = L"\u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430.html";
  Put(fs::path(input), kBlocks);
  Put(fs::path(target), "<!--include_block nav-->old<!--end_block nav-->");
  Result r = RunPlexa(dir_, {input, target});
  // Into a pipe the names go as UTF-8.
  const Text input8 = fs::path(input).u8string();
  const Text target8 = fs::path(target).u8string();
  EXPECT_EQ("start plexa\r\ninput=" + input8 + "\r\n" + target8 + " Ok\r\n",
            r.out);
  EXPECT_EQ("<!--include_block nav-->\r\nNAV\r\n<!--end_block nav-->",
            Get(fs::path(target)));
}

TEST_F(WindowsTest, ReadOnlyTargetIsReportedAndKept) {
  Put("blocks.html", kBlocks);
  const Text page = "<!--include_block nav-->old<!--end_block nav-->";
  Put("ro.html", page);
  std::wstring ro = (dir_ / "ro.html").wstring();
  ASSERT_TRUE(SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_READONLY));
  Result r = RunPlexa(dir_, {L"blocks.html", L"ro.html"});
  // The read-only attribute is cleared right after the run, whatever its outcome.
  SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ("start plexa\r\ninput=blocks.html\r\n"
            "ro.html Error write file ro.html\r\n Error\r\n",
            r.out);
  EXPECT_EQ(page, Get("ro.html"));
}

TEST_F(WindowsTest, WildcardsInTargetsAreExpanded) {
  Put("blocks.html", kBlocks);
  const Text page = "<!--include_block nav-->old<!--end_block nav-->";
  const Text merged = "<!--include_block nav-->\r\nNAV\r\n<!--end_block nav-->";
  fs::create_directory(dir_ / "sub");
  fs::create_directory(dir_ / "sub" / "p-folder.html");
  for (const char* name : {"p2.html", "P1.html", "p3.txt", "sub/p9.html"})
    Put(name, page);
  // p?.html takes P1.html and p2.html but not p3.txt; sub\*.html takes p9.html but not the folder
  // p-folder.html; none*.html matches nothing and is reported under its own pattern.
  Result r = RunPlexa(dir_, {L"blocks.html", L"p?.html", L"sub\\*.html",
                             L"none*.html"});
  EXPECT_EQ("start plexa\r\ninput=blocks.html\r\n"
            "P1.html Ok\r\np2.html Ok\r\nsub\\p9.html Ok\r\n"
            "none*.html Error read file none*.html\r\n Error\r\n",
            r.out);
  EXPECT_EQ(1u, r.status);
  EXPECT_EQ(merged, Get("P1.html"));
  EXPECT_EQ(merged, Get("sub/p9.html"));
  EXPECT_EQ(page, Get("p3.txt"));
  // The input is never expanded.
  r = RunPlexa(dir_, {L"b*.html", L"p2.html"});
  EXPECT_EQ("start plexa\r\ninput=b*.html\r\n"
            "p2.html Error read file b*.html\r\n Error\r\n",
            r.out);
}

TEST_F(WindowsTest, DoubleStarMatchesEveryFolderBelow) {
  Put("blocks.html", kBlocks);
  const Text page = "<!--include_block nav-->old<!--end_block nav-->";
  const Text merged = "<!--include_block nav-->\r\nNAV\r\n<!--end_block nav-->";
  // pages/c.html is a folder named like a page and must not be reported; other/o.html lies outside
  // the pattern's root.
  for (const char* folder : {"pages", "pages/b", "pages/a", "pages/a/deep",
                             "pages/c.html", "other"})
    fs::create_directory(dir_ / folder);
  for (const char* name :
       {"pages/z.html", "pages/Y.html", "pages/a/2.html", "pages/a/1.html",
        "pages/a/deep/x.html", "pages/b/note.txt", "pages/b/B.html",
        "other/o.html"})
    Put(name, page);
  Result r = RunPlexa(dir_, {L"blocks.html", L"pages\\**\\*.html"});
  // Each folder's own pages, then its folders one by one, in name order.
  EXPECT_EQ("start plexa\r\ninput=blocks.html\r\n"
            "pages\\Y.html Ok\r\npages\\z.html Ok\r\n"
            "pages\\a\\1.html Ok\r\npages\\a\\2.html Ok\r\n"
            "pages\\a\\deep\\x.html Ok\r\npages\\b\\B.html Ok\r\n",
            r.out);
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ(merged, Get("pages/a/deep/x.html"));
  EXPECT_EQ(page, Get("pages/b/note.txt"));
  EXPECT_EQ(page, Get("other/o.html"));
  // ** alone at the end: every file below.
  r = RunPlexa(dir_, {L"blocks.html", L"pages\\a\\**"});
  EXPECT_EQ("start plexa\r\ninput=blocks.html\r\n"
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
  EXPECT_EQ("start plexa\r\ninput=blocks.html\r\n"
            "NUL Error read file NUL\r\n Error\r\n"
            "CON Error read file CON\r\n Error\r\n"
            "p.html Ok\r\n",
            r.out);
  EXPECT_EQ(1u, r.status);
}

TEST_F(WindowsTest, UnchangedPageIsLeftAlone) {
  Put("blocks.html", kBlocks);
  Put("p.html", "<!--include_block nav-->\r\nNAV\r\n<!--end_block nav-->");
  // Combines the file index with the low part of the last write time, so replacing the file (new
  // index) or rewriting it (new time) changes the value.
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
  // The page already held the merged text, so the program reports it Ok without replacing it or
  // writing to it.
  EXPECT_EQ(before, id()) << "same file, same time";
}

}  // namespace
