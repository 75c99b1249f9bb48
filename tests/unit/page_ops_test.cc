// The platform's page operations on a real file system, where each fault
// can be made to happen from inside the test: another program's save
// between the read and the write, a second run waiting its turn, planted
// names, links swapped in, long names.
#include <filesystem>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "app/file/file_io.h"
#include "app/file/temp_name.h"
#include "app/file/write_policy.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

class PageOpsTest : public TempFolderTest {
 protected:
  // Another program saves `content` as the page the way editors do: a new
  // file put in its place (on Windows, where a name held open cannot be
  // renamed over, with ReplaceFileW).
  void SaveAsAnEditorDoes(const Text& name, const Text& content) {
    Put(Path(name + ".editor"), content);
#ifdef _WIN32
    ASSERT_TRUE(ReplaceFileA(Path(name).c_str(), Path(name + ".editor").c_str(),
                             nullptr, 0, nullptr, nullptr));
#else
    fs::rename(Path(name + ".editor"), Path(name));
#endif
  }
  std::vector<Text> Names() const {
    std::vector<Text> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<FileSystem> files_ = RealFileSystem();
};

// A run reads its input once, and again only after writing a target that
// is the input's own file, by whatever name it was given.
TEST_F(PageOpsTest, InputAndPageAgreeWhichFileTheyAre) {
  Put(Path("a.html"), "a");
  Put(Path("b.html"), "b");
  fs::create_hard_link(Path("a.html"), Path("also-a.html"));
  Text content;
  bool stream = true;
  FileId input;
  ASSERT_TRUE(
      files_->ReadFile(Path("a.html"), content, 100, &stream, &input).done());
  EXPECT_FALSE(stream);
  EXPECT_TRUE(input.known());
  std::unique_ptr<PageOps> same = files_->NewPage();
  ASSERT_TRUE(same->Open(Path("also-a.html")).done());
  EXPECT_TRUE(same->id() == input);
  std::unique_ptr<PageOps> other = files_->NewPage();
  ASSERT_TRUE(other->Open(Path("b.html")).done());
  EXPECT_FALSE(other->id() == input);
}

TEST_F(PageOpsTest, EditSavedBetweenTheReadAndTheWriteIsKept) {
  Put(Path("p.html"), "old");
  std::unique_ptr<PageOps> page = files_->NewPage();
  ASSERT_TRUE(page->Open(Path("p.html")).done());
  Text text;
  ASSERT_TRUE(page->Read(text, 100).done());
  SaveAsAnEditorDoes("p.html", "the editor's");
  EXPECT_EQ(int(Outcome::kMoved),
            int(WritePage(*page, Text(), "merged").outcome));
  EXPECT_EQ("the editor's", Slurp(Path("p.html")));
  // Nor is it written over where it stands.
  EXPECT_EQ(int(Outcome::kMoved),
            int(page->WriteInPlace("merged", Text()).outcome));
  EXPECT_EQ("the editor's", Slurp(Path("p.html")));
  EXPECT_EQ(std::vector<Text>{"p.html"}, Names());
  // Opened again, the page is the editor's file.
  ASSERT_TRUE(page->Reopen().done());
  ASSERT_TRUE(page->Read(text, 100).done());
  EXPECT_EQ("the editor's", text);
  EXPECT_TRUE(WritePage(*page, Text(), "merged").done());
  EXPECT_EQ("merged", Slurp(Path("p.html")));
}

#ifdef _WIN32
// True when another run could take the page's turn now.
bool TurnIsFree(const Text& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  OVERLAPPED at = {};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  bool free = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                         0, 1, 0, &at) != 0;
  CloseHandle(h);
  return free;
}
#else
bool TurnIsFree(const Text& path) {
  int fd = open(path.c_str(), O_RDONLY);
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}
#endif

TEST_F(PageOpsTest, OpenPageKeepsOtherRunsWaiting) {
  Put(Path("p.html"), "old");
  EXPECT_TRUE(TurnIsFree(Path("p.html")));
  {
    std::unique_ptr<PageOps> page = files_->NewPage();
    ASSERT_TRUE(OpenPage(*page, Path("p.html"), nullptr).done());
    EXPECT_FALSE(TurnIsFree(Path("p.html")));
  }
  EXPECT_TRUE(TurnIsFree(Path("p.html")));
}

