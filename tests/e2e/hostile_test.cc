// Pages in folders that others may write, on odd file systems, and under
// two runs at once: each fault is made to really happen.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {

const Text kOkReport = "start plexa\ninput=blocks.html\np.html Ok\n";

class HostileTest : public NavTest {
 protected:
  Text Path(const Text& name) const { return dir_ + "/" + name; }
  struct stat Stat(const Text& name) {
    struct stat st;
    EXPECT_EQ(0, lstat(Path(name).c_str(), &st)) << name;
    return st;
  }
  // Runs a shell command in the test folder; its output.
  Text Sh(const Text& script) { return Shell(dir_, script).out; }
  void ExpectNoTemporaryFiles(const Text& sub = ".") {
    for (const Text& name : Files(sub))
      EXPECT_EQ(Text::npos, name.find(".plexa-")) << sub << "/" << name;
  }
};

TEST_F(HostileTest, PageSwappedForALinkIsNeverWrittenThrough) {
  PLEXA_NEED_ROOT() << "it acts as other users";
  // The folder belongs to nobody, who swaps the page for a link to a file
  // only root may read or write, again and again, while root runs the tool.
  ASSERT_EQ(0, mkdir(Path("site").c_str(), 0755));
  ASSERT_EQ(0, chown(Path("site").c_str(), 65534, 65534));
  const Text secret = "root's own text\n";
  Put("secret", secret, 0600);
  Put("swap.sh",
      "cd site\n"
      "while :; do\n"
      "  printf '%s' '" +
          kOld +
          "' > .p.new; mv -f .p.new p.html\n"
          "  ln -sf ../secret .l.new; mv -fT .l.new p.html\n"
          "done\n");
  pid_t swapper = Start(dir_, {"setpriv", "--reuid=65534", "--regid=65534",
                               "--clear-groups", "/bin/bash", "swap.sh"});
  int oks = 0;
  for (int run = 0; run < 300; ++run) {
    Result r = Plexa({"blocks.html", "site/p.html"});
    oks += r.out.find("p.html Ok") != Text::npos;
  }
  // The swapper never ends by itself: it was still swapping throughout.
  ASSERT_EQ(0, kill(swapper, SIGKILL));
  EXPECT_EQ(SIGKILL, EndingSignal(swapper));
  EXPECT_EQ(secret, Get("secret"));
  EXPECT_EQ(0600u, Stat("secret").st_mode & 07777);
  // The tool did its work in between: the page was updated at times.
  EXPECT_GT(oks, 0);
  std::cout << oks << " of 300 runs updated the page\n";
}

TEST_F(HostileTest, LinkReadFromAFolderDeeperThanAPathMayBe) {
  // 60 folders of 80 characters: about 4,900 bytes, past PATH_MAX.
  Text deep;
  for (int k = 0; k < 60; ++k)
    deep += (deep.empty() ? "" : "/") + Text(79, char('a' + k % 26)) + "d";
  // Made a level at a time, since no one call takes the whole path.
  Text made = "set -e\n";
  size_t start = 0;
  while (start < deep.size()) {
    size_t end = deep.find('/', start);
    if (end == Text::npos)
      end = deep.size();
    made += "mkdir -p '" + deep.substr(start, end - start) + "'; cd '" +
            deep.substr(start, end - start) + "'\n";
    start = end + 1;
  }
  made += "mkdir real; printf '%s' '" + kOld +
          "' > real/page.html\n"
          "ln -s real/page.html link.html\n";
  ASSERT_EQ(0, Shell(dir_, made).status);
  ASSERT_GT(deep.size(), size_t(PATH_MAX));
  Result r = Plexa({"blocks.html", deep + "/link.html"});
  EXPECT_EQ("start plexa\ninput=blocks.html\n" + deep + "/link.html Ok\n",
            r.out);
  Text check = Shell(dir_, made.substr(0, made.find("mkdir real")) +
                               "test -L link.html && cat real/page.html")
                   .out;
  EXPECT_EQ(kNew, check);
}

