// How a target is replaced: as a whole or not at all, keeping what a user
// expects of the file, with faults made to really happen.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {

bool IsTemporary(const Text& name) {
  return name.find(".plexa-") != Text::npos;
}

class ReplaceTest : public NavTest {
 protected:
  struct stat Stat(const Text& name) {
    struct stat st;
    EXPECT_EQ(0, lstat((dir_ + "/" + name).c_str(), &st)) << name;
    return st;
  }
  // Runs `command` (shell words) on a 64 KiB file system mounted at full/,
  // in a mount namespace made by `unshare`, holding full/p.html with kOld
  // and then changed by `prepare`; the input's block needs 200 KB. The
  // output ends with the target's content and what full/ holds after.
  // The full disk is what stopped the run: standard error says so.
  Result OnFullDisk(const Text& unshare, const Text& prepare,
                    const Text& command) {
    Result r = OnFullDiskTold(unshare, prepare, command);
    Text told = Get("full.err");
    EXPECT_EQ(0u, told.find("plexa: full/p.html: ")) << told;
    const Text full = ": No space left on device\n";
    EXPECT_TRUE(told.size() > full.size() &&
                told.compare(told.size() - full.size(), full.size(), full) == 0)
        << told;
    return r;
  }
  Result OnFullDiskTold(const Text& unshare, const Text& prepare,
                        const Text& command) {
    Put("blocks.html",
        "<!--begin_block nav-->" + Text(200000, 'n') + "<!--end_block nav-->");
    EXPECT_EQ(0, mkdir((dir_ + "/full").c_str(), 0755));
    Put("full.sh",
        "mount -t tmpfs -o size=64k,mode=0755 plexa-test full || exit 99\n"
        "printf '%s' '" +
            kOld + "' > full/p.html\n" + prepare + command +
            " 2>full.err\n"
            "echo \"content=$(cat full/p.html)\"\n"
            "ls -A full\n");
    return Shell(dir_, unshare + " bash full.sh");
  }
  // What a run on the full file system must print: the target refused, its
  // old content, and no new file beside it.
  const Text kFullDiskReport =
      "start plexa\ninput=blocks.html\n"
      "full/p.html Error write file full/p.html\n Error\n"
      "content=" +
      kOld + "p.html\n";

  void ExpectNoTemporaryFiles(const Text& sub = ".") {
    for (const Text& name : Files(sub))
      EXPECT_FALSE(IsTemporary(name)) << sub << "/" << name;
  }
};

TEST_F(ReplaceTest, KeepsPermissionBitsOwnerAndGroup) {
  PLEXA_NEED_ROOT() << "it gives files other owners";
  struct Case {
    mode_t mode;
    int uid, gid;
  } cases[] = {
      {0644, 0, 0},          {0600, 0, 0},         {0640, 65534, 65534},
      {0755, 65534, 0},      {0444, 0, 65534},     {02755, 65534, 65534},
      {04750, 65534, 65534}, {0664, 12345, 54321},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.uid));
    Put("p.html", kOld);
    Chown("p.html", c.uid, c.gid);
    ASSERT_EQ(0, chmod((dir_ + "/p.html").c_str(), c.mode));
    ino_t before = Stat("p.html").st_ino;
    Result r = Plexa({"blocks.html", "p.html"});
    EXPECT_EQ("start plexa\ninput=blocks.html\np.html Ok\n", r.out);
    struct stat st = Stat("p.html");
    EXPECT_EQ(c.mode, st.st_mode & 07777);
    EXPECT_EQ(uid_t(c.uid), st.st_uid);
    EXPECT_EQ(gid_t(c.gid), st.st_gid);
    EXPECT_NE(before, st.st_ino) << "replaced by a new file, not rewritten";
    EXPECT_EQ(kNew, Get("p.html"));
    ExpectNoTemporaryFiles();
  }
}

TEST_F(ReplaceTest, LinkStaysALinkAndItsFileIsUpdated) {
  ASSERT_EQ(0, mkdir((dir_ + "/real").c_str(), 0755));
  Put("real/page.html", kOld, 0640);
  ASSERT_EQ(0, symlink("real/page.html", (dir_ + "/link.html").c_str()));
  ASSERT_EQ(0, symlink("link.html", (dir_ + "/link2.html").c_str()));
  Result r = Plexa({"blocks.html", "link2.html"});
  EXPECT_EQ("start plexa\ninput=blocks.html\nlink2.html Ok\n", r.out);
  EXPECT_TRUE(S_ISLNK(Stat("link.html").st_mode));
  EXPECT_TRUE(S_ISLNK(Stat("link2.html").st_mode));
  EXPECT_EQ(kNew, Get("real/page.html"));
  EXPECT_EQ(0640u, Stat("real/page.html").st_mode & 07777);
  ExpectNoTemporaryFiles();
  ExpectNoTemporaryFiles("real");
}