TEST_F(PageOpsTest, RunThatWaitedReadsThePageTheOtherRunLeft) {
  Put(Path("p.html"), "old");
  std::unique_ptr<PageOps> first = files_->NewPage();
  ASSERT_TRUE(OpenPage(*first, Path("p.html"), nullptr).done());
  Text seen;
  std::thread second([&] {
    std::unique_ptr<FileSystem> other = RealFileSystem();
    std::unique_ptr<PageOps> page = other->NewPage();
    if (OpenPage(*page, Path("p.html"), nullptr).done())
      page->Read(seen, 100);
  });
  // The second run waits for the first, which replaces the page.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  OpResult w = WritePage(*first, Text(), "first run's");
  first.reset();
  second.join();
#ifdef _WIN32
  // Where a rename cannot replace a page another run holds open (wine,
  // older Windows), the first run lets go of the page to rename, and the
  // waiting run may take its turn in that instant and read the old text
  // (its own update would then find the page replaced, and read it again);
  // or the first finds the turn taken, and leaves the page as it was.
  if (seen == "old") {
    EXPECT_TRUE(w.done() || w.outcome == Outcome::kMoved) << Describe(w.cause);
    return;
  }
#endif
  ASSERT_TRUE(w.done()) << Describe(w.cause);
  EXPECT_EQ("first run's", seen);
}

