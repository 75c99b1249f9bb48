// Promises of the POSIX file layer that outside tries once broke, each
// driven through the table of system calls: a fault, or another program's
// doing, at the very moment it hurt.
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <grp.h>

#include <algorithm>
#include <functional>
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
  // Runs `body` in a child process as an ordinary user (nobody, when the
  // test runs as root) and returns what it returned, or -1 when it did not
  // end by itself.
  static int AsOrdinaryUser(const std::function<int()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 ||
                             setgid(65534) != 0 || setuid(65534) != 0))
        _exit(100);
      _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::unique_ptr<FileSystem> fs_ = RealFileSystem(1);
  PosixFaults faults_;
};

// File capabilities as the kernel keeps them (version 2, effective,
// cap_net_raw permitted).
const char kCapability[] = "security.capability";
const unsigned char kCapabilityValue[20] = {0x01, 0, 0, 0x02, 0, 0x20};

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

// The page's set-id bits survive a rewrite in place that fails part-way
// (the write that failed, or the one before it, dropped them); and when
// they cannot be put back, standard error says so.
TEST_F(MendTest, AFailedRewriteInPlaceKeepsTheSetIdBits) {
  for (bool mode_back : {true, false}) {
    SCOPED_TRACE(mode_back ? "mode put back" : "mode cannot be put back");
    const Text page = Path("a.html");
    unlink(page.c_str());
    Put(page, "old text");
    // A change of owner drops the set-id bits: they come after.
    ASSERT_EQ(0, chown(page.c_str(), geteuid() == 0 ? 65534 : geteuid(),
                       uid_t(-1)));
    ASSERT_EQ(0, chmod(page.c_str(), 04755));
    // No new file can be made in the folder: the page is rewritten in place.
    ASSERT_EQ(0, chmod(dir_.c_str(), 0555));
    // The text past the old end is written, then the overwrite fails.
    g_faults.Arm(FailAt("pwrite", 2, ENOSPC));
    if (!mode_back)
      g_os.fchmod = [](int, mode_t) -> int {
        errno = EIO;
        return -1;
      };
    int got = AsOrdinaryUser([&] {
      Cause why;
      int r = WriteWholeFile(*fs_, page, "the new text, longer", &why);
      bool told = why.note && Text(why.note).find("set-id") != Text::npos;
      return (r == -1 ? 1 : 0) | (g_faults.struck() == 1 ? 2 : 0) |
             (told ? 4 : 0);
    });
    g_os.fchmod = SystemCalls().fchmod;
    chmod(dir_.c_str(), 0755);
    EXPECT_EQ(mode_back ? 3 : 7, got) << "1 failed, 2 struck, 4 told";
    EXPECT_EQ("old text", Slurp(page));
    struct stat st;
    ASSERT_EQ(0, stat(page.c_str(), &st));
    if (mode_back) {
      EXPECT_EQ(04755, int(st.st_mode & 07777));
    }
    EXPECT_EQ("", Others("a.html"));
  }
}

// The page's file capabilities survive a rewrite in place that fails
// part-way. Only root can give a file capabilities.
TEST_F(MendTest, AFailedRewriteInPlaceKeepsTheFileCapabilities) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a file capabilities";
  const Text page = Path("a.html");
  Put(page, "old text");
  ASSERT_EQ(0, setxattr(page.c_str(), kCapability, kCapabilityValue,
                        sizeof kCapabilityValue, 0));
  // The folder refuses the rename: the page is rewritten in place. The new
  // file's write is the first pwrite, the text past the old end the
  // second; the overwrite, the third, fails.
  g_os.renameat = [](int, const char*, int, const char*) -> int {
    errno = EPERM;
    return -1;
  };
  g_faults.Arm(FailAt("pwrite", 3, ENOSPC));
  Cause why;
  EXPECT_EQ(-1, WriteWholeFile(*fs_, page, "the new text, longer", &why));
  EXPECT_EQ(1, g_faults.struck());
  EXPECT_EQ(nullptr, why.note);
  EXPECT_EQ("old text", Slurp(page));
  unsigned char value[64];
  ssize_t n = getxattr(page.c_str(), kCapability, value, sizeof value);
  EXPECT_EQ(ssize_t(sizeof kCapabilityValue), n) << "the capability is gone";
  EXPECT_EQ("", Others("a.html"));
}

// The folder of one target is not reused for the next when its path has
// come to lead to another folder meanwhile.
TEST_F(MendTest, AFolderRenamedBetweenTwoTargetsIsNotWrittenThrough) {
  const Text site = Path("site"), old = Path("old");
  ASSERT_EQ(0, mkdir(site.c_str(), 0755));
  Put(site + "/a.html", "a");
  Put(site + "/b.html", "b");
  EXPECT_EQ(0, WriteWholeFile(*fs_, site + "/a.html", "new a"));
  // Another program moves the folder away and makes a new one in its
  // place, with a page of the same name.
  ASSERT_EQ(0, rename(site.c_str(), old.c_str()));
  ASSERT_EQ(0, mkdir(site.c_str(), 0755));
  Put(site + "/b.html", "another b");
  EXPECT_EQ(0, WriteWholeFile(*fs_, site + "/b.html", "new b"));
  EXPECT_EQ("new b", Slurp(site + "/b.html"));
  EXPECT_EQ("b", Slurp(old + "/b.html"));
}

}  // namespace
