// Promises of the POSIX file layer about the new file and the page's turn
// that outside tries once broke, each driven through the table of system
// calls: a signal just after the rename, an exception while the new file
// is named, a file system that locks only through a descriptor open for
// writing, or not at all.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <new>

#include "app/file/steps.h"
#include "mend_support.h"
#include "page_rights.h"

namespace {

using namespace mend_support;

// SIGTERM as the rename returns: the page holds its new text with its
// set-id bits and its capability, which it is given back before the signal
// ends the run.
TEST_F(MendTest, ASignalJustAfterTheRenameLeavesThePagesPrivileges) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a file capabilities";
  const Text page = Path("a.html");
  const Text cap = page_rights::Capability();
  Put(page, "old text");
  ASSERT_EQ(0, chmod(page.c_str(), 04755));
  ASSERT_EQ(0, setxattr(page.c_str(), "security.capability", cap.data(),
                        cap.size(), 0))
      << strerror(errno);
  // The new file takes the page's place by an exchange, or a rename where
  // the file system has none.
  g_os.renameat = [](int a, const char* b, int c, const char* d) {
    int r = SystemCalls().renameat(a, b, c, d);
    kill(getpid(), SIGTERM);
    return r;
  };
  g_os.renameat2 = [](int a, const char* b, int c, const char* d,
                      unsigned flags) {
    int r = SystemCalls().renameat2(a, b, c, d, flags);
    if (r == 0)
      kill(getpid(), SIGTERM);
    return r;
  };
  int ended_by =
      EndingSignalOf([&] { WriteWholeFile(*fs_, page, "new text"); });
  g_os.renameat = SystemCalls().renameat;
  g_os.renameat2 = SystemCalls().renameat2;
  ASSERT_EQ(SIGTERM, ended_by) << "the signal did not strike";
  EXPECT_EQ("new text", Slurp(page));
  struct stat st;
  ASSERT_EQ(0, stat(page.c_str(), &st));
  EXPECT_EQ(04755, int(st.st_mode & 07777));
  char value[64];
  ssize_t got =
      getxattr(page.c_str(), "security.capability", value, sizeof value);
  EXPECT_EQ(cap, got < 0 ? Text("none") : Text(value, size_t(got)));
  EXPECT_EQ("", Others("a.html"));
}

// A user outside the page's group cannot give a file the set-group-ID
// bit: the kernel drops it without a word (fchmod succeeds). Where the
// folder gives new files the page's group, so that the replacement goes
// ahead, the bit is read back after the rename, and its loss is told.
TEST_F(MendTest, ASetGroupIdBitTheKernelDropsIsToldOf) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give the page a group its owner is not in";
  const Text folder = Path("shared"), page = folder + "/a.html";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
  ASSERT_EQ(0, chown(folder.c_str(), 0, 1234));
  ASSERT_EQ(0, chmod(folder.c_str(), 02777));  // new files get its group
  Put(page, "old text");
  ASSERT_EQ(0, chown(page.c_str(), 65534, 1234));
  ASSERT_EQ(0, chmod(page.c_str(), 02755));
  int got = AsOrdinaryUser([&] {
    std::unique_ptr<FileSystem> files = RealFileSystem(1);
    Cause why;
    int r = WriteWholeFile(*files, page, "new text", &why);
    return (r == -1 ? 1 : 0) |
           (Describe(why).find(kGivePrivileges) == 0 ? 2 : 0);
  });
  EXPECT_EQ(3, got) << "1 failed, 2 told";
  EXPECT_EQ("new text", Slurp(page));
  struct stat st;
  ASSERT_EQ(0, stat(page.c_str(), &st));
  EXPECT_EQ(1234u, st.st_gid);
  EXPECT_EQ(0755, int(st.st_mode & 07777));
  EXPECT_EQ("", Others("a.html", folder));
}

