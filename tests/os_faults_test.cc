// The POSIX calls of the file layer made to fail one at a time.
#include <errno.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/file/file_io.h"
#include "posix_faults.h"
#include "temp_folder.h"

namespace {

class OsFaultsTest : public TempFolderTest {
 protected:
  // The names in the folder, apart from `page`.
  std::string Others(const std::string& page) {
    std::string others;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename() != page)
        others += e.path().filename().string() + " ";
    return others;
  }
  std::unique_ptr<FileSystem> fs_ = RealFileSystem(1);
  PosixFaults faults_;
};

TEST_F(OsFaultsTest, AFailedWriteOfTheNewFileLeavesThePageAsItWas) {
  Put(Path("a.html"), "old text");
  g_faults.Arm(FailAt("pwrite", 1, ENOSPC));
  Cause why;
  EXPECT_EQ(-1, WriteWholeFile(*fs_, Path("a.html"), "new text", &why));
  EXPECT_EQ(1, g_faults.struck());
  EXPECT_EQ(ENOSPC, why.error);
  EXPECT_EQ("old text", Slurp(Path("a.html")));
  EXPECT_EQ("", Others("a.html"));
}

TEST_F(OsFaultsTest, AFailedCloseOfTheNewFileLeavesThePageAsItWas) {
  // A file system may tell of a failed write only at the close (NFS, a
  // quota): the close of the new file, after its text, fails.
  Put(Path("a.html"), "old text");
  g_faults.Record();
  ASSERT_EQ(0, WriteWholeFile(*fs_, Path("a.html"), "old text"));
  const auto& calls = g_faults.calls();
  auto written = std::find(calls.begin(), calls.end(), "pwrite");
  ASSERT_NE(calls.end(), written);
  auto closed = std::find(written, calls.end(), "close");
  ASSERT_NE(calls.end(), closed);
  int nth = int(std::count(calls.begin(), closed + 1, "close"));
  for (int error : {EIO, EDQUOT}) {
    SCOPED_TRACE(error);
    g_faults.Arm(FailAt("close", nth, error));
    Cause why;
    EXPECT_EQ(-1, WriteWholeFile(*fs_, Path("a.html"), "new text", &why));
    EXPECT_EQ(1, g_faults.struck());
    EXPECT_EQ(error, why.error);
    EXPECT_EQ("old text", Slurp(Path("a.html")));
    EXPECT_EQ("", Others("a.html"));
  }
}

TEST_F(OsFaultsTest, AnInterruptedCallIsTriedAgain) {
  Put(Path("a.html"), "old text");
  g_faults.Arm(FailAt("pwrite", 1, EINTR));
  EXPECT_EQ(0, WriteWholeFile(*fs_, Path("a.html"), "new text"));
  EXPECT_EQ(1, g_faults.struck());
  EXPECT_EQ("new text", Slurp(Path("a.html")));
}

TEST_F(OsFaultsTest, ACleanRunIsRecordedCallByCall) {
  Put(Path("a.html"), "old text");
  g_faults.Record();
  EXPECT_EQ(0, WriteWholeFile(*fs_, Path("a.html"), "new text"));
  const auto& calls = g_faults.calls();
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "pwrite"));
  // The new file takes the page's place in an exchange; what the page's
  // name held is looked at, then removed; the page's own file is closed.
  std::vector<std::string> last(
      calls.end() - std::min<std::ptrdiff_t>(std::ptrdiff_t(calls.size()), 4),
      calls.end());
  if (!last.empty() && last.back() == "close")
    last.erase(last.begin() + std::ptrdiff_t(last.size()) - 1);
  EXPECT_EQ((std::vector<std::string>{"renameat2", "fstatat", "unlinkat"}),
            last);
}

}  // namespace
