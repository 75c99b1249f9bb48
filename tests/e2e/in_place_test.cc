// Pages rewritten where they stand, as an ordinary user whose run may not
// replace them (the folder is root's): signals halfway, full file systems,
// and the rights a write takes from a file. Each fault is made real: the
// signal is sent at the write itself (strace), the file systems are
// loop-mounted and filled.
#include <sys/stat.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {

const Text kOpen = "<!--include_block nav-->", kClose = "<!--end_block nav-->";

class InPlaceTest : public PlexaTest {
 protected:
  // The page `name` rewritten as nobody, through the shell, with `before`
  // put in front of the command; standard error follows standard output.
  Result AsNobodyThrough(const Text& before, const Text& name) {
    return Shell(dir_,
                 before + ShellWords(AsNobody({"blocks.html", name})) + "2>&1");
  }
  Text Mode(const Text& name) { return Shell(dir_, "stat -c %a " + name).out; }
};

// strace starts the tool and sends the signal as it makes the system call;
// under an emulator it would trace the emulator instead.
#define PLEXA_NEED_STRACE()                                                  \
  if (Text(PLEXA_RUNNER) != "" ||                                            \
      Spawn("/", {"strace", "-o", "/dev/null", "true"}).status != 0)         \
  GTEST_SKIP() << "needs strace and a native build (the 64-bit suite in CI " \
                  "has both)"

TEST_F(InPlaceTest, SignalHalfwayIsActedOnOnceThePageIsWhole) {
  PLEXA_NEED_ROOT() << "it runs the tool as another user";
  PLEXA_NEED_STRACE();
  // The new text is longer: its end is written first, then the rest.
  const Text old = kOpen + Text(100000, 'o') + kClose;
  const Text fresh = kOpen + Text(300000, 'n') + kClose;
  Put("blocks.html", "<!--begin_block nav-->" + Text(300000, 'n') + kClose);
  for (const char* sig : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(sig);
    Put("p.html", old, 0666);
    Result r = AsNobodyThrough(
        "strace -f -o trace -e trace=pwrite64 "
        "-e inject=pwrite64:signal=" +
            Text(sig) + ":when=1 ",
        "p.html");
    // The signal came at the first write of the page, and ended the run
    // once it was acted on.
    Text trace = Get("trace");
    unlink((dir_ + "/trace").c_str());
    size_t write = trace.find("pwrite64(");
    size_t came = trace.find("--- SIG" + Text(sig) + " ");
    EXPECT_NE(Text::npos, write) << trace;
    EXPECT_NE(Text::npos, came) << trace;
    EXPECT_LT(write, came) << trace;
    EXPECT_NE(Text::npos, trace.find("+++ killed by SIG" + Text(sig) + " "))
        << trace;
    Text now = Get("p.html");
    EXPECT_TRUE(now == old || now == fresh)
        << "torn: " << now.size() << " bytes, starting " << now.substr(0, 40);
  }
}

TEST_F(InPlaceTest, FullFileSystemLeavesThePageAsItWas) {
  PLEXA_NEED_ROOT() << "it mounts file systems";
  // A sparse page on a full tmpfs: overwriting its holes needs room.
  Put("page", kOpen + "old" + kClose);
  Put("blocks.html", "<!--begin_block nav-->NEW" + kClose);
  Result r = Shell(
      dir_,
      "mkdir m && unshare -m bash -c 'mount -t tmpfs -o size=1m,mode=0755 "
      "tmpfs m && "
      "cp page m/p.html && truncate -s 600K m/p.html && chmod 666 m/p.html && "
      "cp --sparse=always m/p.html before && "
      "(dd if=/dev/zero of=m/fill bs=4k 2>/dev/null; true) && " +
          ShellWords(AsNobody({"blocks.html", "m/p.html"})) +
          "2>&1; "
          "cmp m/p.html before && echo kept'");
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "m/p.html Error write file m/p.html\n"
      "plexa: m/p.html: cannot rewrite it in place: fallocate: "
      "No space left on device\n Error\nkept\n",
      r.out);
}

