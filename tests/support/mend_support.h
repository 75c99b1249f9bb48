// What the tests of the POSIX file layer's mends share: a folder of the
// test's own, the table of system calls swapped for the fault plan's
// wrappers, and a way to run a body as an ordinary user.
#ifndef PLEXA_TESTS_SUPPORT_MEND_SUPPORT_H_
#define PLEXA_TESTS_SUPPORT_MEND_SUPPORT_H_

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <grp.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>

#include "app/file/file_io.h"
#include "app/file/write_policy.h"
#include "app/process.h"
#include "posix_faults.h"
#include "temp_folder.h"

namespace mend_support {

const Text kInput = "<!--begin_block nav-->NEW<!--end_block nav-->";
const Text kPage = "<!--include_block nav-->old<!--end_block nav-->";
const Text kMerged = "<!--include_block nav-->NEW<!--end_block nav-->";

// Makes the folder refuse to let a new file take its page's place, by a
// rename or an exchange alike, as a sticky folder refuses another user.
inline void RefusePuttingInPlace() {
  g_os.renameat = [](int, const char*, int, const char*) -> int {
    errno = EPERM;
    return -1;
  };
  g_os.renameat2 = [](int, const char*, int, const char*, unsigned) -> int {
    errno = EPERM;
    return -1;
  };
}

class MendTest : public TempFolderTest {
 protected:
  // The names in `dir` (the test's folder by default), apart from `page`.
  std::string Others(const std::string& page, std::string dir = "") {
    std::string others;
    for (const auto& e :
         std::filesystem::directory_iterator(dir.empty() ? dir_ : dir))
      if (e.path().filename() != page)
        others += e.path().filename().string() + " ";
    return others;
  }
  // Runs ProcessTarget on `target`, with the input kInput; its report line
  // and what it told on standard error.
  struct Outputs {
    int status;
    Text out, err;
  };
  Outputs Process(const Text& target, Mode mode = kUpdate) {
    Put(Path("blocks.html"), kInput);
    Input input(*fs_, Path("blocks.html"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outputs o;
    o.status = int(ProcessTarget(*fs_, input, target, mode));
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
  }
  // Runs `body` in a child process and returns the signal that ended the
  // child, or 0 when it ended by itself.
  static int EndingSignalOf(const std::function<void()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      body();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  // Runs `body` in a child process as an ordinary user (nobody, when the
  // test runs as root) and returns what it returned, or -1 when it did not
  // end by itself.
  static int AsOrdinaryUser(const std::function<int()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                             setuid(65534) != 0))
        _exit(100);
      _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::unique_ptr<FileSystem> fs_ = RealFileSystem(1);
  PosixFaults faults_;
};

}  // namespace mend_support

#endif  // PLEXA_TESTS_SUPPORT_MEND_SUPPORT_H_
