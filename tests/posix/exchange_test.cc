// The new file put in its page's place by exchanging the two names, driven
// through the table of system calls: another program's save at the very
// moment of the exchange is kept and merged, a file system without the
// exchange falls back to the check and the rename, and a signal just after
// the exchange removes the page's old file only.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "mend_support.h"

namespace {

using namespace mend_support;

const Text kEdit = "<h1>edited</h1>";

// How another program saves the page.
enum class Save {
  kRenamedOver,  // its file, written beside the page, renamed over it
  kWrittenInto,  // into the page's own file, as `cat > page` does
};

struct SaveCase {
  const char* what;
  Save save;
};

// The text a save puts in `page`, as `how`.
void SaveEdit(const Text& page, Save how) {
  if (how == Save::kWrittenInto) {
    std::ofstream(page, std::ios::binary) << kEdit + kPage;
    return;
  }
  const Text beside = page + ".saved";
  std::ofstream(beside, std::ios::binary) << kEdit + kPage;
  rename(beside.c_str(), page.c_str());
}

// A save that lands just before the exchange, after every check the run
// made before it, is read and merged again: the run ends Ok with the page
// holding both the edit and the merge.
TEST_F(MendTest, ASaveJustBeforeTheExchangeIsMergedAgain) {
  const SaveCase cases[] = {
      {"renamed over the page", Save::kRenamedOver},
      {"written into the page", Save::kWrittenInto},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Text page = Path("a.html");
    Put(page, kPage);
    Fault save;
    save.call = "renameat2";  // the new file takes the page's place
    save.hook = [&] { SaveEdit(page, c.save); };
    g_faults.Arm(save);
    Outputs o = Process(page);
    EXPECT_EQ(1, g_faults.struck()) << "the save never came";
    EXPECT_EQ(0, o.status);
    EXPECT_EQ("", o.out + o.err);
    EXPECT_EQ(kEdit + kMerged, Slurp(page));
    EXPECT_EQ("blocks.html ", Others("a.html"));
    g_faults.Reset();
  }
}

// A file system without the exchange (EINVAL) falls back to the check of
// the page's name and the rename: a save renamed over the page meanwhile is
// still noticed and merged. It is learnt once: the file system's later
// pages go straight to the check and the rename.
TEST_F(MendTest, AFileSystemWithoutTheExchangeChecksAndRenames) {
  const Text a = Path("a.html"), b = Path("b.html");
  Put(a, kPage);
  Put(b, kPage);
  Fault refused = FailAt("renameat2", 1, EINVAL);
  refused.hook = [&] { SaveEdit(a, Save::kRenamedOver); };
  g_faults.Arm(refused);
  g_faults.Record();
  Outputs first = Process(a);
  Outputs second = Process(b);
  const std::vector<Text> calls = g_faults.calls();
  EXPECT_EQ(1, g_faults.struck());
  EXPECT_EQ(0, first.status);
  EXPECT_EQ(0, second.status);
  EXPECT_EQ("", first.out + first.err + second.out + second.err);
  EXPECT_EQ(kEdit + kMerged, Slurp(a));
  EXPECT_EQ(kMerged, Slurp(b));
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "renameat2"))
      << "the exchange was tried again on the same file system";
  // Each page renamed once: the first only after its save was merged.
  EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "renameat"));
  EXPECT_EQ("b.html blocks.html ", Others("a.html"));
}

// SIGTERM as the exchange returns: the page holds its new text, and the
// file its name held, now at the new file's name, is removed by the signal
// handler only when it is the page's file as read. Another program's save
// renamed over the page just before the exchange stays, under that name.
TEST_F(MendTest, ASignalJustAfterTheExchangeRemovesOnlyThePagesOldFile) {
  const struct {
    const char* what;
    bool saved;
  } cases[] = {{"the page's old file", false},
               {"another program's save", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    static Text s_page;
    static bool s_saved;
    s_page = Path("a.html");
    s_saved = c.saved;
    Put(s_page, "old text");
    g_os.renameat2 = [](int a, const char* b, int c, const char* d,
                        unsigned flags) {
      if (s_saved)
        SaveEdit(s_page, Save::kRenamedOver);
      int r = SystemCalls().renameat2(a, b, c, d, flags);
      if (r == 0 && (flags & RENAME_EXCHANGE))
        kill(getpid(), SIGTERM);
      return r;
    };
    int ended_by =
        EndingSignalOf([&] { WriteWholeFile(*fs_, s_page, "new text"); });
    g_os.renameat2 = SystemCalls().renameat2;
    ASSERT_EQ(SIGTERM, ended_by) << "the signal did not strike";
    EXPECT_EQ("new text", Slurp(s_page));
    std::string left = Others("a.html");
    if (!c.saved) {
      EXPECT_EQ("", left);
    } else {
      ASSERT_NE("", left) << "another program's save was removed";
      left.pop_back();
      EXPECT_EQ(kEdit + kPage, Slurp(Path(left)));
    }
  }
}

}  // namespace
