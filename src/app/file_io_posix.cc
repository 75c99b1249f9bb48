// Whole-file transfer on POSIX file descriptors, every call's result
// checked.
//
// Pages live in folders that other users may write, so a page is found once
// and then only reached through descriptors: the page's own, held from the
// read to the end of the update, and its folder's, through which the new
// file is made and renamed (openat, renameat and kin). Just before the
// rename the page's name must still hold the file that was read; a link or
// another file put there meanwhile is never written through.
//
// A page is never cut and rewritten where it stands when it can be helped:
// the new text goes to a new file beside it, which gets the page's owner,
// rights and extended attributes and is then renamed over it, so that a
// full disk, a failed write or a killed process leaves the old text.
// Where that cannot be done without changing who may read or write the
// page, it is rewritten in place instead, its new tail first, so that a
// full disk still fails before the old text changes.
//
// Runs of the tool on the same page take turns: the page is locked (flock)
// from its read to the end of its update, and a run that had to wait looks
// again at what the name holds once it has the lock.
#include "app/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "app/read_loop.h"
#include "app/temp_name.h"
#include "buffer/anew.h"

namespace {

// Closes a descriptor when it goes out of scope, on every path.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = fd;
  }
  // Closes now and says whether everything written reached the file.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const char* data, size_t n, off_t at) {
  while (n > 0) {
    ssize_t put = pwrite(fd, data, n, at);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    data += put;
    at += put;
    n -= size_t(put);
  }
  return true;
}

// A device is written as a stream, from where it stands.
bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, data, n);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    data += put;
    n -= size_t(put);
  }
  return true;
}

// Reads from `fd` to its end, as ReadWholeFile says. `exact` when `hint`
// is a file's length on disk.
int ReadDescriptor(int fd, size_t hint, bool exact, size_t limit,
                   Text& content) {
  // The buffer lives only for this read; any failure to get it (ANew's own
  // message, or the allocator's) means the file cannot be held.
  try {
    ANew<char, 1> ibuf;
    size_t size = 0;
    auto read_some = [fd](char* into, size_t n) -> long {
      ssize_t got;
      do
        got = read(fd, into, n);
      while (got < 0 && errno == EINTR);
      return static_cast<long>(got);
    };
    if (!ReadToEnd(read_some, hint, exact, limit, ibuf, &size))
      return -1;
    content.assign(ibuf.Data(), size);
  } catch (...) {
    return -1;
  }
  return 0;
}

// Opens `path` relative to `at` however long it is: a path longer than the
// system takes at once is opened a stretch of folders at a time.
int OpenAnyLength(int at, const Text& path, int flags) {
  int fd = openat(at, path.c_str(), flags, 0);
  if (fd >= 0 || errno != ENAMETOOLONG)
    return fd;
  Fd dir;
  size_t start = 0;
  if (path[0] == '/') {
    dir.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    start = 1;
  }
  while (path.size() - start >= PATH_MAX) {
    size_t cut = path.rfind('/', start + PATH_MAX - 2);
    if (cut == Text::npos || cut <= start) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int next = openat(dir.get() >= 0 ? dir.get() : at,
                      path.substr(start, cut - start).c_str(),
                      O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0)
      return -1;
    dir.Reset(next);
    start = cut + 1;
  }
  return openat(dir.get() >= 0 ? dir.get() : at, path.c_str() + start, flags,
                0);
}

// Who this process is, asked once.
struct Credentials {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  mode_t umask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
};
const Credentials& Me() {
  static const Credentials me;
  return me;
}

// A folder that pages live in, held open.
struct Folder {
  int fd = -1;
  bool append_only = false;  // new names may be made, but not renamed
  bool default_acl = true;   // new files may inherit an access list
  gid_t new_group = 0;       // the group a new file gets
};

bool OpenFolder(int at, const Text& path, Folder* folder) {
  // Read access is needed to ask for the folder's access list; a folder
  // that may only be passed through is still used, without asking.
  int fd = OpenAnyLength(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool readable = fd >= 0;
  if (fd < 0 && errno == EACCES)
    fd = OpenAnyLength(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MODE | STATX_GID, &sx) != 0) {
    close(fd);
    return false;
  }
  folder->fd = fd;
  folder->append_only = (sx.stx_attributes & STATX_ATTR_APPEND) != 0;
  folder->new_group = (sx.stx_mode & S_ISGID) ? sx.stx_gid : Me().gid;
  folder->default_acl =
      !readable ||
      fgetxattr(fd, "system.posix_acl_default", nullptr, 0) >= 0 ||
      errno == ERANGE;
  return true;
}

