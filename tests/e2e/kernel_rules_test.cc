// The kernel's own rules, which the tool must not step around: links in
// folders that anyone may write (fs.protected_symlinks), the group a new
// file gets on a grpid mount, and a run killed outright (SIGKILL), which no
// handler can clean up after.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "e2e_support.h"

namespace {

class KernelRulesTest : public NavTest {
 protected:
  Text Owner(const Text& name) {
    return Shell(dir_, "stat -c '%u:%g %a' " + name).out;
  }
};

// Sets a sysctl for the test's length.
class Sysctl {
 public:
  Sysctl(const Text& path, const Text& value) : path_(path) {
    std::ifstream(path_) >> old_;
    std::ofstream(path_) << value;
    Text now;
    std::ifstream(path_) >> now;
    ok_ = now == value;
  }
  ~Sysctl() {
    if (!old_.empty())
      std::ofstream(path_) << old_;
  }
  bool ok() const { return ok_; }

 private:
  Text path_, old_;
  bool ok_ = false;
};

TEST_F(KernelRulesTest, LinkInAFolderAnyoneMayWriteIsFollowedAsTheKernelSays) {
  PLEXA_NEED_ROOT() << "it acts as another user and sets a sysctl";
  Sysctl protect("/proc/sys/fs/protected_symlinks", "1");
  if (!protect.ok())
    GTEST_SKIP() << "fs.protected_symlinks cannot be set here (CI sets it)";
  // A page only root may read, and a sticky folder that anyone may write,
  // where nobody plants a link to it.
  ASSERT_EQ(0, mkdir((dir_ + "/secret").c_str(), 0700));
  Put("secret/page.html", kOld, 0600);
  ASSERT_EQ(0, mkdir((dir_ + "/shared").c_str(), 0777));
  ASSERT_EQ(0, chmod((dir_ + "/shared").c_str(), 01777));
  Put("p.html", kOld);
  ASSERT_EQ(0, Spawn(dir_, {"setpriv", "--reuid=65534", "--regid=65534",
                            "--clear-groups", "ln", "-s",
                            dir_ + "/secret/page.html", "shared/link.html"})
                   .status);
  ASSERT_EQ(0, symlink((dir_ + "/p.html").c_str(),
                       (dir_ + "/shared/mine.html").c_str()));
  Result r = Shell(dir_, PlexaShellCommand() +
                             "blocks.html shared/link.html shared/mine.html "
                             "2>&1");
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "shared/link.html Error read file shared/link.html\n"
      "plexa: shared/link.html: openat: Permission denied\n Error\n"
      "shared/mine.html Ok\n",
      r.out);
  EXPECT_EQ(kOld, Get("secret/page.html"));
  EXPECT_EQ(kNew, Get("p.html")) << "root's own link is followed";
}

TEST_F(KernelRulesTest, LinkTheKernelDoesNotFollowIsNotFollowed) {
  if (Text(PLEXA_RUNNER) != "" ||
      Spawn("/", {"strace", "-o", "/dev/null", "true"}).status != 0)
    GTEST_SKIP() << "needs strace and a native build (the 64-bit suite in "
                    "CI has both)";
  // Another user's link may be swapped for nothing just as the kernel is
  // asked to follow it, and back again: the kernel's "no such file" must
  // end the open, not leave the link to the tool alone. strace makes the
  // kernel's answer so, at that very call (found by a first run).
  ASSERT_EQ(0, mkdir((dir_ + "/priv").c_str(), 0700));
  Put("priv/secret.html", kOld, 0600);
  ASSERT_EQ(0, symlink("priv/secret.html", (dir_ + "/link.html").c_str()));
  // (The leak checker of a sanitizer build cannot work under strace.)
  Result r = Shell(dir_,
                   "export ASAN_OPTIONS=detect_leaks=0; "
                   "strace -f -o trace -e trace=openat " +
                       PlexaShellCommand() +
                       "--check blocks.html link.html >/dev/null; "
                       "n=$(awk '/openat\\(/ { n++ } /\"link.html\", "
                       "O_RDONLY\\|O_CLOEXEC\\|O_PATH/ "
                       "{ print n; exit }' trace); [ -n \"$n\" ] || exit 99; "
                       "strace -f -o /dev/null -e trace=openat "
                       "-e inject=openat:error=ENOENT:when=$n " +
                       PlexaShellCommand() + "blocks.html link.html 2>&1");
  ASSERT_NE(99, r.status) << "the kernel was not asked to follow the link";
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "link.html Error read file link.html\n"
      "plexa: link.html: openat: No such file or directory\n Error\n",
      r.out);
  EXPECT_EQ(kOld, Get("priv/secret.html"));
}

