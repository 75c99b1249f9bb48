// Targets that could keep a run waiting or reading for ever: a page that
// another program keeps locked, devices, named pipes, sockets, folders. Every
// run here is bounded by timeout(1), so that such a fault fails its test
// instead of hanging it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "e2e_support.h"

namespace {

using BoundsTest = NavTest;

TEST_F(BoundsTest, PageLockedByAnotherProgramIsGivenUpAfterTheWait) {
  Put("locked.html", kOld);
  Put("p.html", kOld);
  // Any program that may read the page can hold a lock on it (here a
  // shared one, held by the shell for the whole run).
  Result r = Shell(dir_, "exec 9<locked.html; flock -s 9; timeout 20 " +
                             PlexaShellCommand() +
                             "blocks.html locked.html p.html 2>err; "
                             "echo \"status $?\"; cat err; exec 9<&-");
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "locked.html Error write file locked.html\n Error\n"
      "p.html Ok\n"
      "status 1\n"
      "plexa: locked.html: waiting for another program that holds it\n"
      "plexa: locked.html: another program held it past the wait of 5 "
      "seconds; left unchanged\n",
      r.out);
  EXPECT_EQ(kOld, Get("locked.html"));
  EXPECT_EQ(kNew, Get("p.html"));

  // A check waits as long, and could not read the page in its turn: the
  // page could not be checked.
  r = Shell(dir_, "exec 9<locked.html; flock -s 9; timeout 20 " +
                      PlexaShellCommand() +
                      "--check blocks.html locked.html 2>/dev/null; "
                      "echo \"status $?\"; exec 9<&-");
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "locked.html Error read file locked.html\n Error\n"
      "status 2\n",
      r.out);

  // The same for a run started under a lock on the page it updates.
  r = Shell(dir_,
            "timeout 20 flock locked.html " + PlexaShellCommand() +
                "blocks.html locked.html 2>/dev/null; echo \"status $?\"");
  EXPECT_EQ(
      "start plexa\ninput=blocks.html\n"
      "locked.html Error write file locked.html\n Error\n"
      "status 1\n",
      r.out);
  EXPECT_EQ(kOld, Get("locked.html"));
}

// What is no page, each as a target of one run: nothing is read from it
// (/dev/zero never ends, reading a terminal's master waits for ever, a
// named pipe waits for a writer), the run goes on to the next target, and
// each is told with its reason.
struct NoPage {
  const char* name;
  const char* reason;  // told on standard error
};
const NoPage kNoPages[] = {
    {"/dev/null", "a device is no page"},
    {"zero.html", "a device is no page"},  // a link to /dev/zero
    {"tty.html", "a device is no page"},   // a link to /dev/ptmx
    {"full.html", "a device is no page"},  // a link to /dev/full
    {"fifo.html", "a named pipe is no page"},
    {"sock.html", "a socket is no page"},
    {"folder.html", "Is a directory"},
};

TEST_F(BoundsTest, DevicesNamedPipesSocketsAndFoldersAreNoPages) {
  Put("p.html", kOld);
  ASSERT_EQ(0, symlink("/dev/zero", (dir_ + "/zero.html").c_str()));
  ASSERT_EQ(0, symlink("/dev/ptmx", (dir_ + "/tty.html").c_str()));
  ASSERT_EQ(0, symlink("/dev/full", (dir_ + "/full.html").c_str()));
  ASSERT_EQ(0, mkfifo((dir_ + "/fifo.html").c_str(), 0644));
  // A socket's file stays once its socket is closed.
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un at = {};
  at.sun_family = AF_UNIX;
  const Text sock = dir_ + "/sock.html";
  ASSERT_LT(sock.size(), sizeof at.sun_path);
  std::memcpy(at.sun_path, sock.c_str(), sock.size() + 1);
  ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at));
  close(s);
  ASSERT_EQ(0, mkdir((dir_ + "/folder.html").c_str(), 0755));

  Text targets, report = "start plexa\ninput=blocks.html\n";
  for (const NoPage& n : kNoPages) {
    targets += Text(n.name) + " ";
    report += Text(n.name) + " Error read file " + n.name +
              "\nplexa: " + n.name + ": " + n.reason + "\n Error\n";
  }
  Result r = Shell(dir_, "timeout 20 " + PlexaShellCommand() + "blocks.html " +
                             targets + "p.html 2>&1; echo \"status $?\"");
  EXPECT_EQ(report + "p.html Ok\nstatus 1\n", r.out);
  EXPECT_EQ(kNew, Get("p.html"));
  // The input alone may be a device, a pipe or standard input; a folder
  // it may not be.
  r = Shell(dir_, "timeout 20 " + PlexaShellCommand() +
                      "/dev/stdin p.html < blocks.html");
  EXPECT_EQ("start plexa\ninput=/dev/stdin\np.html Ok\n", r.out);
  r = Plexa({"folder.html", "a.html"});
  EXPECT_EQ(
      "start plexa\ninput=folder.html\n"
      "a.html Error read file folder.html\n Error\n",
      r.out);
}

}  // namespace
