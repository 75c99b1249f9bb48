// How the Windows build writes pages, end to end under the conditions
// Windows users meet: programs that hold new files as scanners do, hidden
// and system pages, links, long paths, names outside the basic plane,
// leftovers of runs ended from outside.
#include <atomic>
#include <thread>

#include "new_file_holder.h"
#include "windows_support.h"

namespace {

using namespace windows_e2e;

// A program that opens every new file that appears in a folder for
// reading, sharing reading and writing but not deletion, and holds it a
// while, as virus scanners and indexers do.
class Scanner {
 public:
  Scanner(const fs::path& dir, DWORD hold_ms)
      : holder_(dir.wstring() + L"\\", L"*.plexa-*",
                FILE_SHARE_READ | FILE_SHARE_WRITE, hold_ms),
        thread_([this] { Run(); }) {}
  ~Scanner() {
    stop_ = true;
    thread_.join();
  }
  // The new files it found, held or not (the run may hold them so that
  // nobody else can open them).
  int found() const { return found_; }

 private:
  void Run() {
    while (!stop_) {
      holder_.Look();
      found_ = holder_.Found();
      Sleep(1);
    }
  }

  NewFileHolder holder_;
  std::atomic<bool> stop_{false};
  std::atomic<int> found_{0};
  std::thread thread_;
};

// With a scanner after each new file, for a moment or for 2.5 seconds, no
// page is lost: each name holds its old text or its new one, Ok only for
// the new one, and nothing is left beside them.
TEST_F(WindowsTest, NewFilesHeldByAScannerLoseNoPage) {
  for (DWORD hold_ms : {100u, 2500u}) {
    SCOPED_TRACE(std::to_string(hold_ms) + " ms");
    Put("blocks.html", kBlocks);
    std::vector<std::wstring> args = {L"blocks.html"};
    const int kPages = 40;
    for (int k = 0; k < kPages; ++k) {
      Put("p" + std::to_string(k) + ".html", kPage);
      args.push_back(L"p" + std::to_wstring(k) + L".html");
    }
    Result r;
    int found;
    {
      Scanner scanner(dir_, hold_ms);
      r = RunPlexa(dir_, args,
                   dir_.parent_path() / (dir_.filename().wstring() + L".err"));
      Sleep(hold_ms + 200);  // the scanner lets go of what it holds
      found = scanner.found();
    }
    EXPECT_GT(found, 0) << "the scanner found new files";
    for (int k = 0; k < kPages; ++k) {
      Text name = "p" + std::to_string(k) + ".html";
      SCOPED_TRACE(name);
      Text text = Get(name);
      bool ok = r.out.find(name + " Ok\r\n") != Text::npos;
      EXPECT_TRUE(text == kPage || text == kMerged) << "[" << text << "]";
      EXPECT_EQ(ok, text == kMerged);
    }
    std::vector<Text> names = Names();
    EXPECT_EQ(size_t(kPages + 1), names.size()) << r.err;
    for (const Text& name : names)
      EXPECT_EQ(Text::npos, name.find(".plexa-")) << name;
  }
}

// A replacement keeps what a user set: the hidden and system attributes.
TEST_F(WindowsTest, AReplacedPageKeepsItsAttributes) {
  Put("blocks.html", kBlocks);
  Put("h.html", kPage);
  const std::wstring h = (dir_ / "h.html").wstring();
  const DWORD kSet = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(h.c_str(), kSet));
  uint64_t before = FileIndex("h.html");
  Result r = RunPlexa(dir_, {L"blocks.html", L"h.html"});
  EXPECT_EQ("start plexa\r\ninput=blocks.html\r\nh.html Ok\r\n", r.out);
  EXPECT_EQ(kMerged, Get("h.html"));
  EXPECT_NE(before, FileIndex("h.html")) << "replaced";
  EXPECT_EQ(kSet, GetFileAttributesW(h.c_str()) & kSet);
  SetFileAttributesW(h.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Makes `name` a symbolic link to `to` in the test's folder: through
// Windows, or under wine, whose links are the host's, through the host's
// ln. False when neither can.
bool MakeLink(const fs::path& dir, const Text& name, const Text& to) {
  const std::wstring link = (dir / name).wstring(), target = fs::path(to);
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES)
    return true;
  std::wstring line = L"/bin/ln -s " + target + L" " + fs::path(name).wstring();
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(L"/bin/ln", &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                      dir.wstring().c_str(), &start, &process))
    return false;
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // A host process is not waited for as a Windows one: its link is.
  for (int k = 0; k < 200; ++k) {
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES)
      return true;
    Sleep(10);
  }
  return false;
}