// An exception (memory running out) that goes through the file layer at
// any of its calls leaves no new file beside the page, which holds its old
// or its new text; new files named from the start and unnamed ones alike.
// Calls made by destructors (close, the end of a hold on signals) are not
// made to throw: nothing may throw from one.
TEST_F(MendTest, AnExceptionAtAnyCallLeavesNoNewFile) {
  const Text page = Path("a.html");
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "named from the start" : "unnamed until complete");
    std::unique_ptr<FileSystem> files = RealFileSystem(1, !named);
    // The first new file of the process installs the signal handlers.
    Put(page, "old text");
    ASSERT_EQ(0, WriteWholeFile(*files, page, "new text"));
    Put(page, "old text");
    g_faults.Record();
    ASSERT_EQ(0, WriteWholeFile(*files, page, "new text"));
    const std::vector<Text> calls = g_faults.calls();
    g_faults.Reset();
    std::map<Text, int> seen;
    int thrown = 0;
    for (const Text& call : calls) {
      int nth = ++seen[call];
      if (call == "close" || call == "sigprocmask" || call == "closedir")
        continue;
      SCOPED_TRACE(call + " #" + std::to_string(nth));
      Put(page, "old text");
      Fault f;
      f.call = call;
      f.nth = nth;
      f.hook = [] { throw std::bad_alloc(); };
      g_faults.Arm(f);
      try {
        WriteWholeFile(*files, page, "new text");
      } catch (const std::bad_alloc&) {
        ++thrown;
      }
      EXPECT_EQ(1, g_faults.struck());
      g_faults.Reset();
      Text text = Slurp(page);
      EXPECT_TRUE(text == "old text" || text == "new text") << text;
      EXPECT_EQ("", Others("a.html"));
    }
    EXPECT_LT(10, thrown) << "the exceptions did not strike";
  }
}

// Where the page's read-only descriptor cannot be locked (Linux's NFS
// client: EBADF) but the file system takes locks, the page is locked
// through a descriptor open for writing, and runs take turns; where the
// file system takes none (ENOLCK, or EBADF every time), the run goes on and
// says so once.
TEST_F(MendTest, AFileSystemThatLocksOnlyForWritersStillTakesTurns) {
  struct Case {
    int error;
    bool for_good;
    bool told;
  } cases[] = {
      {EBADF, false, false},
      {EBADF, true, true},
      {ENOLCK, true, true},
  };
  static Text s_page;
  static int s_other;  // what another run's lock met, at the rename
  struct Lock {
    static int Other() {
      int fd = open(s_page.c_str(), O_RDONLY | O_CLOEXEC);
      int r = flock(fd, LOCK_EX | LOCK_NB) == 0 ? -1 : errno;
      close(fd);
      return r;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(strerrorname_np(c.error)) +
                 (c.for_good ? " every time" : " once"));
    const Text a = Path("a.html"), b = Path("b.html");
    Put(a, kPage);
    Put(b, kPage);
    fs_ = RealFileSystem(1);
    s_page = a;
    s_other = 0;
    // What another run's lock meets as the new file is put in place, by
    // an exchange or a rename.
    g_os.renameat = [](int from_at, const char* from, int to_at,
                       const char* to) {
      if (s_other == 0)
        s_other = Lock::Other();
      return SystemCalls().renameat(from_at, from, to_at, to);
    };
    g_os.renameat2 = [](int from_at, const char* from, int to_at,
                        const char* to, unsigned flags) {
      if (s_other == 0)
        s_other = Lock::Other();
      return SystemCalls().renameat2(from_at, from, to_at, to, flags);
    };
    Fault f = FailAt("flock", 1, c.error);
    f.every = c.for_good;
    g_faults.Arm(f);
    Outputs first = Process(a);
    Outputs second = Process(b);
    g_os.renameat = SystemCalls().renameat;
    g_os.renameat2 = SystemCalls().renameat2;
    EXPECT_LE(1, g_faults.struck());
    EXPECT_EQ(0, first.status);
    EXPECT_EQ(0, second.status);
    EXPECT_EQ(kMerged, Slurp(a));
    EXPECT_EQ(kMerged, Slurp(b));
    EXPECT_EQ("", first.out + second.out);
    if (c.told) {
      EXPECT_EQ("plexa: " + a + ": " + kNoTurns + "\n", first.err);
    } else {
      EXPECT_EQ("", first.err);
      EXPECT_EQ(EWOULDBLOCK, s_other) << "another run took the page's lock";
    }
    EXPECT_EQ("", second.err) << "told more than once";
  }
}

}  // namespace
