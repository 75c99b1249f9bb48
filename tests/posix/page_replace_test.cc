// A POSIX page replaced (page_replace.cc, new_file.cc), each promise that
// outside tries once broke driven through the table of system calls: a
// fault, or another program's doing, at the very moment it hurt; and
// another program still saving into the page.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/file/steps.h"
#include "mend_support.h"
#include "page_rights.h"

namespace {

using namespace mend_support;

// An editor (or `cat > page`) saves into the page's own file between the
// read and the rename: the edit is read and merged again, not overwritten.
// The name is checked by the page's size and by its change time, each on
// its own: an edit of another length; one of the same length, which only
// the change time tells; and a size that differs alone (through the
// table: a change time alike, as within one tick of the kernel's clock).
int g_resized = 0;  // the name check's answers made to differ in size
// The name check looks at the page's name before the rename, or, where the
// new file exchanges names with the page, at the new file's name after it.
int ResizedOnce(int at, const char* path, struct stat* st, int flags) {
  int r = SystemCalls().fstatat(at, path, st, flags);
  if (r == 0 && g_resized == 0 &&
      (Text(path) == "a.html" || Text(path).rfind(".a.html.plexa-", 0) == 0)) {
    ++g_resized;
    st->st_size += 1;
  }
  return r;
}

TEST_F(MendTest, AnEditSavedInPlaceMeanwhileIsMergedAgain) {
  const Text page = Path("a.html");
  struct Case {
    const char* what;
    Text edit;  // what the page holds after the edit ("": no edit)
    bool resized;
  } cases[] = {
      {"another length", "<h1>edited</h1>" + kPage, false},
      {"the same length", "<h1>b</h1>" + kPage, false},
      {"the size alone", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(page, "<h1>a</h1>" + kPage);
    int edits = 0;
    Fault save;
    save.call = "linkat";  // the new file is being named
    save.every = true;
    save.hook = [&] {
      if (c.edit.empty() || edits++ > 0)
        return;
      // Past the tick of the page's last change: the edit's time differs.
      struct stat st;
      ASSERT_EQ(0, stat(page.c_str(), &st));
      struct timespec now;
      do clock_gettime(CLOCK_REALTIME_COARSE, &now);
      while (now.tv_sec == st.st_ctim.tv_sec &&
             now.tv_nsec <= st.st_ctim.tv_nsec);
      Put(page, c.edit);
    };
    g_faults.Arm(save);
    g_resized = c.resized ? 0 : 1;
    g_os.fstatat = ResizedOnce;
    Outputs o = Process(page);
    g_os.fstatat = posix_faults::fstatat;
    EXPECT_EQ(2, g_faults.struck()) << "not merged again";
    EXPECT_EQ(0, o.status);
    const Text edited = c.edit.empty() ? "<h1>a</h1>" + kPage : c.edit;
    EXPECT_EQ(edited.substr(0, edited.size() - kPage.size()) + kMerged,
              Slurp(page));
    EXPECT_EQ("blocks.html ", Others("a.html"));
    EXPECT_EQ("", o.out + o.err);
  }
}

// A page that another program changes every time it is about to be
// replaced is given up after a few tries, not tried for ever: the edits
// stop only after many more, and the page keeps the last.
TEST_F(MendTest, APageThatKeepsMovingIsGivenUp) {
  const Text page = Path("a.html");
  Put(page, kPage);
  int edits = 0;
  Fault save;
  save.call = "linkat";
  save.every = true;
  save.hook = [&] {
    if (edits < 50)
      Put(page, Text(size_t(++edits), '-') + kPage);
  };
  g_faults.Arm(save);
  Outputs o = Process(page);
  EXPECT_EQ(5, g_faults.struck()) << "tries";
  EXPECT_EQ(int(TargetResult::kFailed), o.status);
  EXPECT_EQ(" Error write file " + page + "\n", o.out);
  EXPECT_EQ("plexa: " + page + ": " + Describe(Moved().cause) + "\n", o.err);
  EXPECT_EQ(Text(5, '-') + kPage, Slurp(page));
  EXPECT_EQ("blocks.html ", Others("a.html"));
}

// A signal that comes while the new file is being named (delivered as
// linkat returns) still has it removed; and a copy that SIGKILL leaves
// beside the page never carries the page's set-id bits.
TEST_F(MendTest, ASignalWhileTheNewFileIsNamedLeavesNoPrivilegedCopy) {
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    const Text page = Path("a.html");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    Put(page, "old text");
    ASSERT_EQ(0, chmod(page.c_str(), 04755));
    static int s_signal;
    s_signal = sig;
    g_os.linkat = [](int a, const char* b, int c, const char* d, int e) {
      int r = SystemCalls().linkat(a, b, c, d, e);
      kill(getpid(), s_signal);
      return r;
    };
    int ended_by =
        EndingSignalOf([&] { WriteWholeFile(*fs_, page, "new text"); });
    g_os.linkat = SystemCalls().linkat;
    EXPECT_EQ(sig, ended_by) << "the signal did not strike";
    EXPECT_EQ("old text", Slurp(page));
    std::string left = Others("a.html");
    if (sig == SIGTERM) {
      EXPECT_EQ("", left);
    } else {
      ASSERT_NE("", left) << "SIGKILL left no copy: the test missed";
      left.pop_back();
      struct stat st;
      ASSERT_EQ(0, stat(Path(left).c_str(), &st));
      EXPECT_EQ(0, int(st.st_mode & 07000)) << "a copy with set-id bits";
    }
  }
}

// Where new files have names from the start, one is held (locked) until it
// has taken its page's place: the run of another page whose name begins
// the same (names of new files keep only the start of a long name) does
// not take it for a leftover and remove it.
TEST_F(MendTest, ANamedNewFileIsHeldUntilTheRename) {
  const Text stem(125, 'x');
  const Text a = Path(stem + "a.html"), b = Path(stem + "b.html");
  Put(a, "a");
  Put(b, "b");
  Fault other_run;
  other_run.call = "renameat2";  // the new file is put in place
  other_run.hook = [&] {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      std::unique_ptr<FileSystem> named = RealFileSystem(0, false);
      _exit(WriteWholeFile(*named, b, "new b") == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  };
  g_faults.Arm(other_run);
  std::unique_ptr<FileSystem> named = RealFileSystem(0, false);
  Cause why;
  EXPECT_EQ(0, WriteWholeFile(*named, a, "new a", &why)) << Describe(why);
  EXPECT_EQ(1, g_faults.struck());
  EXPECT_EQ("new a", Slurp(a));
  EXPECT_EQ("new b", Slurp(b));
  EXPECT_EQ(stem + "b.html ", Others(stem + "a.html"));
}

// A new file that could not take the page's place and cannot be removed
// is told of: the page is not then rewritten in place and reported Ok with
// a copy of it left beside it.
TEST_F(MendTest, ANewFileThatCannotBeRemovedIsToldOf) {
  const Text page = Path("a.html");
  Put(page, "old text");
  RefusePuttingInPlace();
  g_faults.Arm(FailAt("unlinkat", 1, EACCES));
  Cause why;
  EXPECT_EQ(-1, WriteWholeFile(*fs_, page, "new text", &why));
  EXPECT_EQ(1, g_faults.struck());
  EXPECT_EQ("cannot remove the new file beside it: unlinkat: Permission denied",
            Describe(why));
  EXPECT_EQ("old text", Slurp(page));
}

// WriteWholeFile makes a missing file in one exclusive step, then writes
// it as any page: a missing file is made with what any new file gets; what
// the name holds already (a file, one another program makes just before,
// a link that leads nowhere) is left to the page's open; a create that
// fails leaves nothing.
const char* g_appears = nullptr;  // made by "another program" at the create
int g_creates = 0;                // exclusive creates of the page's name
int g_create_error = 0;           // what the create fails with, if not 0
ssize_t WriteFails(int, const void*, size_t, off_t) {
  errno = EIO;
  return -1;
}
int CreateWatched(int at, const char* path, int flags, mode_t mode) {
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) &&
      Text(path) == "new.html") {
    ++g_creates;
    if (g_appears) {
      int fd = SystemCalls().openat(at, path, O_WRONLY | O_CREAT, 0600);
      if (fd >= 0) {
        (void)!write(fd, g_appears, strlen(g_appears));
        close(fd);
      }
    }
    if (g_create_error) {
      errno = g_create_error;
      return -1;
    }
  }
  return SystemCalls().openat(at, path, flags, mode);
}

