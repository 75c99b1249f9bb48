// Ctrl-C pressed at the console while the Windows build writes a page.
#include "windows_support.h"

namespace {

using namespace windows_e2e;

// The status a run that Ctrl-C ended exits with, on Windows and under wine
// alike: one that a batch file's `if errorlevel 1` sees.
const DWORD kCtrlCStatus = 130;

Text Region(char c, size_t size) {
  return "<!--include_block nav-->" + Text(size, c) + "<!--end_block nav-->";
}

// A way a page is written, and the moment from which the key is pressed.
struct Way {
  const char* name;
  bool in_place;  // a program holds the page and forbids its replacement
  size_t old_size, new_size;
  const wchar_t* when;
};

const Way kWays[] = {
    // Pressed while the new file is written: the run holds it with no
    // sharing, and removes it through its own handle.
    {"replaced", false, 32 << 20, 32 << 20, L".p.html.plexa-*"},
    // Pressed once the page grew, as its rewrite began: the key waits
    // until the page is whole.
    {"rewritten in place", true, 8 << 20, 32 << 20, L"+p.html"},
};

// Ctrl-C ends the run and leaves the page whole, with its old text or its
// new, never a mix, and nothing beside it. A key that waited for the page
// lets the run tell of it truly, and no later page is begun.
TEST_F(WindowsTest, CtrlCLeavesThePageWholeAndNothingBeside) {
  const std::wstring interrupt = WindowsPath(PLEXA_INTERRUPT_EXE);
  for (const Way& w : kWays) {
    const Text old_page = Region('o', w.old_size);
    const Text new_page = Region('n', w.new_size);
    Put("blocks.html", "<!--begin_block nav-->" + Text(w.new_size, 'n') +
                           "<!--end_block nav-->");
    const Text later = Region('o', 3);
    int struck = 0;
    for (DWORD delay : {0, 0, 0, 2, 10, 40}) {
      SCOPED_TRACE(Text(w.name) + ": Ctrl-C " + std::to_string(delay) +
                   " ms in");
      // A run that ended before the moment came is started again.
      Result r{Text(), 4, Text()};
      for (int attempt = 0; attempt < 10 && r.status == 4; ++attempt) {
        Put("p.html", old_page);
        Put("q.html", later);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (w.in_place) {
          held = CreateFileW((dir_ / L"p.html").c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
          ASSERT_NE(INVALID_HANDLE_VALUE, held);
        }
        r = RunProgram(interrupt, dir_,
                       {std::to_wstring(delay), w.when, Exe(), L"blocks.html",
                        L"p.html", L"q.html"});
        if (held != INVALID_HANDLE_VALUE)
          CloseHandle(held);
      }
      ASSERT_TRUE(r.status != 2 && r.status != 3 && r.status != 4)
          << "the key could not be pressed: " << r.status;
      Text now = Get("p.html");
      EXPECT_TRUE(now == old_page || now == new_page)
          << now.size() << " bytes, " << std::count(now.begin(), now.end(), 'n')
          << " of them new";
      // The key ended the run, maybe once the page was told of; otherwise
      // the run finished first.
      bool told = r.out.find("\np.html ") != Text::npos;
      if (r.status == kCtrlCStatus) {
        ++struck;
        if (told) {
          EXPECT_NE(Text::npos, r.out.find("\np.html Ok\r\n")) << r.out;
          EXPECT_EQ(new_page, now);
        }
        EXPECT_EQ(Text::npos, r.out.find("q.html")) << r.out;
        EXPECT_EQ(later, Get("q.html"));
      } else {
        EXPECT_EQ(0u, r.status) << r.out;
        EXPECT_NE(Text::npos, r.out.find("\np.html Ok\r\n")) << r.out;
      }
      std::vector<Text> names = Names();
      EXPECT_EQ((std::vector<Text>{"blocks.html", "p.html", "q.html"}), names);
      for (const Text& name : names)
        if (name != "blocks.html" && name != "p.html" && name != "q.html")
          fs::remove_all(dir_ / fs::u8path(name));  // the next round is clean
    }
    // The key struck while the page was written, at the least when it was
    // pressed at once.
    EXPECT_GE(struck, 1) << w.name;
  }
}

// Ctrl-C while the run waits for a page that another program holds, so
// before anything of it is written: the run ends at once, with the status
// that `if errorlevel 1` sees, the page as it was, and the next page not
// begun.
TEST_F(WindowsTest, CtrlCOutsideAPageChangeEndsWithAStatusThatErrorlevelSees) {
  const std::wstring interrupt = WindowsPath(PLEXA_INTERRUPT_EXE);
  Put("blocks.html", "<!--begin_block nav-->NAV<!--end_block nav-->");
  const Text page = Region('o', 3);
  Put("p.html", page);
  Put("q.html", page);
  // The page's turn, held as another run of the tool holds it: the byte
  // far past any page's end.
  HANDLE held =
      CreateFileW((dir_ / L"p.html").c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  OVERLAPPED turn = {};
  turn.Offset = 0xFFFFFFFEu;
  turn.OffsetHigh = 0x7FFFFFFFu;
  ASSERT_TRUE(LockFileEx(held,
                         LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                         1, 0, &turn));
  // Pressed soon after the start, well within the wait of 5 seconds. A
  // slow machine (an emulated one) may not have begun the tool's main by
  // then, which then ends as Windows ends any program, without a word: the
  // key is pressed later, a few times at most.
  Result r;
  for (const wchar_t* delay : {L"500", L"1500", L"3000", L"4500"}) {
    r = RunProgram(
        interrupt, dir_,
        {delay, L"blocks.html", Exe(), L"blocks.html", L"p.html", L"q.html"});
    if (!r.out.empty())
      break;
  }
  UnlockFileEx(held, 0, 1, 0, &turn);
  CloseHandle(held);
  EXPECT_EQ(kCtrlCStatus, r.status) << r.out;
  EXPECT_EQ("start plexa\r\ninput=blocks.html\r\n", r.out);
  EXPECT_EQ(page, Get("p.html"));
  EXPECT_EQ(page, Get("q.html"));
  EXPECT_EQ((std::vector<Text>{"blocks.html", "p.html", "q.html"}), Names());
}

}  // namespace
