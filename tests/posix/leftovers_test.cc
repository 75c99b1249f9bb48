// What only looks like a leftover of a killed run is never opened: a named
// pipe (whose writer an open would let go on, its text lost), a device
// (which an open can set off), a folder and another user's file, each
// under a name a new file of the page would have. Driven through the table
// of system calls, which counts every open of them.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/file/temp_name.h"
#include "mend_support.h"

namespace {

using namespace mend_support;

// The names of the files that must not be opened, and the opens of them
// that were not O_PATH.
std::vector<std::string> g_decoys;
std::vector<std::string> g_opened;

int CountingOpenAt(int at, const char* path, int flags, mode_t mode) {
  std::string name(path);
  name = name.substr(name.rfind('/') + 1);
  for (const std::string& decoy : g_decoys)
    if (name == decoy && !(flags & O_PATH))
      g_opened.push_back(decoy);
  return posix_faults::OpenAtRefusingUnnamed(at, path, flags, mode);
}

// Whether the process `pid` waits in an openat, as a writer that opened a
// named pipe nobody reads does: the kernel names where it sleeps; or, where
// it does not say, the call it is in. (Under an emulator, such as the
// 32-bit build's qemu, the call is the machine's own, not this build's.)
bool InOpenAt(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string where;
  std::ifstream(proc + "/wchan") >> where;
  if (where == "wait_for_partner")
    return true;
  std::ifstream in(proc + "/syscall");
  long number = -1;
  return bool(in >> number) && number == SYS_openat;
}

TEST_F(MendTest, WhatOnlyLooksLikeALeftoverIsNeverOpened) {
  const Text page = Path("p.html");
  Put(page, kPage);
  const Text leftover = TemporaryName(Text("p.html"), 1);
  const Text fifo = TemporaryName(Text("p.html"), 2),
             device = TemporaryName(Text("p.html"), 3),
             folder = TemporaryName(Text("p.html"), 4),
             others = TemporaryName(Text("p.html"), 5);
  Put(Path(leftover), "left by a killed run");
  ASSERT_EQ(0, mkfifo(Path(fifo).c_str(), 0600));
  ASSERT_EQ(0, mkdir(Path(folder).c_str(), 0700));
  g_decoys = {fifo, folder};
  // Only root makes a device, or a file of another user (the suite runs as
  // root).
  if (geteuid() == 0) {
    ASSERT_EQ(0, mknod(Path(device).c_str(), S_IFCHR | 0666, makedev(1, 3)));
    Put(Path(others), "another user's");
    ASSERT_EQ(0, chown(Path(others).c_str(), 65534, 65534));
    g_decoys.push_back(device);
    g_decoys.push_back(others);
  }
  g_opened.clear();

  // A writer waits for a reader of the named pipe.
  fflush(nullptr);
  pid_t writer = fork();
  if (writer == 0) {
    int fd = openat(AT_FDCWD, Path(fifo).c_str(), O_WRONLY);
    _exit(fd >= 0 && write(fd, "secret", 6) == 6 ? 0 : 1);
  }
  ASSERT_LT(0, writer);
  // The writer ends with the test, whichever way it ends: a writer left
  // waiting would keep the test's output open after it.
  struct Reaped {
    pid_t pid;
    ~Reaped() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaped{writer};
  for (int i = 0; i < 1000 && !InOpenAt(writer); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(InOpenAt(writer)) << "the writer never waited";

  g_os.openat = CountingOpenAt;
  Cause why;
  int r = WriteWholeFile(*fs_, page, kMerged, &why);
  g_os.openat = posix_faults::OpenAtRefusingUnnamed;
  EXPECT_EQ(0, r) << Describe(why);
  EXPECT_EQ(std::vector<std::string>(), g_opened) << "opened";

  // The writer still waits, and its text reaches the reader it waited for.
  bool waiting = InOpenAt(writer) && waitpid(writer, nullptr, WNOHANG) == 0;
  int reader = open(Path(fifo).c_str(), O_RDONLY | O_NONBLOCK);
  struct pollfd ready = {reader, POLLIN, 0};
  char got[16] = {};
  ssize_t n = reader >= 0 && poll(&ready, 1, 5000) == 1
                  ? read(reader, got, sizeof got)
                  : -1;
  if (reader >= 0)
    close(reader);
  EXPECT_TRUE(waiting) << "the writer was let go";
  EXPECT_EQ("secret", std::string(got, n > 0 ? size_t(n) : 0));

  EXPECT_EQ(kMerged, Slurp(page));
  for (const Text& name : g_decoys) {
    struct stat st;
    EXPECT_EQ(0, lstat(Path(name).c_str(), &st)) << name << " removed";
  }
  struct stat st;
  EXPECT_NE(0, lstat(Path(leftover).c_str(), &st)) << "the leftover stayed";
}

}  // namespace
