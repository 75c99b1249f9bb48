// Ctrl-C pressed at the console while the Windows build replaces a page.
#include "windows_support.h"

namespace {

using namespace windows_e2e;

// Under wine, whose default Ctrl-C handling ends a program with status 0
// where Windows gives STATUS_CONTROL_C_EXIT (as the run does itself when
// it acts on a Ctrl-C that waited).
bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") !=
         nullptr;
}

// Ctrl-C ends the run at once and leaves the page whole, with its old text
// or its new, and nothing beside it: the new file, held by the run with no
// sharing, is removed through the run's own handle.
TEST_F(WindowsTest, CtrlCLeavesThePageWholeAndNothingBeside) {
  // Large pages, so that the key is pressed while the new file is written.
  const size_t size = 32 << 20;
  const Text old_page =
      "<!--include_block nav-->" + Text(size, 'o') + "<!--end_block nav-->";
  const Text new_page =
      "<!--include_block nav-->" + Text(size, 'n') + "<!--end_block nav-->";
  Put("blocks.html",
      "<!--begin_block nav-->" + Text(size, 'n') + "<!--end_block nav-->");
  const std::wstring interrupt = WindowsPath(PLEXA_INTERRUPT_EXE);
  int struck = 0;
  for (DWORD delay : {0, 0, 0, 2, 10, 40}) {
    SCOPED_TRACE("Ctrl-C " + std::to_string(delay) +
                 " ms after the new file was made");
    // A run that ended before its new file was seen is started again.
    Result r{Text(), 4};
    for (int attempt = 0; attempt < 10 && r.status == 4; ++attempt) {
      Put("p.html", old_page);
      r = RunProgram(interrupt, dir_,
                     {std::to_wstring(delay), L".p.html.plexa-*", Exe(),
                      L"blocks.html", L"p.html"});
    }
    ASSERT_TRUE(r.status != 2 && r.status != 3 && r.status != 4)
        << "the key could not be pressed: " << r.status;
    // A run the key ended reported nothing of the page; one that finished
    // first reported it Ok.
    if (r.out.find("\np.html ") == Text::npos) {
      ++struck;
      if (!(UnderWine() && r.status == 0)) {
        EXPECT_EQ(DWORD(STATUS_CONTROL_C_EXIT), r.status);
      }
    } else {
      EXPECT_EQ(0u, r.status) << r.out;
      EXPECT_NE(Text::npos, r.out.find("\np.html Ok\r\n")) << r.out;
    }
    Text now = Get("p.html");
    EXPECT_TRUE(now == old_page || now == new_page) << now.size() << " bytes";
    std::vector<Text> names = Names();
    EXPECT_EQ((std::vector<Text>{"blocks.html", "p.html"}), names);
    for (const Text& name : names)
      if (name != "blocks.html" && name != "p.html")
        fs::remove_all(dir_ / fs::u8path(name));  // the next round starts clean
  }
  // The key struck while the new file was written, at the least when it
  // was pressed at once.
  EXPECT_GE(struck, 1);
}

// Ctrl-C while a page is rewritten in place (a program holds it and
// forbids its replacement) is acted on once the page is whole: it ends
// the run with the page's old text or its new, never a mix.
TEST_F(WindowsTest, CtrlCWhileAPageIsRewrittenInPlaceLeavesItWhole) {
  // The new text is longer: the page grows when its rewrite begins.
  const Text old_page =
      "<!--include_block nav-->" + Text(8 << 20, 'o') + "<!--end_block nav-->";
  const Text new_page =
      "<!--include_block nav-->" + Text(32 << 20, 'n') + "<!--end_block nav-->";
  Put("blocks.html",
      "<!--begin_block nav-->" + Text(32 << 20, 'n') + "<!--end_block nav-->");
  const std::wstring interrupt = WindowsPath(PLEXA_INTERRUPT_EXE);
  int struck = 0;
  for (DWORD delay : {0, 0, 0, 2, 10}) {
    SCOPED_TRACE("Ctrl-C " + std::to_string(delay) +
                 " ms after the rewrite began");
    Result r{Text(), 4};
    for (int attempt = 0; attempt < 10 && r.status == 4; ++attempt) {
      Put("p.html", old_page);
      HANDLE held = CreateFileW((dir_ / L"p.html").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, held);
      r = RunProgram(interrupt, dir_,
                     {std::to_wstring(delay), L"+p.html", Exe(),
                      L"blocks.html", L"p.html"});
      CloseHandle(held);
    }
    ASSERT_TRUE(r.status != 2 && r.status != 3 && r.status != 4)
        << "the key could not be pressed: " << r.status;
    if (r.out.find("\np.html ") == Text::npos) {
      ++struck;
      if (!(UnderWine() && r.status == 0)) {
        EXPECT_EQ(DWORD(STATUS_CONTROL_C_EXIT), r.status);
      }
    } else {
      EXPECT_NE(Text::npos, r.out.find("\np.html Ok\r\n")) << r.out;
    }
    Text now = Get("p.html");
    EXPECT_TRUE(now == old_page || now == new_page)
        << now.size() << " bytes, " << std::count(now.begin(), now.end(), 'n')
        << " of them new";
    EXPECT_EQ((std::vector<Text>{"blocks.html", "p.html"}), Names());
  }
  EXPECT_GE(struck, 1);
}

}  // namespace