TEST_F(PageOpsTest, PlantedNamesAreNeverWrittenThrough) {
  // The names the first draws of a known seed give are taken already: a
  // link to a file the page's writer must not touch, and a second name of
  // that file. New files unnamed until complete pass over them as they are
  // named; new files named from the start (as where the file system has
  // no unnamed ones) are made only where no file has the name (O_EXCL).
  const uint64_t seed = 0x1234567887654321ull;
  std::vector<bool> named_ways = {false};
#ifndef _WIN32
  named_ways.push_back(true);
#endif
  for (bool named : named_ways) {
    SCOPED_TRACE(named ? "named from the start" : "unnamed until complete");
    std::error_code ec;
    for (const Text& name : Names()) fs::remove(Path(name), ec);
    TemporaryNumbers numbers;
    numbers.Seed(seed);
    Put(Path("secret"), "secret");
    Put(Path("p.html"), "old");
    std::vector<Text> planted;
    for (int k = 0; k < 4; ++k)
      planted.push_back(TemporaryName(Text("p.html"), numbers.Next()));
    // The second name first: the first draw of a named new file.
    fs::create_hard_link(Path("secret"), Path(planted[0]));
    fs::create_symlink("secret", Path(planted[1]), ec);
    if (ec)  // Windows gives links to administrators only
      Put(Path(planted[1]), "planted");
    Put(Path(planted[2]), "planted");
    Put(Path(planted[3]), "planted");
#ifndef _WIN32
    // Files of the runner's own, held as living runs hold their new files:
    // no leftovers to remove.
    std::vector<int> held;
    for (int k : {2, 3}) {
      held.push_back(open(Path(planted[k]).c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(0, flock(held.back(), LOCK_EX)) << strerror(errno);
    }
#endif
    std::vector<Text> before = Names();
    std::unique_ptr<FileSystem> seeded = RealFileSystem(seed, !named);
    EXPECT_EQ(0, WriteWholeFile(*seeded, Path("p.html"), "new"));
    EXPECT_EQ("new", Slurp(Path("p.html")));
    EXPECT_EQ("secret", Slurp(Path("secret")));
#ifdef _WIN32
    // Windows names new files from the start, and a run removes a page's
    // leftovers in its turn: the planted names are taken for some (the
    // link to a file, a second name of one, are removed as names only).
    EXPECT_EQ((std::vector<Text>{"p.html", "secret"}), Names());
#else
    EXPECT_EQ("planted", Slurp(Path(planted[2])));
    EXPECT_EQ(before, Names()) << "nothing planted was taken, nothing left";
    for (int fd : held) close(fd);
#endif
  }
}

TEST_F(PageOpsTest, NamesOfNewFilesCannotBeForeseen) {
  // Two runs draw different names for the same page (made with their
  // names, so that they can be seen before they are complete).
  std::unique_ptr<FileSystem> a = RealFileSystem(0, false),
                              b = RealFileSystem(0, false);
  Put(Path("p.html"), "old");
  std::vector<Text> seen;
  for (FileSystem* files : {a.get(), b.get()}) {
    std::unique_ptr<PageOps> page = files->NewPage();
    ASSERT_TRUE(page->Open(Path("p.html")).done());
    ASSERT_TRUE(page->CreateNewFile().done());
    std::vector<Text> names = Names();
    for (const Text& name : names)
      if (name != "p.html")
        seen.push_back(name);
    page->DropNewFile();
  }
  ASSERT_EQ(2u, seen.size());
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(std::vector<Text>{"p.html"}, Names());
}

TEST_F(PageOpsTest, PageWithTheLongestNameIsReplaced) {
  // 250 characters: the new file's name is cut to fit a folder's limit.
  const Text name = Text(245, 'n') + ".html";
  Put(Path(name), "old");
  EXPECT_EQ(0, WriteWholeFile(Path(name), "new"));
  EXPECT_EQ("new", Slurp(Path(name)));
  EXPECT_EQ(std::vector<Text>{name}, Names());
}

#ifndef _WIN32
TEST_F(PageOpsTest, NewFileIsPrivateUntilItHasThePagesRights) {
  // New files with names from the start, so that they can be looked at.
  std::unique_ptr<FileSystem> named = RealFileSystem(0, false);
  for (mode_t mode : {0600, 0640, 0604}) {
    SCOPED_TRACE(mode);
    Put(Path("p.html"), "old");
    ASSERT_EQ(0, chmod(Path("p.html").c_str(), mode));
    std::unique_ptr<PageOps> page = named->NewPage();
    ASSERT_TRUE(page->Open(Path("p.html")).done());
    ASSERT_TRUE(page->CanReplace().done());
    ASSERT_TRUE(page->CreateNewFile().done());
    // Made, it is open to nobody but its owner: a file opened while it was
    // open to more stays open, whatever its rights become.
    for (const Text& name : Names()) {
      struct stat st;
      ASSERT_EQ(0, lstat(Path(name).c_str(), &st));
      if (name != "p.html") {
        EXPECT_EQ(0u, st.st_mode & 077) << name << " is open to others";
      }
    }
    ASSERT_TRUE(page->GiveNewFileRights().done());
    ASSERT_TRUE(page->WriteNewFile("the page's text").done());
    for (const Text& name : Names()) {
      struct stat st;
      ASSERT_EQ(0, lstat(Path(name).c_str(), &st));
      EXPECT_EQ(0u, st.st_mode & 0777 & ~mode)
          << name << " is open to more than the page";
    }
    page->DropNewFile();
  }
}

// Tells whether the file at `path` was opened since the watch began.
class OpenWatch {
 public:
  explicit OpenWatch(const Text& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    ok_ = fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0;
  }
  ~OpenWatch() {
    if (fd_ >= 0)
      close(fd_);
  }
  bool ok() const { return ok_; }
  bool Opened() {
    char events[4096];
    return read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
  bool ok_;
};

TEST_F(PageOpsTest, WhatTookThePagesNameIsAnotherProgramsDoing) {
  // A link put in the page's place is not followed when the page is opened
  // again, and the reason says who moved it.
  Put(Path("p.html"), "old");
  Put(Path("q.html"), "other");
  std::unique_ptr<PageOps> page = files_->NewPage();
  ASSERT_TRUE(page->Open(Path("p.html")).done());
  ASSERT_EQ(0, symlink("q.html", Path("link").c_str()));
  ASSERT_EQ(0, rename(Path("link").c_str(), Path("p.html").c_str()));
  EXPECT_EQ(int(Outcome::kMoved), int(WritePage(*page, Text(), "new").outcome));
  OpResult r = page->Reopen();
  EXPECT_EQ(int(Outcome::kFailed), int(r.outcome));
  EXPECT_EQ("another program replaced it: openat: " + SystemMessage(ELOOP),
            Describe(r.cause));
  EXPECT_EQ("other", Slurp(Path("q.html")));
}

TEST_F(PageOpsTest, WhatALinkLeadsToIsNotOpenedUnlessItIsAPage) {
  // Opening a named pipe lets a waiting writer go on (to a broken pipe);
  // opening a device can set it off. Through a link, neither is opened.
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0644));
  ASSERT_EQ(0, symlink("fifo", Path("p.html").c_str()));
  OpenWatch watch(Path("fifo"));
  ASSERT_TRUE(watch.ok());
  std::unique_ptr<PageOps> page = files_->NewPage();
  EXPECT_EQ("a named pipe is no page",
            Describe(page->Open(Path("p.html")).cause));
  EXPECT_FALSE(watch.Opened()) << "the pipe was opened";
}

TEST_F(PageOpsTest, InPlaceWriteNeverOpensThroughALink) {
  Put(Path("p.html"), "old");
  Put(Path("secret"), "secret");
  std::unique_ptr<PageOps> page = files_->NewPage();
  ASSERT_TRUE(page->Open(Path("p.html")).done());
  // The page's name becomes a link to another file, which must not even be
  // opened (opening a device or a named pipe can act or block).
  ASSERT_EQ(0, symlink("secret", Path("link").c_str()));
  ASSERT_EQ(0, rename(Path("link").c_str(), Path("p.html").c_str()));
  OpenWatch watch(Path("secret"));
  ASSERT_TRUE(watch.ok());
  EXPECT_EQ(int(Outcome::kMoved),
            int(page->WriteInPlace("new", Text()).outcome));
  EXPECT_FALSE(watch.Opened()) << "the link was followed";
  EXPECT_EQ("secret", Slurp(Path("secret")));
}
#endif

}  // namespace