TEST_F(MendTest, AMissingFileIsMadeExclusivelyThenWritten) {
  mode_t mask = umask(0);
  umask(mask);
  struct Case {
    const char* what;
    const char* before;   // the file's text before, or null: none
    const char* appears;  // made by another program at the create
    bool link;            // the name is a link that leads nowhere
    int error;            // the create fails with
    bool write_fails;     // every write after the create fails
    int result;
    const char* after;  // the file's text after, or null: none there
    mode_t mode;        // its mode after
  } cases[] = {
      {"missing", nullptr, nullptr, false, 0, false, 0, "text", 0666 & ~mask},
      {"there already", "old text", nullptr, false, 0, false, 0, "text", 0640},
      {"made meanwhile", nullptr, "theirs", false, 0, false, 0, "text", 0600},
      {"a link that leads nowhere", nullptr, nullptr, true, 0, false, -1,
       nullptr, 0},
      {"a create that fails", nullptr, nullptr, false, EROFS, false, -1,
       nullptr, 0},
      // The empty file it made goes again; another's stays.
      {"a write that fails after the create", nullptr, nullptr, false, 0, true,
       -1, nullptr, 0},
      {"made meanwhile, then a write that fails", nullptr, "theirs", false, 0,
       true, -1, "theirs", 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Text page = Path("new.html");
    unlink(page.c_str());
    if (c.before) {
      Put(page, c.before);
      ASSERT_EQ(0, chmod(page.c_str(), 0640));
    }
    if (c.link) {
      ASSERT_EQ(0, symlink("nowhere.html", page.c_str()));
    }
    g_appears = c.appears;
    g_creates = 0;
    g_create_error = c.error;
    g_os.openat = CreateWatched;
    if (c.write_fails)
      g_os.pwrite = WriteFails;
    Cause why;
    int r = WriteWholeFile(*fs_, page, "text", &why);
    g_os.openat = SystemCalls().openat;
    g_os.pwrite = SystemCalls().pwrite;
    EXPECT_EQ(1, g_creates) << "the name was not made exclusively";
    EXPECT_EQ(c.result, r) << Describe(why);
    struct stat st;
    if (!c.after) {
      EXPECT_NE(0, stat(page.c_str(), &st)) << "a file was left";
    } else {
      ASSERT_EQ(0, stat(page.c_str(), &st));
      EXPECT_EQ(c.after, Slurp(page));
      EXPECT_EQ(c.mode, st.st_mode & 07777);
    }
    EXPECT_EQ("", Others("new.html")) << "a file beside it";
    unlink(page.c_str());
  }
}

// A file system without unnamed new files makes only its own new files
// named: a page on another file system later in the run still gets an
// unnamed one.
TEST_F(MendTest, UnnamedNewFilesAreDecidedPerFileSystem) {
  const Text other = "/dev/shm";
  struct stat here, there;
  if (stat(dir_.c_str(), &here) != 0 || stat(other.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev || access(other.c_str(), W_OK) != 0)
    GTEST_SKIP() << "needs " << other << " writable, on another file system";
  const Text page2 = other + "/plexa-mend-" + std::to_string(getpid());
  Put(Path("a.html"), "a");
  Put(page2, "b");
  // The first file system refuses O_TMPFILE; the calls that ask for it are
  // counted.
  static int s_unnamed, s_dev;
  s_unnamed = 0;
  s_dev = int(here.st_dev);
  g_os.openat = [](int at, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      struct stat st;
      if (fstat(at, &st) == 0 && int(st.st_dev) == s_dev) {
        errno = EOPNOTSUPP;
        return -1;
      }
      ++s_unnamed;
    }
    return SystemCalls().openat(at, path, flags, mode);
  };
  EXPECT_EQ(0, WriteWholeFile(*fs_, Path("a.html"), "new a"));
  EXPECT_EQ(0, WriteWholeFile(*fs_, page2, "new b"));
  g_os.openat = SystemCalls().openat;
  EXPECT_EQ("new b", Slurp(page2));
  unlink(page2.c_str());
  EXPECT_EQ(1, s_unnamed) << "the other file system's page got a named file";
  EXPECT_EQ("new a", Slurp(Path("a.html")));
}

// --check reads the input and the pages without changing their access
// times (where the system lets the runner: its own files, or root).
TEST_F(MendTest, CheckLeavesAccessTimesAsTheyWere) {
  const Text page = Path("a.html");
  Put(page, kMerged);
  Put(Path("blocks.html"), kInput);
  // Two days ago: a relatime mount would now update it on a read.
  const struct timespec old[2] = {{time(nullptr) - 2 * 86400, 0},
                                  {0, UTIME_OMIT}};
  for (const Text& file : {page, Path("blocks.html")})
    ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), old, 0));
  Outputs o = Process(page, kCheck);
  EXPECT_EQ(0, o.status) << o.out << o.err;
  for (const Text& file : {page, Path("blocks.html")}) {
    struct stat st;
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(old[0].tv_sec, st.st_atim.tv_sec) << file << ": read time set";
  }
}

