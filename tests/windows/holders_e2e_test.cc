// Another process holds what an update touches, for a moment or for
// longer than any wait of the tool: the new file beside the page (as a
// virus scanner opens each new file), the page itself, or its folder
// (tests/hold_file.exe). Whatever is held, and for however long, the
// page's name holds its old text or its new text, never nothing; Ok only
// for the new one; and whatever is left beside it is named on standard
// error.
#include "windows_support.h"

namespace {

using namespace windows_e2e;

const int kPages = 6;

// hold_file.exe, started without waiting for it.
class Holder {
 public:
  Holder(const std::wstring& how, const fs::path& path, const char* seconds)
      : mark_(path.wstring() + L".held") {
    std::wstring line = L"\"" + WindowsPath(PLEXA_HOLD_EXE) + L"\" " + how +
                        L" \"" + path.wstring() + L"\" " +
                        fs::path(seconds).wstring();
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    started_ = CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, &start, &process_);
    // Until it holds what it holds, or has given up.
    for (int k = 0; started_ && k < 1000; ++k) {
      if (GetFileAttributesW(mark_.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
      if (WaitForSingleObject(process_.hProcess, 10) == WAIT_OBJECT_0)
        break;
    }
    ready_ = false;
  }
  ~Holder() { End(); }
  bool ready() const { return started_ && ready_; }
  // Lets it go, and waits for it to end.
  void End() {
    if (!started_)
      return;
    DeleteFileW(mark_.c_str());
    WaitForSingleObject(process_.hProcess, 30000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    started_ = false;
  }

 private:
  std::wstring mark_;
  PROCESS_INFORMATION process_ = {};
  bool started_ = false;
  bool ready_ = true;
};

TEST_F(WindowsTest, WhateverAnotherProcessHoldsThePageIsOldOrNew) {
  for (const wchar_t* how : {L"new", L"page", L"folder"}) {
    for (const char* seconds : {"0.05", "0.5", "3"}) {
      const Text what = fs::path(how).u8string() + " for " + seconds + " s";
      SCOPED_TRACE(what);
      const fs::path site = dir_ / what;
      ASSERT_TRUE(fs::create_directory(site));
      Put(site / "blocks.html", kBlocks);
      // Several pages, the first of them held (its new files, for `new`):
      // each page's update meets what the holder holds then.
      std::vector<std::wstring> args = {L"blocks.html"};
      std::vector<Text> pages;
      for (int k = 0; k < kPages; ++k) {
        pages.push_back("p" + std::to_string(k) + ".html");
        Put(site / pages.back(), kPage);
        args.push_back(fs::path(pages.back()).wstring());
      }
      const bool folder = Text(fs::path(how).u8string()) == "folder";
      const fs::path held = folder ? site : site / pages[0];
      Holder holder(how, held, seconds);
      ASSERT_TRUE(holder.ready()) << "hold_file holds nothing";
      Result r = RunPlexa(site, args, dir_ / (what + ".err"));
      holder.End();
      for (const Text& page : pages) {
        SCOPED_TRACE(page);
        const Text text = Get(site / page);
        EXPECT_TRUE(text == kPage || text == kMerged)
            << "the page holds [" << text << "]";
        EXPECT_EQ(text == kMerged, r.out.find(page + " Ok\r\n") != Text::npos)
            << r.out;
      }
      for (const Text& name : Names(site)) {
        if (name.find(".plexa-") == Text::npos)
          continue;
        EXPECT_NE(Text::npos, r.err.find(name))
            << name << " is left unnamed: " << r.err;
      }
    }
  }
}

}  // namespace