// A page that is a symbolic link: the file it leads to gets the new text,
// and the link stays a link.
TEST_F(WindowsTest, APageThatIsALinkIsWrittenThroughIt) {
  Put("blocks.html", kBlocks);
  Put("real.html", kPage);
  if (!MakeLink(dir_, "link.html", "real.html"))
    GTEST_SKIP() << "this system makes no symbolic link here (on Windows, "
                    "that takes an administrator or developer mode)";
  // The folder's removal after the test would not end on wine's link.
  struct Unlink {
    std::wstring link;
    ~Unlink() { DeleteFileW(link.c_str()); }
  } unlink{(dir_ / "link.html").wstring()};
  uint64_t real = FileIndex("real.html");
  ASSERT_EQ(real, FileIndex("link.html"));
  Result r = RunPlexa(dir_, {L"blocks.html", L"link.html"});
  EXPECT_EQ("start plexa\r\ninput=blocks.html\r\nlink.html Ok\r\n", r.out);
  EXPECT_EQ(kMerged, Get("real.html"));
  // Still a link to the file that was replaced.
  EXPECT_NE(real, FileIndex("real.html")) << "replaced";
  EXPECT_EQ(FileIndex("real.html"), FileIndex("link.html")) << "still a link";
  EXPECT_EQ((std::vector<Text>{"blocks.html", "link.html", "real.html"}),
            Names());
}