TEST_F(HostileTest, AccessListsAndExtendedAttributesAreKept) {
  PLEXA_NEED_ROOT() << "it acts as other users";
  // A folder whose default access list lets user 12345 read new files.
  ASSERT_EQ(0, mkdir(Path("acl").c_str(), 0755));
  ASSERT_EQ("", Sh("setfacl -d -m u:12345:rwx acl 2>&1"))
      << "needs setfacl (Debian package acl) and a file system with ACLs";
  // One page with an access list and an attribute of its own, one without.
  Put("acl/own.html", kOld, 0640);
  Put("acl/bare.html", kOld, 0640);
  ASSERT_EQ("", Sh("setfacl -b acl/own.html acl/bare.html && "
                   "setfacl -m u:65534:r acl/own.html && "
                   "setfattr -n user.origin -v handmade acl/own.html 2>&1"));
  const Text list =
      "getfacl -cpn acl/own.html acl/bare.html; "
      "getfattr -d acl/own.html acl/bare.html";
  Text before = Sh(list);
  ASSERT_NE(Text::npos, before.find("user:65534:r--")) << before;
  ASSERT_NE(Text::npos, before.find("user.origin=\"handmade\"")) << before;
  ino_t inode = Stat("acl/own.html").st_ino;
  Result r = Plexa({"blocks.html", "acl/own.html", "acl/bare.html"});
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\nacl/own.html Ok\n"
      "acl/bare.html Ok\n",
      r.out);
  EXPECT_EQ(kNew, Get("acl/own.html"));
  EXPECT_EQ(kNew, Get("acl/bare.html"));
  EXPECT_NE(inode, Stat("acl/own.html").st_ino) << "replaced, not rewritten";
  // Nothing gained, nothing lost: user 12345 may read neither page.
  EXPECT_EQ(before, Sh(list));
  EXPECT_EQ(0640u, Stat("acl/bare.html").st_mode & 07777);
  ExpectNoTemporaryFiles("acl");
}

TEST_F(HostileTest, UnchangedPageIsLeftAlone) {
  Put("p.html", kNew, 0644);
  ASSERT_EQ(0, link(Path("p.html").c_str(), Path("q.html").c_str()));
  struct timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, Path("p.html").c_str(), old_time, 0));
  struct stat before = Stat("p.html");
  Result r = Plexa({"blocks.html", "p.html"});
  EXPECT_EQ(kOkReport, r.out);
  EXPECT_EQ(0, r.status);
  struct stat after = Stat("p.html");
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(1000000000, after.st_mtim.tv_sec);
  EXPECT_EQ(2u, after.st_nlink);
  // A page that may not be written says so, changed or not.
  PLEXA_CHATTR("+i", "p.html");
  r = Plexa({"blocks.html", "p.html"});
  Spawn(dir_, {"chattr", "-i", "p.html"});
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "p.html Error write file p.html\n Error\n",
      r.out);
  EXPECT_EQ(1, r.status);
}

TEST_F(HostileTest, TwoRunsAtOnceTakeTurns) {
  PLEXA_NEED_ROOT() << "it acts as other users";
  // Two loops of runs over the same pages, each loop switching between two
  // inputs of its own, twice. The folder is root's and the pages anyone's:
  // nobody's runs rewrite the pages in place, where two at once used to
  // tear them. Root's runs replace them, so a run that waited finds a new
  // file under the name.
  const Text bodies[] = {Text(100000, 'a'), "b", Text(30000, 'c'), "d"};
  const char* inputs[] = {"a.html", "b.html", "c.html", "d.html"};
  for (int k = 0; k < 4; ++k)
    Put(inputs[k],
        "<!--begin_block nav-->" + bodies[k] + "<!--end_block nav-->");
  auto page = [](const Text& body) {
    return "head<!--include_block nav-->" + body + "<!--end_block nav-->" +
           Text(50000, 't') + "\n";
  };
  const std::vector<Text> pages = {"p1.html", "p2.html", "p3.html",
                                   "p4.html", "p5.html", "p6.html"};
  std::vector<Text> args = {"\"$input\""};
  args.insert(args.end(), pages.begin(), pages.end());
  for (bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "rewritten in place" : "replaced");
    for (const Text& p : pages) Put(p, page("old"), 0666);
    Text loop;
    for (const Text& word :
         in_place ? AsNobody(args) : Concat(PlexaCommand(), args))
      loop += (word[0] == '"' ? word : "'" + word + "'") + " ";
    Put("loop.sh",
        "for k in $(seq 80); do input=$1; [ $((k % 2)) = 0 ] &&"
        " input=$2; " +
            loop + " | grep -c ' Ok$'; done | sort | uniq -c\n");
    pid_t a = fork();
    if (a == 0) {
      dup2(open((dir_ + "/a.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
           1);
      ExecIn(dir_, {"/bin/bash", "loop.sh", "a.html", "c.html"});
    }
    Result b = Shell(dir_, "bash loop.sh b.html d.html");
    waitpid(a, nullptr, 0);
    // Every run found all six pages Ok ...
    EXPECT_EQ("     80 6\n", b.out);
    EXPECT_EQ("     80 6\n", Get("a.out"));
    // ... and each page is whole: one input's text, never one merged from
    // a page that another run was half-way through.
    for (const Text& p : pages) {
      Text now = Get(p);
      EXPECT_TRUE(now == page(bodies[0]) || now == page(bodies[1]) ||
                  now == page(bodies[2]) || now == page(bodies[3]))
          << p << ": " << now.size() << " bytes";
    }
  }
}

TEST_F(HostileTest, FileSizeLimitFailsThatPageOnly) {
  // No trap: the limit's signal would end the run if the tool let it.
  Text big = kOld + Text(8192, 'x');
  Put("big.html", big);
  Put("p.html", kOld);
  Result r =
      Shell(dir_, "ulimit -f 4; plexa blocks.html big.html p.html 2>told");
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "big.html Error write file big.html\n Error\n"
      "p.html Ok\n",
      r.out);
  EXPECT_EQ(1, r.status);
  // The limit is what stopped the write.
  Text told = Get("told");
  unlink(Path("told").c_str());
  EXPECT_EQ(0u, told.find("plexa: big.html: ")) << told;
  EXPECT_NE(Text::npos, told.find(": File too large\n")) << told;
  EXPECT_EQ(big, Get("big.html"));
  EXPECT_EQ(kNew, Get("p.html"));
  ExpectNoTemporaryFiles();
}

