// Scratch git repositories for the tests of the pre-commit hook
// (scripts/plexa-pre-commit), in the test folder.
#ifndef PLEXA_TESTS_SUPPORT_HOOK_SUPPORT_H_
#define PLEXA_TESTS_SUPPORT_HOOK_SUPPORT_H_

#include <filesystem>

#include "e2e_support.h"

class HookTest : public PlexaTest {
 protected:
  void SetUp() override {
    PlexaTest::SetUp();
    // plexa as the hook finds it on PATH: the tool, through the emulator
    // where the build needs one.
    mkdir((dir_ + "/bin").c_str(), 0755);
    Put("bin/plexa", "#!/bin/sh\nexec " + PlexaShellCommand() + "\"$@\"\n",
        0755);
  }

  // The shell's setting for git and the hook: no user's or system's git
  // configuration, an author for commits, and bin/plexa on PATH.
  Text Env() const {
    return "export GIT_CONFIG_NOSYSTEM=1 HOME='" + dir_ +
           "' GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t "
           "GIT_COMMITTER_EMAIL=t@t PATH='" +
           dir_ + "/bin':\"$PATH\"; ";
  }
  // Runs `git command` in the test folder's `repo` (the test folder itself
  // for "."), standard error passed on.
  Result Git(const Text& command, const Text& repo = ".") {
    return Shell(dir_ + "/" + repo, Env() + "git " + command);
  }
  // Runs the hook with `args` (shell words, and redirections that take
  // precedence) as git would, from the top of `repo`: its standard output,
  // then its standard error, and its status.
  Result Hook(const Text& args, const Text& repo = ".") {
    return Shell(
        dir_ + "/" + repo,
        Env() + "'" PLEXA_SOURCE_DIR "/scripts/plexa-pre-commit' 2>&1 " + args);
  }
  // Writes `content` to the test folder's `path`, making its folders.
  void PutIn(const Text& path, const Text& content) {
    std::filesystem::path file(dir_ + "/" + path);
    std::filesystem::create_directories(file.parent_path());
    Put(path, content);
  }

  static Text Page(const Text& body) {
    return "<p><!--include_block nav-->" + body + "<!--end_block nav--></p>\n";
  }
  static Text Blocks(const Text& body) {
    return "<!--begin_block nav-->" + body + "<!--end_block nav-->\n";
  }
  // The line of plexa's report on a page out of step.
  static Text Stale(const Text& page) { return page + " Error out of date\n"; }
  // The hook's last line when it refuses the staged pages.
  static Text Refusal(const Text& blocks) {
    return "plexa-pre-commit: the staged pages above are not in step with "
           "the staged " +
           blocks + ": run plexa " + blocks + " on them, and stage them\n";
  }
  // The hook's last line when some staged page could not be checked.
  static Text Unchecked(const Text& blocks) {
    return "plexa-pre-commit: some staged pages above could not be checked "
           "against the staged " +
           blocks + ": mend what plexa reports, and stage them\n";
  }
  // Whether `text` holds `part`.
  static bool Has(const Text& text, const Text& part) {
    return text.find(part) != Text::npos;
  }
  static bool EndsWith(const Text& text, const Text& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  }
};

#endif  // PLEXA_TESTS_SUPPORT_HOOK_SUPPORT_H_