TEST_F(ReplaceTest, HardLinkedTargetIsReplacedUnderItsOwnNameOnly) {
  Put("p.html", kOld);
  ASSERT_EQ(0, link((dir_ + "/p.html").c_str(), (dir_ + "/q.html").c_str()));
  Result r = Plexa({"blocks.html", "p.html"});
  EXPECT_EQ("start plexa\ninput=blocks.html\np.html Ok\n", r.out);
  EXPECT_EQ(kNew, Get("p.html"));
  EXPECT_EQ(kOld, Get("q.html"));
  EXPECT_EQ(1u, Stat("q.html").st_nlink);
}

TEST_F(ReplaceTest, TargetTheUserMayNotWriteStaysInAWritableFolder) {
  // Nobody owns the folder, so a rename alone would succeed there.
  PLEXA_NEED_ROOT() << "it runs the tool as nobody";
  ASSERT_EQ(0, chown(dir_.c_str(), 65534, 65534));
  Put("mine.html", kOld, 0444);
  Chown("mine.html", 65534, 65534);
  Put("roots.html", kOld, 0644);
  Result r = Spawn(dir_, AsNobody({"blocks.html", "mine.html", "roots.html"}));
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "mine.html Error write file mine.html\n Error\n"
      "roots.html Error write file roots.html\n Error\n",
      r.out);
  EXPECT_EQ(kOld, Get("mine.html"));
  EXPECT_EQ(kOld, Get("roots.html"));
  EXPECT_EQ(0u, Stat("roots.html").st_uid);
  ExpectNoTemporaryFiles();
}

TEST_F(ReplaceTest, WritableTargetInAFolderWithoutRoomIsUpdatedInPlace) {
  PLEXA_NEED_ROOT() << "it runs the tool as nobody";
  // The folder belongs to root; the file may be written by anyone.
  Put("p.html", kOld + Text(5000, 'x'), 0666);
  Result r = Spawn(dir_, AsNobody({"blocks.html", "p.html"}));
  EXPECT_EQ("start plexa\ninput=blocks.html\np.html Ok\n", r.out);
  EXPECT_EQ(kNew + Text(5000, 'x'), Get("p.html"));
  // Also for the superuser, in a folder that refuses new names.
  Put("q.html", kOld, 0644);
  PLEXA_CHATTR("+i", ".");
  r = Plexa({"blocks.html", "q.html"});
  Spawn(dir_, {"chattr", "-i", "."});
  EXPECT_EQ("start plexa\ninput=blocks.html\nq.html Ok\n", r.out);
  EXPECT_EQ(kNew, Get("q.html"));
  ExpectNoTemporaryFiles();
}

TEST_F(ReplaceTest, FullDiskLeavesTheTargetAndNoTemporaryFile) {
  Result r = OnFullDisk("unshare $([ $(id -u) = 0 ] || echo -r) -m", "",
                        PlexaShellCommand() + "blocks.html full/p.html");
  EXPECT_EQ(kFullDiskReport, r.out);
}

TEST_F(ReplaceTest, FullDiskFailsBeforeAnInPlaceRewriteChangesAnything) {
  // The file system's folder belongs to root: the tool, run as nobody, may
  // write the target but make no new file beside it, so it rewrites the
  // target in place, and must find out there is no room first.
  PLEXA_NEED_ROOT() << "it runs the tool as nobody";
  Text as_nobody = ShellWords(AsNobody({"blocks.html", "full/p.html"}));
  Result r = OnFullDisk("unshare -m", "chmod 0666 full/p.html\n", as_nobody);
  EXPECT_EQ(kFullDiskReport, r.out);
}

TEST_F(ReplaceTest, FailedWriteLeavesTheTargetAndNoTemporaryFile) {
  // A file size limit makes the write fail part-way.
  Text page = kOld + Text(8192, 'x');
  Put("big.html", page);
  Result r = Shell(
      dir_, "trap '' XFSZ; ulimit -f 4; plexa blocks.html big.html 2>told");
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "big.html Error write file big.html\n Error\n",
      r.out);
  // The limit is what stopped the write.
  Text told = Get("told");
  unlink((dir_ + "/told").c_str());
  EXPECT_EQ(0u, told.find("plexa: big.html: ")) << told;
  EXPECT_NE(Text::npos, told.find(": File too large\n")) << told;
  EXPECT_EQ(page, Get("big.html"));
  ExpectNoTemporaryFiles();
}

}  // namespace
