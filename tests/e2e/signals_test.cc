// A run of the tool ended by a signal from outside while it replaces a
// large page: at any moment of the run, or while its new file is written.
// The page holds its old text or its new text, and only SIGKILL, which no
// handler can act on, may leave the new file beside it. Each strike is
// made on a file system with unnamed new files, where one that has no
// name yet leaves nothing whatever the handler does, and on one without
// them (refuse_unnamed.cc under the tool), where the new file has a name
// from the start and only the handler removes it.
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "e2e_support.h"

namespace {

// When the signal comes.
enum Moment {
  kAnyMoment,     // a random share (0 to 1.2) of a whole run after its start
  kWhileWritten,  // once the new file is open, while it is written
};

// A signal sent `times` times at `moment`.
struct Strike {
  int sig;
  Moment moment;
  int times;
};

const Strike kStrikes[] = {
    {SIGKILL, kAnyMoment, 5},    {SIGTERM, kAnyMoment, 5},
    {SIGINT, kAnyMoment, 5},     {SIGKILL, kWhileWritten, 5},
    {SIGTERM, kWhileWritten, 5}, {SIGINT, kWhileWritten, 5},
    {SIGHUP, kWhileWritten, 1},  {SIGUSR1, kWhileWritten, 1},
    {SIGUSR2, kWhileWritten, 1}, {SIGALRM, kWhileWritten, 1},
    {SIGXCPU, kWhileWritten, 1}, {SIGVTALRM, kWhileWritten, 1},
    {SIGPROF, kWhileWritten, 1}, {SIGPIPE, kWhileWritten, 1},
};

bool IsTemporary(const Text& name) {
  return name.find(".plexa-") != Text::npos;
}

class SignalsTest : public PlexaTest, public testing::WithParamInterface<bool> {
 protected:
  // Whether new files have names from the start.
  bool named() const { return GetParam(); }

  // Starts the tool on the page, under a file system without unnamed files
  // where the case asks for one; with `till_open`, as StartTillNewFileOpen.
  pid_t StartRun(bool till_open, const std::function<void()>& prepare) {
    // Where the tool is built with AddressSanitizer, its runtime allows a
    // library loaded before it.
    const char* asan = getenv("ASAN_OPTIONS");
    const Text asan_was = asan ? asan : "";
    if (named()) {
      setenv("LD_PRELOAD", PLEXA_REFUSE_UNNAMED, 1);
      setenv(
          "ASAN_OPTIONS",
          (asan_was + (asan ? ":" : "") + "verify_asan_link_order=0").c_str(),
          1);
    }
    pid_t pid;
    if (till_open) {
      pid = StartTillNewFileOpen({"blocks.html", "p.html"}, prepare);
    } else {
      prepare();
      pid = Start(dir_, Concat(PlexaCommand(), {"blocks.html", "p.html"}));
    }
    unsetenv("LD_PRELOAD");
    if (asan)
      setenv("ASAN_OPTIONS", asan_was.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
    return pid;
  }

  // What the new file of the run `pid` is open as: a name in the test
  // folder, or "#..." while it has none.
  Text NewFileOpenAs(pid_t pid) {
    Text fds = "/proc/" + std::to_string(pid) + "/fd";
    Text found;
    for (int fd = 0; fd < 64; ++fd) {
      char target[4096];
      ssize_t n = readlink((fds + "/" + std::to_string(fd)).c_str(), target,
                           sizeof target);
      Text to(target, n > 0 ? size_t(n) : 0);
      if (to.find(dir_ + "/.p.html.plexa-") == 0 || to.find(dir_ + "/#") == 0)
        found = to.substr(dir_.size() + 1);
    }
    return found;
  }
};

TEST_P(SignalsTest, AtAnyMomentThePageIsOldOrNewAndOnlySigkillLeavesANewFile) {
  // A page of 12 MB, most of it in the region that changes.
  const Text old_page = "<!--include_block nav-->" + Text(6 << 20, 'o') +
                        "<!--end_block nav-->" + Text(6 << 20, 't');
  const Text new_page = "<!--include_block nav-->" + Text(6 << 20, 'n') +
                        "<!--end_block nav-->" + Text(6 << 20, 't');
  Put("blocks.html",
      "<!--begin_block nav-->" + Text(6 << 20, 'n') + "<!--end_block nav-->");
  auto page_as_found = [&] { Put("p.html", old_page); };

  auto t0 = std::chrono::steady_clock::now();
  pid_t clean = StartRun(false, page_as_found);
  ASSERT_EQ(0, EndingSignal(clean));
  auto run = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(new_page, Get("p.html")) << "the clean run";

  std::mt19937 rng(20261213);
  int olds = 0, news = 0, left = 0;
  for (const Strike& s : kStrikes) {
    for (int time = 0; time < s.times; ++time) {
      SCOPED_TRACE(
          Text(sigabbrev_np(s.sig)) +
          (s.moment == kAnyMoment ? " at any moment #" : " while written #") +
          std::to_string(time) +
          (named() ? ", named new files" : ", unnamed new files"));
      auto delay = run * std::uniform_real_distribution<double>(0, 1.2)(rng);
      // The tool ignores SIGPIPE: that run goes on to its end.
      const int ending = s.sig == SIGPIPE ? 0 : s.sig;
      int ended_by = -1;
      // A strike meant for the writing of the new file comes then, and ends
      // the run; one that a loaded machine let the run outpace is made
      // again, sooner, and then at once, at most 10 times.
      for (int attempt = 0; attempt < 10 && ended_by != ending; ++attempt) {
        pid_t pid;
        if (s.moment == kAnyMoment) {
          pid = StartRun(false, page_as_found);
          std::this_thread::sleep_for(delay);
        } else {
          pid = StartRun(true, page_as_found);
          ASSERT_NE(-1, pid) << "every run ended before its new file was open";
          if (named()) {
            EXPECT_EQ(0u, NewFileOpenAs(pid).find(".p.html.plexa-"))
                << "the new file has no name: " << NewFileOpenAs(pid);
          }
          if (time > 0 && attempt < 2)
            std::this_thread::sleep_for(delay / (attempt ? 200 : 20));
        }
        kill(pid, s.sig);
        ended_by = EndingSignal(pid);
        Text now = Get("p.html");
        ASSERT_TRUE(now == old_page || now == new_page)
            << "after " << delay.count() << " ns: " << now.size() << " bytes";
        (now == old_page ? olds : news)++;
        for (const Text& name : Files()) {
          if (!IsTemporary(name))
            continue;
          EXPECT_EQ(SIGKILL, s.sig) << name << " left";
          unlink((dir_ + "/" + name).c_str());  // the next strike starts clean
          ++left;
        }
        if (s.moment == kAnyMoment)
          break;  // it may come after the run
      }
      if (s.moment == kWhileWritten) {
        EXPECT_EQ(ending, ended_by) << "the signal came after the run";
      }
    }
  }
  std::cout << "old text " << olds << " times, new text " << news
            << " times; SIGKILL left its new file " << left << " times\n";
}

INSTANTIATE_TEST_SUITE_P(NewFiles, SignalsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Named" : "Unnamed";
                         });

}  // namespace