TEST_F(KernelRulesTest, NewFileKeepsThePagesGroupWhateverTheMountGives) {
  PLEXA_NEED_ROOT() << "it mounts a file system and acts as another user";
  // On a grpid mount a new file takes its folder's group. The folder's group
  // is nogroup, which root's page must not be opened to; and root, which
  // nobody is not even in, for nobody's page.
  ASSERT_NO_FATAL_FAILURE(MakeExt2Image(dir_, "4M"));
  Put("page", kOld);
  Result r = Shell(
      dir_,
      "unshare -m bash -c 'mount -o loop,grpid img m || exit 99; "
      "mkdir m/root m/nobody && chgrp 65534 m/root && chgrp 0 m/nobody && "
      "chown 65534 m/nobody && "
      "cp page m/root/p.html && chgrp 0 m/root/p.html && "
      "chmod 640 m/root/p.html && "
      "cp page m/nobody/p.html && chown 65534:65534 m/nobody/p.html && "
      "chmod 640 m/nobody/p.html && "
      "ino() { stat -c %i \"$1\"; }; a=$(ino m/root/p.html); "
      "b=$(ino m/nobody/p.html); " +
          PlexaShellCommand() + "blocks.html m/root/p.html && " +
          ShellWords(AsNobody({"blocks.html", "m/nobody/p.html"})) +
          "&& "
          "stat -c \"%u:%g %a\" m/root/p.html m/nobody/p.html && "
          "[ $a != $(ino m/root/p.html) ] && [ $b != $(ino m/nobody/p.html) ] "
          "&& "
          "echo replaced'");
  ASSERT_NE(99, r.status) << "mounting a loop device failed: " << r.out;
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\nm/root/p.html Ok\n"
      "start plexa\ninput=blocks.html\nm/nobody/p.html Ok\n"
      "0:0 640\n65534:65534 640\nreplaced\n",
      r.out);
}

TEST_F(KernelRulesTest, RunKilledOutrightLeavesNothingBehind) {
  if (Text(PLEXA_RUNNER) != "" ||
      Spawn("/", {"strace", "-o", "/dev/null", "true"}).status != 0)
    GTEST_SKIP() << "needs strace and a native build (the 64-bit suite in "
                    "CI has both)";
  Put("p.html", kOld);
  // SIGKILL as the new file is written: no handler runs.
  Result r = Shell(dir_,
                   "strace -f -o trace -e trace=pwrite64 "
                   "-e inject=pwrite64:signal=KILL:when=1 " +
                       PlexaShellCommand() + "blocks.html p.html");
  EXPECT_EQ("start plexa\ninput=blocks.html\n", r.out);
  // The kill struck at the write of the new file, and ended the run there.
  Text trace = Get("trace");
  unlink((dir_ + "/trace").c_str());
  EXPECT_NE(Text::npos, trace.find("pwrite64(")) << trace;
  EXPECT_NE(Text::npos, trace.find("+++ killed by SIGKILL +++")) << trace;
  EXPECT_EQ(kOld, Get("p.html"));
  std::vector<Text> expected = {"blocks.html", "p.html"};
  EXPECT_EQ(expected, Files());
}

}  // namespace
