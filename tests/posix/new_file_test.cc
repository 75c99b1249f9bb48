// The new file of a replacement on POSIX systems, on a real file system:
// what it is given is read back from it, not foreseen from its folder, and
// what a killed run leaves is removed by the next run that writes the page.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/file/file_io.h"
#include "app/file/temp_name.h"
#include "temp_folder.h"

namespace {

class NewFileTest : public TempFolderTest {
 protected:
  std::vector<Text> Names(const Text& sub) const {
    std::vector<Text> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path(sub)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(NewFileTest, DefaultAccessListAddedDuringARunDoesNotWidenAPage) {
  ASSERT_EQ(0, mkdir(Path("d").c_str(), 0755));
  for (const char* name : {"d/a.html", "d/b.html"}) {
    Put(Path(name), "old");
    ASSERT_EQ(0, chmod(Path(name).c_str(), 0640));
  }
  std::unique_ptr<FileSystem> run = RealFileSystem();
  ASSERT_EQ(0, WriteWholeFile(*run, Path("d/a.html"), "new"));
  // The folder gains a default access list between two pages of one run.
  ASSERT_EQ(0, std::system(("setfacl -d -m u:12345:rwx " + Path("d")).c_str()))
      << "needs setfacl (acl)";
  ASSERT_EQ(0, WriteWholeFile(*run, Path("d/b.html"), "new"));
  EXPECT_EQ("new", Slurp(Path("d/b.html")));
  EXPECT_LT(
      getxattr(Path("d/b.html").c_str(), "system.posix_acl_access", nullptr, 0),
      0)
      << "the page gained an access list";
  struct stat st;
  ASSERT_EQ(0, stat(Path("d/b.html").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST_F(NewFileTest, LeftoversOfKilledRunsAreRemovedWhereFilesHaveNames) {
  // Where new files have names from the start, a run killed with SIGKILL
  // leaves its new file. The next run that writes the page removes those
  // of that page that no living run holds, and nothing else.
  ASSERT_EQ(0, mkdir(Path("d").c_str(), 0755));
  Put(Path("d/p.html"), "old");
  Put(Path("secret"), "secret");
  auto temp = [](const char* page, uint64_t n) {
    return TemporaryName(Text(page), n);
  };
  const Text stale = temp("p.html", 1), other = temp("q.html", 2),
             link = temp("p.html", 3), live = temp("p.html", 4),
             hard = temp("p.html", 5);
  const Text unlike = ".p.html.plexa-notours.tmp";
  Put(Path("d/" + stale), "left by a killed run");
  Put(Path("d/" + other), "another page's");
  Put(Path("d/" + unlike), "not named by the rule");
  ASSERT_EQ(0, symlink("../secret", Path("d/" + link).c_str()));
  // A second name of a file of the user's own: a new file never has two.
  ASSERT_EQ(0, ::link(Path("secret").c_str(), Path("d/" + hard).c_str()));
  Put(Path("d/" + live), "a living run's");
  int held = open(Path("d/" + live).c_str(), O_RDONLY);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  std::unique_ptr<FileSystem> named = RealFileSystem(0, false);
  ASSERT_EQ(0, WriteWholeFile(*named, Path("d/p.html"), "new"));
  close(held);
  EXPECT_EQ("new", Slurp(Path("d/p.html")));
  std::vector<Text> expected = {other, link, live, hard, unlike, "p.html"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, Names("d"));
  EXPECT_EQ("secret", Slurp(Path("secret")));
}

TEST_F(NewFileTest, LeftoversAreRemovedWhereNewFilesStartUnnamed) {
  // A run killed between naming its unnamed new file and renaming it
  // leaves that file, named as any new file of the page. A run where new
  // files start unnamed removes it as well; what only looks like one stays.
  ASSERT_EQ(0, mkdir(Path("d").c_str(), 0755));
  int probe = open(Path("d").c_str(), O_TMPFILE | O_WRONLY, 0600);
  ASSERT_LE(0, probe) << "needs a file system with unnamed files (tmpfs, "
                         "ext4): "
                      << strerror(errno);
  close(probe);
  Put(Path("d/p.html"), "old");
  Put(Path("secret"), "secret");
  const Text ours = TemporaryName(Text("p.html"), 0x0123456789abcdefull);
  Put(Path("d/" + ours), "left by a killed run");
  ASSERT_EQ(0, chmod(Path("d/" + ours).c_str(), 0644));
  // Names like it that are not its: each must stay.
  struct Spared {
    Text name;
    const char* what;
  };
  std::vector<Spared> spared = {
      {".p.html.plexa-0123456789ABCDEF.tmp", "upper-case digits"},
      {".p.html.plexa-0123456789abcde.tmp", "15 digits"},
      {".p.html.plexa-0123456789abcdeg.tmp", "no hexadecimal digit"},
      {ours.substr(1), "no leading dot"},
      {TemporaryName(Text("p.html"), 2), "a named pipe"},
      {TemporaryName(Text("p.html"), 3), "a link"},
      // Whose name past its first character is the page's new file's.
      {"x" + ours.substr(1), "no dot but another character in its place"},
  };
  for (const Spared& s : spared)
    if (s.what[0] != 'a')
      Put(Path("d/" + s.name), s.what);
  ASSERT_EQ(0, mkfifo(Path("d/" + spared[4].name).c_str(), 0600));
  ASSERT_EQ(0, symlink("../secret", Path("d/" + spared[5].name).c_str()));
  if (geteuid() == 0) {
    spared.push_back({TemporaryName(Text("p.html"), 4), "another user's"});
    Put(Path("d/" + spared.back().name), "another user's");
    ASSERT_EQ(0, chown(Path("d/" + spared.back().name).c_str(), 65534, 65534));
  }
  // What the link leads to is never opened, not even to be looked at.
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_LE(0, watch) << strerror(errno);
  ASSERT_LE(0, inotify_add_watch(watch, Path("secret").c_str(), IN_OPEN));
  std::unique_ptr<FileSystem> run = RealFileSystem(7);
  ASSERT_EQ(0, WriteWholeFile(*run, Path("d/p.html"), "new"));
  char event[sizeof(struct inotify_event) + NAME_MAX + 1];
  EXPECT_GT(0, read(watch, event, sizeof event)) << "opened through the link";
  close(watch);
  EXPECT_EQ("new", Slurp(Path("d/p.html")));
  std::vector<Text> expected = {"p.html"};
  for (const Spared& s : spared) expected.push_back(s.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, Names("d"));
  EXPECT_EQ("secret", Slurp(Path("secret")));
}

TEST_F(NewFileTest, UnnamedNewFileLeavesNothingAndTakesNoPlantedName) {
  // Unnamed new files get their name when complete, passing over names
  // planted where the first draws of a known seed would put them.
  const uint64_t seed = 0x0123456789abcdefull;
  TemporaryNumbers numbers(seed);
  Put(Path("p.html"), "old");
  Put(Path("secret"), "secret");
  const Text planted = TemporaryName(Text("p.html"), numbers.Next());
  ASSERT_EQ(0, symlink("secret", Path(planted).c_str()));
  std::unique_ptr<FileSystem> seeded = RealFileSystem(seed);
  ASSERT_EQ(0, WriteWholeFile(*seeded, Path("p.html"), "new"));
  EXPECT_EQ("new", Slurp(Path("p.html")));
  EXPECT_EQ("secret", Slurp(Path("secret")));
  std::vector<Text> expected = {planted, "p.html", "secret"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, Names("."));
}

}  // namespace
