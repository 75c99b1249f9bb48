// Running the real plexa binary in a temporary folder of its own.
#ifndef PLEXA_TESTS_SUPPORT_E2E_SUPPORT_H_
#define PLEXA_TESTS_SUPPORT_E2E_SUPPORT_H_

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

typedef std::string Text;

struct Result {
  Text out;    // standard output
  int status;  // exit status as the shell sees it
};

// In a child process: runs `argv` in `dir`; never returns.
[[noreturn]] inline void ExecIn(const Text& dir,
                                const std::vector<Text>& argv) {
  if (chdir(dir.c_str()) != 0)
    _exit(126);
  std::vector<char*> args;
  for (const Text& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Runs `argv` in `dir`, standard output captured, standard error passed on.
inline Result Spawn(const Text& dir, const std::vector<Text>& argv) {
  int fds[2];
  EXPECT_EQ(0, pipe(fds));
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    ExecIn(dir, argv);
  }
  close(fds[1]);
  Result r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The command that starts the tool: the emulator first where the build
// needs one, then the executable.
inline std::vector<Text> PlexaCommand() {
  std::vector<Text> command;
  if (Text(PLEXA_RUNNER) != "")
    command.push_back(PLEXA_RUNNER);
  command.push_back(PLEXA_EXE);
  return command;
}

// `words` quoted for a shell, each followed by a space.
inline Text ShellWords(const std::vector<Text>& words) {
  Text line;
  for (const Text& word : words) line += "'" + word + "' ";
  return line;
}

// The command that starts the tool, as words for a shell.
inline Text PlexaShellCommand() { return ShellWords(PlexaCommand()); }

// `command` followed by `args`.
inline std::vector<Text> Concat(std::vector<Text> command,
                                const std::vector<Text>& args) {
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Starts `argv` in `dir` with standard output thrown away; returns its pid.
inline pid_t Start(const Text& dir, const std::vector<Text>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(open("/dev/null", O_WRONLY), 1);
    ExecIn(dir, argv);
  }
  return pid;
}

// Waits until `ready()` holds or the process `pid` has ended, whichever
// comes first, without reaping it: until the caller's own waitpid, its id
// stays its own, so that a signal sent to it can reach no other process.
// True when `ready()` held while it still ran.
template <typename Ready>
bool WaitWhileAlive(pid_t pid, Ready ready) {
  for (;;) {
    if (ready())
      return true;
    siginfo_t info = {};
    if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == pid)
      return false;
  }
}

// Reaps the process `pid`: the signal that ended it, or 0 when it exited.
inline int EndingSignal(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The same through bash, for pipes, limits and traps.
inline Result Shell(const Text& dir, const Text& script) {
  return Spawn(dir,
               {"/bin/bash", "-c",
                "plexa() { " + PlexaShellCommand() + "\"$@\"; }; " + script});
}

// Makes in `dir` an empty ext2 image `img` of `size` (as truncate takes
// it) and the folder `m` to mount it on; fails the test where it cannot.
inline void MakeExt2Image(const Text& dir, const Text& size) {
  Result r = Shell(dir, "set -e; truncate -s " + size +
                            " img; mkfs.ext2 -q -F img >/dev/null; mkdir m;"
                            " echo ready");
  ASSERT_EQ("ready\n", r.out) << "needs mkfs.ext2 (e2fsprogs)";
}

// Skips the test, saying why, unless it runs as the superuser, as it does
// in CI: the test acts as other users or sets file attributes.
#define PLEXA_NEED_ROOT() \
  if (geteuid() != 0)     \
  GTEST_SKIP() << "needs the superuser (CI runs it as root): "

// Sets or clears a file attribute with chattr on `name` in the test folder,
// or skips the test where that is refused (not the superuser, or a file
// system without attributes; CI has both).
#define PLEXA_CHATTR(flag, name)                       \
  if (Spawn(dir_, {"chattr", flag, name}).status != 0) \
  GTEST_SKIP() << "chattr " flag " " name              \
                  " refused: needs the superuser "     \
                  "and a file system with attributes, as in CI"

class PlexaTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/plexa-e2e-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
    // Readable by everyone: some cases run the tool as an ordinary user.
    chmod(dir, 0755);
  }
  void TearDown() override {
    std::system(
        ("chattr -i -R '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'")
            .c_str());
  }

  Result Plexa(const std::vector<Text>& args) {
    return Spawn(dir_, Concat(PlexaCommand(), args));
  }
  void Put(const Text& name, const Text& content, mode_t mode = 0644) {
    Text path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
  }
  Text Get(const Text& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // The command line that runs plexa with `args` as the ordinary user
  // nobody (uid 65534): as the superuser, permissions stop nothing.
  static std::vector<Text> AsNobody(const std::vector<Text>& args) {
    return Concat(
        Concat({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
               PlexaCommand()),
        args);
  }
  void Chown(const Text& name, int uid, int gid) {
    ASSERT_EQ(0, chown((dir_ + "/" + name).c_str(), uid_t(uid), gid_t(gid)));
  }

  // Whether the process `pid` holds a new file of p.html open in the test
  // folder, with a name or still without one ("#12345 (deleted)").
  bool NewFileOpen(pid_t pid) {
    Text fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    bool open = false;
    while (struct dirent* entry = dir ? readdir(dir) : nullptr) {
      char target[4096];
      ssize_t n =
          readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
      Text to(target, n > 0 ? size_t(n) : 0);
      open = open || to.find(dir_ + "/.p.html.plexa-") == 0 ||
             to.find(dir_ + "/#") == 0;
    }
    if (dir)
      closedir(dir);
    return open;
  }

  // Starts plexa on `args` in the test folder, `prepare()` first, and
  // waits until it holds its new file of p.html open. A busy machine may
  // let a run finish before the watch looks: such a run is reaped and
  // started again, `prepare()` first, at most 20 times. The run's process
  // id, or -1 when no run was seen with its new file open.
  pid_t StartTillNewFileOpen(const std::vector<Text>& args,
                             const std::function<void()>& prepare) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      prepare();
      pid_t pid = Start(dir_, Concat(PlexaCommand(), args));
      if (WaitWhileAlive(pid, [&] { return NewFileOpen(pid); }))
        return pid;
      EndingSignal(pid);
    }
    return -1;
  }

  // The names in folder `sub` of the test folder, sorted, without . and ..
  std::vector<Text> Files(const Text& sub = ".") {
    Result r = Spawn(dir_ + "/" + sub, {"ls", "-A"});
    std::vector<Text> names;
    std::istringstream lines(r.out);
    for (Text line; std::getline(lines, line);) names.push_back(line);
    return names;
  }

  Text dir_;
};

// A test folder that starts with blocks.html, which holds the block nav;
// kOld is a page with a region of it as a run finds it, kNew as a run
// leaves it.
class NavTest : public PlexaTest {
 protected:
  static inline const Text kBlocks =
      "<!--begin_block nav-->NEW<!--end_block nav-->\n";
  static inline const Text kOld =
      "<p><!--include_block nav-->old<!--end_block nav--></p>\n";
  static inline const Text kNew =
      "<p><!--include_block nav-->NEW<!--end_block nav--></p>\n";

  void SetUp() override {
    PlexaTest::SetUp();
    Put("blocks.html", kBlocks);
  }
  // Runs plexa with `args` through the shell; `*err` gets its standard
  // error, through a file beside the test folder, so that the folder itself
  // is only what the tool left.
  Result WithErrors(const Text& args, Text* err) {
    Text file = dir_ + ".err";
    Result r = Shell(dir_, "plexa " + args + " 2>'" + file + "'");
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    *err = all.str();
    unlink(file.c_str());
    return r;
  }
};

#endif  // PLEXA_TESTS_SUPPORT_E2E_SUPPORT_H_