// The folder last named on the command line stays open for the next page
// in it: pages mostly come a folder at a time.
Text g_folder_path;
Folder g_folder;

bool SharedFolder(const Text& path, Folder* folder) {
  if (g_folder.fd < 0 || path != g_folder_path) {
    if (g_folder.fd >= 0)
      close(g_folder.fd);
    g_folder = Folder();
    g_folder_path.clear();
    if (!OpenFolder(AT_FDCWD, path, &g_folder))
      return false;
    g_folder_path = path;
  }
  *folder = g_folder;
  return true;
}

// The new file under way, for the signal handler to remove.
int g_temp_folder = AT_FDCWD;
char g_temp_name[NAME_MAX + 1];
volatile sig_atomic_t g_temp_live = 0;

void OnFatalSignal(int sig) {
  if (g_temp_live)
    unlinkat(g_temp_folder, g_temp_name, 0);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered as the handler returns, with the default action
}

// Every signal whose default action ends the process removes the new file
// first; one that the caller chose to ignore stays ignored. Called when the
// first new file is made, so runs that change nothing never pay for it.
void CatchFatalSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    switch (sig) {
      case SIGKILL: case SIGSTOP:                      // cannot be caught
      case SIGCHLD: case SIGCONT: case SIGURG:         // end nothing
      case SIGWINCH: case SIGTSTP: case SIGTTIN: case SIGTTOU:
      case SIGPIPE: case SIGXFSZ:                      // ignored, see below
        continue;
    }
    // The C library keeps two real-time signals for itself; asking for
    // them fails harmlessly.
    struct sigaction old;
    if (sigaction(sig, &action, &old) == 0 && old.sa_handler == SIG_IGN)
      sigaction(sig, &old, nullptr);
  }
}

TemporaryNumbers g_numbers;

void SeedTemporaryNumbers() {
  uint64_t seed = 0;
  if (getrandom(&seed, sizeof seed, 0) != ssize_t(sizeof seed)) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    seed ^= uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ uint64_t(getpid());
  }
  g_numbers.Seed(seed);
}

// Makes a new file with `mode` in `folder` beside the page `name`, and
// registers it with the signal handler. A name that is taken, whatever it
// holds, is passed over: O_EXCL never follows a link. Returns the
// descriptor, or -1 with errno set.
int CreateTemporary(int folder, const Text& name, mode_t mode) {
  static bool seeded = false;
  if (!seeded) {
    CatchFatalSignals();
    SeedTemporaryNumbers();
    seeded = true;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    Text temp = TemporaryName(name, g_numbers.Next());
    std::memcpy(g_temp_name, temp.c_str(), temp.size() + 1);
    g_temp_folder = folder;
    // The name must be in place before the handler may look at it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_temp_live = 1;
    int fd = openat(folder, g_temp_name,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode);
    if (fd >= 0)
      return fd;
    g_temp_live = 0;
    if (errno != EEXIST)
      return -1;
    // Someone made that name first: draw names nobody has seen coming.
    SeedTemporaryNumbers();
  }
  errno = EEXIST;
  return -1;
}

// Removes the new file. A signal in between may remove it a second time,
// which finds nothing.
void DropTemporary() {
  unlinkat(g_temp_folder, g_temp_name, 0);
  g_temp_live = 0;
}

// Puts the new file in the place of `name`; without `replace`, only if no
// file took that name meanwhile.
bool RenameTemporary(const Text& name, bool replace) {
  int r = replace ? renameat(g_temp_folder, g_temp_name, g_temp_folder,
                             name.c_str())
                  : renameat2(g_temp_folder, g_temp_name, g_temp_folder,
                              name.c_str(), RENAME_NOREPLACE);
  if (r != 0)
    return false;
  g_temp_live = 0;
  return true;
}

// A file's extended attributes, its access control list among them.
struct Attributes {
  std::vector<std::pair<Text, Text>> list;
  bool acl = false;  // holds system.posix_acl_access
};

