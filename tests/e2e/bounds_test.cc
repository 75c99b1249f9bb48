// Targets that could keep a run waiting or reading for ever: a page that
// another program keeps locked, devices, named pipes. Every run here is
// bounded by timeout(1), so that such a fault fails its test instead of
// hanging it.
#include <sys/stat.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {


using BoundsTest = NavTest;

TEST_F(BoundsTest, PageLockedByAnotherProgramIsGivenUpAfterTheWait) {
  Put("locked.html", kOld);
  Put("p.html", kOld);
  // Any program that may read the page can hold a lock on it (here a
  // shared one, held by the shell for the whole run).
  Result r = Shell(dir_,
                   "exec 9<locked.html; flock -s 9; timeout 20 " +
                       PlexaShellCommand() +
                       "blocks.html locked.html p.html 2>err; "
                       "echo \"status $?\"; cat err; exec 9<&-");
  EXPECT_EQ("start plexa\ninput=blocks.html\n"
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
  EXPECT_EQ("start plexa\ninput=blocks.html\n"
            "locked.html Error read file locked.html\n Error\n"
            "status 2\n",
            r.out);

  // The same for a run started under a lock on the page it updates.
  r = Shell(dir_, "timeout 20 flock locked.html " + PlexaShellCommand() +
                      "blocks.html locked.html 2>/dev/null; echo \"status $?\"");
  EXPECT_EQ("start plexa\ninput=blocks.html\n"
            "locked.html Error write file locked.html\n Error\n"
            "status 1\n",
            r.out);
  EXPECT_EQ(kOld, Get("locked.html"));
}

TEST_F(BoundsTest, DevicesNamedPipesAndFoldersAreNoPages) {
  Put("p.html", kOld);
  ASSERT_EQ(0, mkfifo((dir_ + "/fifo.html").c_str(), 0644));
  ASSERT_EQ(0, symlink("/dev/zero", (dir_ + "/zero.html").c_str()));
  ASSERT_EQ(0, symlink("/dev/ptmx", (dir_ + "/tty.html").c_str()));
  ASSERT_EQ(0, mkdir((dir_ + "/folder.html").c_str(), 0755));
  // Nothing is read from any of them: /dev/zero never ends, reading the
  // terminal's master waits for ever, a named pipe waits for a writer.
  Result r = Shell(dir_, "timeout 20 " + PlexaShellCommand() +
                             "blocks.html /dev/null zero.html tty.html "
                             "fifo.html folder.html p.html 2>&1; "
                             "echo \"status $?\"");
  EXPECT_EQ("start plexa\ninput=blocks.html\n"
            "/dev/null Error read file /dev/null\n"
            "plexa: /dev/null: a device is no page\n Error\n"
            "zero.html Error read file zero.html\n"
            "plexa: zero.html: a device is no page\n Error\n"
            "tty.html Error read file tty.html\n"
            "plexa: tty.html: a device is no page\n Error\n"
            "fifo.html Error read file fifo.html\n"
            "plexa: fifo.html: a named pipe is no page\n Error\n"
            "folder.html Error read file folder.html\n"
            "plexa: folder.html: Is a directory\n Error\n"
            "p.html Ok\n"
            "status 1\n",
            r.out);
  EXPECT_EQ(kNew, Get("p.html"));
  // The input alone may be a device, a pipe or standard input.
  r = Shell(dir_, "timeout 20 " + PlexaShellCommand() +
                      "/dev/stdin p.html < blocks.html");
  EXPECT_EQ("start plexa\ninput=/dev/stdin\np.html Ok\n", r.out);
}

}  // namespace