// A page deeper than MAX_PATH characters is read and written.
TEST_F(WindowsTest, APageOnALongPath) {
  Put("blocks.html", kBlocks);
  std::wstring deep = L"\\\\?\\" + dir_.wstring();
  for (int k = 0; k < 6; ++k) {
    deep += L"\\" + std::wstring(100, wchar_t(L'a' + k));
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
  }
  const std::wstring page = deep + L"\\page.html";
  HANDLE h = CreateFileW(page.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                         nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD put = 0;
  WriteFile(h, kPage.data(), DWORD(kPage.size()), &put, nullptr);
  CloseHandle(h);
  const std::wstring plain = page.substr(4);  // as a user gives it
  ASSERT_GT(plain.size(), 600u);
  Result r = RunPlexa(dir_, {L"blocks.html", plain});
  EXPECT_EQ(0u, r.status) << r.out;
  h = CreateFileW(page.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  char buf[256];
  DWORD got = 0;
  ReadFile(h, buf, sizeof buf, &got, nullptr);
  CloseHandle(h);
  EXPECT_EQ(kMerged, Text(buf, got));
  // Nothing left beside it.
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((deep + L"\\*").c_str(), &found);
  int files = 0;
  do {
    files += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  EXPECT_EQ(1, files);
}

// A page's name whose 120th unit is half a surrogate pair: the new file's
// name is cut before the pair.
TEST_F(WindowsTest, ANameCutBetweenWholeCharacters) {
  Put("blocks.html", kBlocks);
  const std::wstring name = std::wstring(119, L'a') + L"\U0001F600" + L".html";
  Put(fs::path(name), kPage);
  Result r = RunPlexa(dir_, {L"blocks.html", name});
  EXPECT_EQ(0u, r.status) << r.out;
  EXPECT_EQ(kMerged, Get(fs::path(name)));
  EXPECT_EQ(2u, Names().size());
}

// New files that runs ended from outside left beside a page are removed
// by the next run that writes the page; another page's, a folder of that
// name and other names are not.
TEST_F(WindowsTest, LeftoversOfAPageAreRemovedInItsTurn) {
  Put("blocks.html", kBlocks);
  Put("p.html", kPage);
  Put("q.html", kPage);
  Put(".p.html.plexa-0123456789abcdef.tmp", "left");
  Put(".p.html.plexa-fedcba9876543210.tmp", "left");
  Put(".q.html.plexa-0123456789abcdef.tmp", "left");
  Put(".p.html.plexa-0123.tmp", "not one");
  fs::create_directory(dir_ / ".p.html.plexa-aaaaaaaaaaaaaaaa.tmp");
  Result r = RunPlexa(dir_, {L"blocks.html", L"p.html"});
  EXPECT_EQ(0u, r.status) << r.out;
  EXPECT_EQ((std::vector<Text>{".p.html.plexa-0123.tmp",
                               ".p.html.plexa-aaaaaaaaaaaaaaaa.tmp",
                               ".q.html.plexa-0123456789abcdef.tmp",
                               "blocks.html", "p.html", "q.html"}),
            Names());
}

// Wildcards as a Windows user expects them: long names only, no hidden or
// system file or folder (a name given in full is still taken), a pattern
// that matches nothing told as such, a folder as the input told as one,
// one separator in the paths a pattern makes.
TEST_F(WindowsTest, WildcardsAsWindowsUsersExpectThem) {
  Put("blocks.html", kBlocks);
  for (const char* folder : {"s", "s/.git", "s/hid", "s/sub"})
    fs::create_directory(dir_ / folder);
  for (const char* name : {"s/a.htm", "s/b.html", "s/h.htm", "s/y.htm",
                           "s/.git/g.htm", "s/hid/x.htm", "s/sub/c.htm"})
    Put(name, kPage);
  ASSERT_TRUE(
      SetFileAttributesW((dir_ / "s/h.htm").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(
      SetFileAttributesW((dir_ / "s/y.htm").c_str(), FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(
      SetFileAttributesW((dir_ / "s/.git").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(
      SetFileAttributesW((dir_ / "s/hid").c_str(), FILE_ATTRIBUTE_HIDDEN));
  Result r = RunPlexa(dir_, {L"blocks.html", L"s\\*.htm", L"s/**/*.htm",
                             L"s\\h.htm", L"s\\none*.htm"});
  EXPECT_EQ(
      "start plexa\r\ninput=blocks.html\r\n"
      "s\\a.htm Ok\r\n"
      "s\\a.htm Ok\r\ns\\sub\\c.htm Ok\r\n"
      "s\\h.htm Ok\r\n"
      "s\\none*.htm Error read file s\\none*.htm\r\n Error\r\n",
      r.out);
  EXPECT_EQ(kPage, Get("s/b.html")) << "*.htm matched no .html";
  EXPECT_EQ(kPage, Get("s/y.htm"));
  EXPECT_EQ(kPage, Get("s/.git/g.htm"));
  EXPECT_EQ(kPage, Get("s/hid/x.htm"));
  for (const char* name : {"s/h.htm", "s/y.htm"})
    SetFileAttributesW((dir_ / name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What standard error says: a pattern that matched nothing, a folder
// given as the input.
TEST_F(WindowsTest, WhatAPatternOrAFolderFailsWith) {
  Put("p.html", kPage);
  fs::create_directory(dir_ / "folder");
  Put("blocks.html", kBlocks);
  HANDLE read_end, write_end;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, write_end);
  Result r1 = RunPlexa(dir_, {L"blocks.html", L"none*.html"});
  Result r2 = RunPlexa(dir_, {L"folder", L"p.html"});
  SetStdHandle(STD_ERROR_HANDLE, saved);
  CloseHandle(write_end);
  Text err;
  char buf[4096];
  DWORD got;
  while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0)
    err.append(buf, got);
  CloseHandle(read_end);
  EXPECT_EQ(
      "plexa: none*.html: no file matches\r\n"
      "plexa: folder: it is a folder\r\n",
      err);
  EXPECT_EQ(1u, r1.status);
  EXPECT_EQ(1u, r2.status);
}

}  // namespace