TEST_F(InPlaceTest, CopyOnWriteFileSystemWithoutRoomLeavesThePageAsItWas) {
  PLEXA_NEED_ROOT() << "it mounts file systems";
  if (Spawn("/", {"sh", "-c", "command -v mkfs.btrfs"}).status != 0)
    GTEST_SKIP() << "needs mkfs.btrfs (btrfs-progs; .ci/run installs it)";
  // btrfs writes every overwritten block anew, and frees none of the old
  // ones until the whole file lets go of them: with 1 MB free, rewriting a
  // 4 MB page would fail part-way, and so would putting the old text back.
  const Text old = kOpen + Text(4 << 20, 'o') + kClose;
  Put("page", old);
  Put("blocks.html", "<!--begin_block nav-->" + Text(4 << 20, 'n') + kClose);
  Result r = Shell(
      dir_,
      "truncate -s 200M img && mkfs.btrfs -q img >/dev/null 2>&1 && mkdir m "
      "&& unshare -m bash -c 'mount -o loop img m && cp page m/p.html && "
      "chmod 666 m/p.html && sync && "
      "fallocate -l $(( $(df --output=avail -B1 m | tail -1) - 1048576 )) "
      "m/fill && sync && " +
          ShellWords(AsNobody({"blocks.html", "m/p.html"})) +
          "2>&1; "
          "cmp m/p.html page && echo kept'");
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "m/p.html Error write file m/p.html\n"
      "plexa: m/p.html: cannot rewrite it in place: No space left on "
      "device\n Error\nkept\n",
      r.out);
}

TEST_F(InPlaceTest, SetIdBitsAreKeptOrThePageIsNotWritten) {
  PLEXA_NEED_ROOT() << "it runs the tool as another user";
  Put("blocks.html", "<!--begin_block nav-->NEW" + kClose);
  // nobody's own set-user and set-group pages: the write drops the bits,
  // and nobody, their owner, puts them back.
  for (const char* mode : {"4755", "2775", "6775"}) {
    SCOPED_TRACE(mode);
    Put("p.html", kOpen + "old" + kClose);
    Chown("p.html", 65534, 65534);
    ASSERT_EQ(0, chmod((dir_ + "/p.html").c_str(), strtol(mode, nullptr, 8)));
    Result r = AsNobodyThrough("", "p.html");
    EXPECT_EQ("start plexa\ninput=blocks.html\np.html Ok\n", r.out);
    EXPECT_EQ(kOpen + "NEW" + kClose, Get("p.html"));
    EXPECT_EQ(Text(mode) + "\n", Mode("p.html"));
  }
  // Pages whose bits nobody could not put back, so they are not written:
  // root's set-user page that nobody may write, and nobody's own
  // set-group page of a group nobody is not in (the kernel would drop that
  // bit from nobody's chmod without a word).
  struct Case {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    const char* shown;
  } cases[] = {{0, 0, 04766, "4766\n"},
               {65534, 0, 02775, "2775\n"},
               {65534, 0, 06755, "6755\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Put("p.html", kOpen + "old" + kClose);
    Chown("p.html", int(c.uid), int(c.gid));
    ASSERT_EQ(0, chmod((dir_ + "/p.html").c_str(), c.mode));
    Result r = AsNobodyThrough("", "p.html");
    EXPECT_EQ(
        "start plexa\ninput=blocks.html\np.html Error write file p.html\n"
        "plexa: p.html: writing it would drop its set-id bits: "
        "Operation not permitted\n Error\n",
        r.out);
    EXPECT_EQ(kOpen + "old" + kClose, Get("p.html"));
    EXPECT_EQ(c.shown, Mode("p.html"));
  }
}

TEST_F(InPlaceTest, FileCapabilitiesAreKeptOrThePageIsNotWritten) {
  PLEXA_NEED_ROOT() << "it sets file capabilities";
  Put("blocks.html", "<!--begin_block nav-->NEW" + kClose);
  Put("p.html", kOpen + "old" + kClose, 0666);
  if (Shell(dir_, "setcap cap_net_raw+ep p.html").status != 0)
    GTEST_SKIP() << "needs setcap (libcap2-bin; .ci/run installs it)";
  // nobody may not set a capability again: the page is not written.
  Result r = AsNobodyThrough("", "p.html");
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\np.html Error write file p.html\n"
      "plexa: p.html: writing it would drop its file capabilities: "
      "Operation not permitted\n Error\n",
      r.out);
  EXPECT_EQ(kOpen + "old" + kClose, Get("p.html"));
  EXPECT_EQ("p.html cap_net_raw=ep\n", Shell(dir_, "getcap p.html").out);
  // root rewrites it in place (the folder is append-only) and sets it
  // again.
  PLEXA_CHATTR("+a", ".");
  r = Plexa({"blocks.html", "p.html"});
  Shell(dir_, "chattr -a .");
  EXPECT_EQ("start plexa\ninput=blocks.html\np.html Ok\n", r.out);
  EXPECT_EQ(kOpen + "NEW" + kClose, Get("p.html"));
  EXPECT_EQ("p.html cap_net_raw=ep\n", Shell(dir_, "getcap p.html").out);
}

}  // namespace
