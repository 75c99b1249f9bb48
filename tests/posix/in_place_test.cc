// A rewrite in place that fails part-way, driven through the table of
// system calls: what the kernel takes from the page on a write comes back,
// and what the run tells of the old text is true.
#include <errno.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "mend_support.h"

namespace {

using namespace mend_support;

// File capabilities as the kernel keeps them (version 2, effective,
// cap_net_raw permitted).
const char kCapability[] = "security.capability";
const unsigned char kCapabilityValue[20] = {0x01, 0, 0, 0x02, 0, 0x20};

// The page's set-id bits survive a rewrite in place that fails part-way
// (the write that failed, or the one before it, dropped them), or that
// fails as it reserves room (fallocate, which the kernel lets drop them
// even when it fails); and when they cannot be put back, standard error
// says so.
TEST_F(MendTest, AFailedRewriteInPlaceKeepsTheSetIdBits) {
  struct Failure {
    const char* call;
    int nth;
    bool drops;  // the failing call drops the bits itself, as the kernel may
  } failures[] = {
      // The text past the old end is written, then the overwrite fails.
      {"pwrite", 2, false},
      {"fallocate", 1, true},
  };
  for (const Failure& f : failures) {
    for (bool mode_back : {true, false}) {
      SCOPED_TRACE(Text(f.call) + (mode_back ? ": mode put back"
                                             : ": mode cannot be put back"));
      const Text page = Path("a.html");
      unlink(page.c_str());
      Put(page, "old text");
      // A change of owner drops the set-id bits: they come after.
      ASSERT_EQ(0, chown(page.c_str(), geteuid() == 0 ? 65534 : geteuid(),
                         uid_t(-1)));
      ASSERT_EQ(0, chmod(page.c_str(), 04755));
      // No new file can be made in the folder: the page is rewritten in place.
      ASSERT_EQ(0, chmod(dir_.c_str(), 0555));
      Fault fault = FailAt(f.call, f.nth, ENOSPC);
      if (f.drops)
        fault.hook = [&] { chmod(page.c_str(), 0755); };
      g_faults.Arm(fault);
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
  RefusePuttingInPlace();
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

// What a failed rewrite in place says of the old text is true: back when
// the page holds it, not back when it does not.
int g_pwrites = 0;  // calls of pwrite so far
ssize_t HalfThenFull(int fd, const void* data, size_t n, off_t at) {
  if (++g_pwrites == 1)
    return pwrite(fd, data, n > 1 ? n / 2 : n, at);
  errno = ENOSPC;
  return -1;
}

TEST_F(MendTest, AFailedRewriteInPlaceTellsTrulyWhetherTheOldTextIsBack) {
  struct Case {
    const char* name;
    Text text;    // the new text, longer or shorter than "old text"
    Fault fault;  // or, with `pwrite`, none
    ssize_t (*pwrite)(int, const void*, size_t, off_t);
    bool old_back;  // the page holds its old text afterwards
  };
  Fault every_cut = FailAt("ftruncate", 1, EIO);
  every_cut.every = true;
  const Case cases[] = {
      // Shrinking: the cut to the new length fails, and so would any
      // other; the file never lost its old length.
      {"shrinks, every cut fails", "new", every_cut, nullptr, true},
      // Growing: the overwrite fails after the new tail was written, and
      // the cut back to the old length fails.
      {"grows, the overwrite and the cut back fail", "the new text, longer",
       FailAt("pwrite", 2, ENOSPC), nullptr, false},
      // Growing: the new tail goes out in part before the disk is full,
      // and the cut back to the old length fails.
      {"grows, the tail in part and the cut back fail", "the new text, longer",
       Fault(), HalfThenFull, false},
  };
  const auto wrapped = g_os;  // the fault plan's wrappers
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text page = Path("a.html");
    unlink(page.c_str());
    Put(page, "old text");
    ASSERT_EQ(0, chmod(page.c_str(), 0666));
    // No new file can be made in the folder: the page is rewritten in place.
    ASSERT_EQ(0, chmod(dir_.c_str(), 0555));
    g_faults.Arm(c.fault);
    g_pwrites = 0;
    if (c.pwrite)
      g_os.pwrite = c.pwrite;
    if (!c.old_back)
      g_os.ftruncate = [](int, off_t) -> int {
        errno = EIO;
        return -1;
      };
    int got = AsOrdinaryUser([&] {
      Cause why;
      int r = WriteWholeFile(*fs_, page, c.text, &why);
      bool back = Describe(why).find("its old text is back") != Text::npos;
      bool not_back =
          Describe(why).find("nor put its old text back") != Text::npos;
      bool struck = c.pwrite ? g_pwrites >= 2 : g_faults.struck() >= 1;
      return (r == -1 ? 1 : 0) | (struck ? 2 : 0) | (back ? 4 : 0) |
             (not_back ? 8 : 0);
    });
    g_os = wrapped;
    chmod(dir_.c_str(), 0755);
    EXPECT_EQ(c.old_back ? 7 : 11, got)
        << "1 failed, 2 struck, 4 told back, 8 told not back";
    EXPECT_EQ(c.old_back, Slurp(page) == "old text") << Slurp(page);
    EXPECT_EQ("", Others("a.html"));
  }
}

}  // namespace
