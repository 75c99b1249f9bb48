// The table of POSIX calls in a run: a clean run recorded call by call,
// and what the file system or the kernel refuses once asked no more. (Each
// call failing once, with each error, is the sweep's: sweep/.)
#include <errno.h>
#include <fcntl.h>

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

// What the file system or the kernel refuses once is not asked again in
// the run, and the run takes the other way at once: an unnamed new file
// (O_TMPFILE) on a file system without them, and linking a file by its
// descriptor where only root may (kernels before 6.10 answer ENOENT),
// which /proc/self/fd then does for any user.
int g_refused = 0;  // how often the refused way was asked for
int g_other = 0;    // how often the other way was taken

int OpenRefusingUnnamed(int at, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    ++g_refused;
    errno = EOPNOTSUPP;
    return -1;
  }
  if ((flags & O_EXCL) && path[0] == '.')  // a new file, named at once
    ++g_other;
  return SystemCalls().openat(at, path, flags, mode);
}

int LinkRefusingDescriptors(int from_at, const char* from, int to_at,
                            const char* to, int flags) {
  if (flags & AT_EMPTY_PATH) {
    ++g_refused;
    errno = ENOENT;
    return -1;
  }
  if (std::string(from).rfind("/proc/self/fd/", 0) == 0)
    ++g_other;
  return SystemCalls().linkat(from_at, from, to_at, to, flags);
}

TEST_F(OsFaultsTest, WhatIsRefusedOnceIsNotAskedAgain) {
  struct Case {
    const char* what;
    bool unnamed_refused;  // else: linking by descriptor
  } cases[] = {{"unnamed files refused", true},
               {"linking by descriptor refused", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_refused = g_other = 0;
    if (c.unnamed_refused)
      g_os.openat = OpenRefusingUnnamed;
    else
      g_os.linkat = LinkRefusingDescriptors;
    std::unique_ptr<FileSystem> run = RealFileSystem(1);
    for (const char* page : {"a.html", "b.html"}) {
      Put(Path(page), "old text");
      Cause why;
      EXPECT_EQ(0, WriteWholeFile(*run, Path(page), "new text", &why))
          << page << ": " << Describe(why);
      EXPECT_EQ("new text", Slurp(Path(page)));
    }
    g_os = SystemCalls();
    EXPECT_EQ(1, g_refused);
    EXPECT_EQ(2, g_other);
    EXPECT_EQ("b.html ", Others("a.html"));
    std::filesystem::remove(Path("a.html"));
    std::filesystem::remove(Path("b.html"));
  }
}

}  // namespace