// A page that another program is still saving into when a run would write
// it (`cat > page.html` of a large page): the run waits for the save, then
// reads the page whole and merges it; a save that does not end within the
// turn's wait leaves the page as it is, and is reported.
const Text kMore = "<p>the rest of the save</p>";

// The writer is a descriptor of the test's own, open for writing, as any
// other program's would be.
TEST_F(MendTest, ASaveUnderWayIsWaitedForAndMergedWhole) {
  const Text page = Path("a.html");
  Put(page, "");
  int writer = open(page.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_LE(0, writer);
  ASSERT_EQ(ssize_t(kPage.size()), write(writer, kPage.data(), kPage.size()));
  // The run looks for writers through fcntl; the second look comes after a
  // pause, by which time the save is done.
  Fault done;
  done.call = "fcntl";
  done.nth = 2;
  done.hook = [&] {
    ASSERT_EQ(ssize_t(kMore.size()), write(writer, kMore.data(), kMore.size()));
    close(writer);
    writer = -1;
  };
  g_faults.Arm(done);
  Outputs o = Process(page);
  if (writer >= 0)
    close(writer);
  EXPECT_EQ(1, g_faults.struck()) << "the run did not wait";
  EXPECT_EQ(0, o.status) << o.out << o.err;
  EXPECT_EQ(kMerged + kMore, Slurp(page)) << "the save was cut short";
  EXPECT_EQ("", o.out + o.err);
}

TEST_F(MendTest, ASaveThatDoesNotEndLeavesThePageAsItIs) {
  const Text page = Path("a.html");
  Put(page, kPage);
  int writer = open(page.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_LE(0, writer);
  Outputs o = Process(page);
  close(writer);
  EXPECT_EQ(int(TargetResult::kFailed), o.status);
  EXPECT_EQ(" Error write file " + page + "\n", o.out);
  EXPECT_NE(Text::npos,
            o.err.find(Text("plexa: ") + page + ": " + kStillWritten))
      << o.err;
  EXPECT_EQ(kPage, Slurp(page));
  EXPECT_EQ("blocks.html ", Others("a.html"));
}

}  // namespace