bool ReadAttributes(int fd, Attributes* attrs) {
  std::vector<char> names(1024);
  ssize_t n;
  while ((n = flistxattr(fd, names.data(), names.size())) < 0) {
    if (errno == ENOTSUP)
      return true;  // the file system has none
    if (errno != ERANGE)
      return false;
    ssize_t need = flistxattr(fd, nullptr, 0);
    if (need < 0)
      return false;
    names.resize(size_t(need) + 1024);
  }
  for (const char* p = names.data(); p < names.data() + n;
       p += std::strlen(p) + 1) {
    Text value(256, '\0');
    ssize_t got;
    while ((got = fgetxattr(fd, p, &value[0], value.size())) < 0) {
      if (errno != ERANGE)
        return false;
      ssize_t need = fgetxattr(fd, p, nullptr, 0);
      if (need < 0)
        return false;
      value.resize(size_t(need) + 256);
    }
    value.resize(size_t(got));
    attrs->list.emplace_back(p, value);
    attrs->acl = attrs->acl || std::strcmp(p, "system.posix_acl_access") == 0;
  }
  return true;
}

}  // namespace

struct Page::State {
  ~State() {
    if (owns_folder)
      close(folder.fd);
  }
  // Makes `folder` this page's, closing the one it had if it was its own.
  void UseFolder(const Folder& f, bool own) {
    if (owns_folder)
      close(folder.fd);
    folder = f;
    owns_folder = own;
  }
  // True when the page's name in its folder still holds the file read.
  bool NameHoldsFile() const {
    struct stat now;
    return fstatat(folder.fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           now.st_dev == dev && now.st_ino == ino;
  }

  Fd fd;
  Folder folder;
  bool owns_folder = false;
  Text name;  // in `folder`
  bool absent = false;
  bool device = false;
  bool moved = false;
  dev_t dev = 0;
  ino_t ino = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  uint64_t size = 0;
  uint64_t attributes = 0;  // STATX_ATTR_*
};

Page::Page() : state_(new State) {}
Page::~Page() = default;

bool Page::Moved() const {
  return state_->moved;
}

namespace {

// The page `s.name` in `s.folder` is a link: makes `s` name what it leads
// to, in that file's folder.
bool FollowLink(Page::State& s) {
  char target[PATH_MAX + 1];
  ssize_t n = readlinkat(s.folder.fd, s.name.c_str(), target, PATH_MAX);
  if (n <= 0)
    return false;
  Text link(target, size_t(n));
  size_t slash = link.rfind('/');
  if (slash == Text::npos) {
    s.name = link;
    return true;
  }
  Folder folder;
  if (slash + 1 == link.size() ||
      !OpenFolder(link[0] == '/' ? AT_FDCWD : s.folder.fd,
                  slash == 0 ? "/" : link.substr(0, slash), &folder))
    return false;
  s.UseFolder(folder, true);
  s.name = link.substr(slash + 1);
  return true;
}

// Opens `s.name` in `s.folder`, following links when `follow`, and takes
// the page's lock. Returns 0 or -1 as Page::Open.
int OpenName(Page::State& s, bool follow, bool may_be_absent) {
  int hops = 0, turns = 0;
  for (;;) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    s.fd.Reset(openat(s.folder.fd, s.name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                          O_CLOEXEC));
    if (s.fd.get() < 0) {
      if (errno == ELOOP && follow && ++hops <= 40 && FollowLink(s))
        continue;
      if (errno == ENOENT && may_be_absent) {
        s.absent = true;
        return 0;
      }
      return -1;
    }
    struct statx sx;
    if (statx(s.fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0)
      return -1;
    s.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    s.ino = sx.stx_ino;
    s.uid = sx.stx_uid;
    s.gid = sx.stx_gid;
    s.mode = sx.stx_mode;
    s.size = sx.stx_size;
    s.attributes = sx.stx_attributes;
    if (S_ISCHR(s.mode) || S_ISBLK(s.mode)) {
      s.device = true;
      int flags = fcntl(s.fd.get(), F_GETFL);
      return flags >= 0 && fcntl(s.fd.get(), F_SETFL, flags & ~O_NONBLOCK) == 0
                 ? 0
                 : -1;
    }
    if (!S_ISREG(s.mode))
      return -1;  // a folder, a named pipe, a socket
    if (flock(s.fd.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
      return 0;  // ours, or a file system without locks
    // Another run has the page: wait for it, then make sure the name still
    // holds this file, which that run may have replaced. (A run that
    // finished between the open and the lock is noticed before the rename,
    // and the page is opened again then.)
    int r;
    while ((r = flock(s.fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (r != 0 || s.NameHoldsFile())
      return 0;
    if (++turns > 1000)
      return -1;
  }
}

}  // namespace

int Page::Open(const Text& Path, bool MayBeAbsent) {
  state_.reset(new State);
  State& s = *state_;
  size_t slash = Path.rfind('/');
  s.name = slash == Text::npos ? Path : Path.substr(slash + 1);
  if (s.name.empty())
    return -1;  // names a folder
  if (!SharedFolder(slash == Text::npos ? "."
                    : slash == 0        ? "/"
                                        : Path.substr(0, slash),
                    &s.folder))
    return -1;
  // A link on the page's way is followed here, and only here, as it is now.
  return OpenName(s, true, MayBeAbsent);
}

int Page::Reopen() {
  State& s = *state_;
  s.fd.Reset(-1);
  s.moved = s.device = s.absent = false;
  // The folder and the name found by Open; a link that has appeared there
  // since is not followed.
  return OpenName(s, false, false);
}

bool Page::MayWrite() {
  const State& s = *state_;
  return s.absent || faccessat(s.folder.fd, s.name.c_str(), W_OK,
                               AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

int ReadWholeFile(Page& page, Text& Content, size_t Limit) {
  Page::State& s = *page.state_;
  if (s.absent) {
    Content.clear();
    return 0;
  }
  if (!s.device && s.size > Limit)
    return -1;
  return ReadDescriptor(s.fd.get(), s.device ? 0 : size_t(s.size), !s.device,
                        Limit, Content);
}

namespace {

int ReadOpenFile(int fd, Text& content, size_t limit, bool* stream) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
    return -1;
  // Only a regular file's length is known in advance; a pipe or a device is
  // read to its end.
  bool regular = S_ISREG(st.st_mode);
  if (stream)
    *stream = !regular;
  if (regular && static_cast<unsigned long long>(st.st_size) > limit)
    return -1;
  return ReadDescriptor(fd, regular ? size_t(st.st_size) : 0, regular, limit,
                        content);
}

}  // namespace

int ReadWholeFile(const Text& Path, Text& Content, size_t Limit,
                  bool* Stream) {
  Fd fd(OpenAnyLength(AT_FDCWD, Path, O_RDONLY | O_NOCTTY | O_CLOEXEC));
  return ReadOpenFile(fd.get(), Content, Limit, Stream);
}

int ReadStandardInput(Text& Content, size_t Limit) {
  // Standard input stays open: it is the caller's.
  return ReadOpenFile(STDIN_FILENO, Content, Limit, nullptr);
}

namespace {

// Opens the page's name for writing into `out`, and makes sure it is the
// file that was read; when another has taken its place, marks the page
// moved. False when it cannot be written through.
bool OpenToWrite(Page::State& s, Fd* out, struct stat* now) {
  out->Reset(openat(s.folder.fd, s.name.c_str(),
                    O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (out->get() < 0 || fstat(out->get(), now) != 0)
    return false;
  if (now->st_dev != s.dev || now->st_ino != s.ino) {
    s.moved = true;
    return false;
  }
  return true;
}

// Writes to a device page, which is never replaced or cut.
int WriteDevice(Page::State& s, const Text& content) {
  Fd out;
  struct stat now;
  if (!OpenToWrite(s, &out, &now) ||
      !WriteAll(out.get(), content.data(), content.size()))
    return -1;
  return out.Close() ? 0 : -1;
}

// Rewrites the page where it stands, which keeps everything about the file
// but its text. The part past the old end is written first: when the disk
// is full, or a file-size limit is reached, that fails while the old text is
// still whole, and the file is cut back to its old length. A crash part-way
// through the rest can leave a mix of old and new text.
int WriteInPlace(Page::State& s, const Text& content) {
  Fd out;
  struct stat now;
  if (!OpenToWrite(s, &out, &now))
    return -1;
  size_t old = size_t(now.st_size);
  size_t size = content.size();
  if (size > old &&
      !WriteAll(out.get(), content.data() + old, size - old, off_t(old))) {
    if (ftruncate(out.get(), off_t(old)) != 0) {
      // Nothing more can be done; the old text itself is untouched.
    }
    return -1;
  }
  if (!WriteAll(out.get(), content.data(), size < old ? size : old, 0))
    return -1;
  if (size < old && ftruncate(out.get(), off_t(size)) != 0)
    return -1;
  return out.Close() ? 0 : -1;
}

// Gives the new file `temp` everything the page had but its text: owner
// and group, extended attributes with the access control list, and
// permission bits; and drops an access list it inherited from its folder
// that the page did not have. False when any of that cannot be done.
bool KeepRights(int temp, const Page::State& s, const Attributes& attrs,
                mode_t created) {
  if (s.uid != Me().uid || s.gid != s.folder.new_group) {
    if (fchown(temp, s.uid == Me().uid ? uid_t(-1) : s.uid, s.gid) != 0)
      return false;
  }
  for (const auto& attr : attrs.list) {
    if (fsetxattr(temp, attr.first.c_str(), attr.second.data(),
                  attr.second.size(), 0) != 0)
      return false;
  }
  if (!attrs.acl && s.folder.default_acl &&
      fremovexattr(temp, "system.posix_acl_access") != 0 &&
      errno != ENODATA && errno != ENOTSUP)
    return false;
  // Creation applied the umask; a change of owner drops set-id bits.
  mode_t mode = s.mode & 07777;
  if (mode != (created & ~Me().umask) || s.uid != Me().uid ||
      s.gid != s.folder.new_group)
    return fchmod(temp, mode) == 0;
  return true;
}

}  // namespace

int WriteWholeFile(Page& page, const Text& Content) {
  Page::State& s = *page.state_;
  if (s.device)
    return WriteDevice(s, Content);
  if (!s.absent) {
    // What may not be written in place may not be replaced either, even
    // where the folder would allow the rename. The owner of a page marked
    // writable needs no asking, short of the file's own attributes.
    bool plainly = s.uid == Me().uid && (s.mode & S_IWUSR) &&
                   !(s.attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND));
    if (!plainly && !page.MayWrite())
      return -1;
    // A new file could not be renamed in an append-only folder, nor
    // removed; and one that this process makes cannot be given another
    // user's page's owner.
    if (s.folder.append_only || (Me().uid != 0 && s.uid != Me().uid))
      return WriteInPlace(s, Content);
  }
  Attributes attrs;
  if (!s.absent && !ReadAttributes(s.fd.get(), &attrs))
    return WriteInPlace(s, Content);
  // The new file is made with the page's permission bits only where it
  // gets the page's owner and group and no access list from the start;
  // otherwise nobody but this process may use it until it has them all.
  bool as_page = s.uid == Me().uid && s.gid == s.folder.new_group &&
                 !s.folder.default_acl && !attrs.acl;
  mode_t created = s.absent ? 0666 : as_page ? (s.mode & 0777) : 0600;
  Fd temp(CreateTemporary(s.folder.fd, s.name, created));
  if (temp.get() < 0) {
    if (!s.absent && (errno == EACCES || errno == EPERM))
      return WriteInPlace(s, Content);
    return -1;
  }
  // The text first: writing a file drops some of its rights.
  if (!WriteAll(temp.get(), Content.data(), Content.size(), 0)) {
    DropTemporary();
    return -1;
  }
  if (!s.absent && !KeepRights(temp.get(), s, attrs, created)) {
    DropTemporary();
    return WriteInPlace(s, Content);
  }
  if (!temp.Close()) {
    DropTemporary();
    return -1;
  }
  if (!s.absent && !s.NameHoldsFile()) {
    DropTemporary();
    s.moved = true;
    return -1;
  }
  if (RenameTemporary(s.name, !s.absent))
    return 0;
  // A folder may refuse to let one user replace another's file (sticky),
  // or a file may be mounted where it stands.
  int err = errno;
  DropTemporary();
  if (!s.absent && (err == EPERM || err == EACCES || err == EBUSY))
    return WriteInPlace(s, Content);
  return -1;
}

int WriteWholeFile(const Text& Path, const Text& Content) {
  Page page;
  if (page.Open(Path, true) != 0)
    return -1;
  return WriteWholeFile(page, Content);
}

void RemoveTemporaryFileOnInterrupt() {
  // A report nobody reads any more, or a file-size limit, fails the write
  // that meets it instead of ending the run.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}