TEST_F(HostileTest, FoldersThatRefuseTheReplacement) {
  PLEXA_NEED_ROOT() << "it acts as other users";
  // Append-only: a new file could be made there, but neither renamed nor
  // removed.
  ASSERT_EQ(0, mkdir(Path("append").c_str(), 0755));
  Put("append/p.html", kOld);
  PLEXA_CHATTR("+a", "append");
  Result r = Plexa({"blocks.html", "append/p.html"});
  Spawn(dir_, {"chattr", "-a", "append"});
  EXPECT_EQ("start plexa\ninput=blocks.html\nappend/p.html Ok\n", r.out);
  EXPECT_EQ(kNew, Get("append/p.html"));
  ExpectNoTemporaryFiles("append");

  // Sticky, as /tmp: nobody may write root's page but not replace it.
  ASSERT_EQ(0, mkdir(Path("sticky").c_str(), 01777));
  ASSERT_EQ(0, chmod(Path("sticky").c_str(), 01777));
  Put("sticky/p.html", kOld, 0666);
  r = Spawn(dir_, AsNobody({"blocks.html", "sticky/p.html"}));
  EXPECT_EQ("start plexa\ninput=blocks.html\nsticky/p.html Ok\n", r.out);
  EXPECT_EQ(kNew, Get("sticky/p.html"));
  EXPECT_EQ(0u, Stat("sticky/p.html").st_uid);
  ExpectNoTemporaryFiles("sticky");

  // A file mounted over the page: the mount point cannot be renamed over.
  Put("p.html", "");
  Put("outside.html", kOld);
  r = Shell(dir_, "unshare -m bash -c 'mount --bind outside.html p.html && " +
                      PlexaShellCommand() + "blocks.html p.html'");
  EXPECT_EQ(kOkReport, r.out);
  EXPECT_EQ(kNew, Get("outside.html"));
  ExpectNoTemporaryFiles();
}

TEST_F(HostileTest, InPlaceOnAFileSystemWithoutFallocate) {
  PLEXA_NEED_ROOT() << "it acts as other users";
  // ext2 has no fallocate. The folder is root's, so nobody's run rewrites
  // the page in place.
  ASSERT_NO_FATAL_FAILURE(MakeExt2Image(dir_, "2M"));
  Put("p.html", kOld + Text(5000, 'x'), 0666);
  Text as_nobody = ShellWords(AsNobody({"blocks.html", "m/p.html"}));
  Result r = Shell(dir_,
                   "unshare -m bash -c 'mount -o loop img m || exit 99; "
                   "cp p.html m/ && chmod 666 m/p.html && " +
                       as_nobody + "&& cat m/p.html'");
  ASSERT_NE(99, r.status) << "mounting a loop device failed: " << r.out;
  EXPECT_EQ(kOkReport.substr(0, kOkReport.find("p.html")) + "m/p.html Ok\n" +
                kNew + Text(5000, 'x'),
            r.out);
}

TEST_F(HostileTest, OutOfMemoryIsNotTooLarge) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a memory limit stops AddressSanitizer itself; this test "
                  "runs in the plain build";
#endif
  if (Text(PLEXA_RUNNER) != "")
    GTEST_SKIP() << "a memory limit stops the emulator itself; this test "
                    "runs in the native builds";
  // 300 regions of a 1 MB block: 300 MB, under the size limit, over the
  // memory limit.
  Put("blocks.html",
      "<!--begin_block nav-->" + Text(1 << 20, 'n') + "<!--end_block nav-->");
  Text page;
  for (int k = 0; k < 300; ++k)
    page += "<!--include_block nav--><!--end_block nav-->";
  Put("p.html", page);
  Result r = Shell(dir_, "ulimit -v 200000; plexa blocks.html p.html");
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "p.html Error out of memory for p.html\n Error\n",
      r.out);
  EXPECT_EQ(page, Get("p.html"));
}

}  // namespace
