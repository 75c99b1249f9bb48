// Promises of the POSIX file layer that outside tries once broke, each
// driven through the table of system calls: a fault, or another program's
// doing, at the very moment it hurt.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "app/file/file_io.h"
#include "app/file/write_policy.h"
#include "app/process.h"
#include "posix_faults.h"
#include "temp_folder.h"

namespace {

const Text kInput = "<!--begin_block nav-->NEW<!--end_block nav-->";
const Text kPage = "<!--include_block nav-->old<!--end_block nav-->";
const Text kMerged = "<!--include_block nav-->NEW<!--end_block nav-->";

class MendTest : public TempFolderTest {
 protected:
  // The names in `dir` (the test's folder by default), apart from `page`.
  std::string Others(const std::string& page, std::string dir = "") {
    std::string others;
    for (const auto& e :
         std::filesystem::directory_iterator(dir.empty() ? dir_ : dir))
      if (e.path().filename() != page)
        others += e.path().filename().string() + " ";
    return others;
  }
  // Runs ProcessTarget on `target`, with the input kInput; its report line
  // and what it told on standard error.
  struct Outputs {
    int status;
    Text out, err;
  };
  Outputs Process(const Text& target, Mode mode = kUpdate) {
    Put(Path("blocks.html"), kInput);
    Input input(*fs_, Path("blocks.html"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outputs o;
    o.status = ProcessTarget(*fs_, input, target, mode);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
  }
  std::unique_ptr<FileSystem> fs_ = RealFileSystem(1);
  PosixFaults faults_;
};

// An editor (or `cat > page`) saves into the page's own file between the
// read and the rename: the edit is read and merged again, not overwritten.
TEST_F(MendTest, AnEditSavedInPlaceMeanwhileIsMergedAgain) {
  const Text page = Path("a.html");
  Put(page, kPage);
  Fault save;
  save.call = "linkat";  // the new file is being named
  save.hook = [&] { Put(page, "<h1>edited</h1>" + kPage); };
  g_faults.Arm(save);
  Outputs o = Process(page);
  EXPECT_EQ(1, g_faults.struck());
  EXPECT_EQ(0, o.status);
  EXPECT_EQ("<h1>edited</h1>" + kMerged, Slurp(page));
  EXPECT_EQ("blocks.html ", Others("a.html"));
  EXPECT_EQ("", o.out + o.err);
}

}  // namespace
