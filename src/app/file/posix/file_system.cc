// The file system object of a run on POSIX systems: its pages, and whole
// files read by name (the input) or from standard input.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "app/file/page_ops.h"
#include "app/file/posix/fd.h"
#include "app/file/posix/folder.h"
#include "app/file/posix/os_calls.h"
#include "app/file/posix/page.h"

namespace {

FileId IdOf(const struct stat& st) {
  return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem(uint64_t seed, bool unnamed) : ctx_(seed, unnamed) {}
  std::unique_ptr<PageOps> NewPage() override { return NewPosixPage(&ctx_); }
  OpResult ReadFile(const Text& path, Text& content, size_t limit, bool* stream,
                    FileId* id) override {
    Fd fd(OpenToRead(AT_FDCWD, path, O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd.ok())
      return Failed(nullptr, "openat");
    return ReadOpen(fd.get(), content, limit, stream, id);
  }
  OpResult ReadStandardInput(Text& content, size_t limit) override {
    // Standard input stays open: it is the caller's.
    return ReadOpen(STDIN_FILENO, content, limit, nullptr, nullptr);
  }
  // Through the page's folder, as the page is opened: a path of any
  // length. O_EXCL: a link or any file under the name is left alone.
  OpResult CreateIfMissing(const Text& path, FileId* made_id) override {
    *made_id = FileId();
    Text folder, name;
    SplitPath(path, &folder, &name);
    if (name.empty())
      return OpResult::Done();  // names no file; opening it says what it is
    const char* call = nullptr;
    std::shared_ptr<Folder> at = ctx_.folders.Get(folder, &call);
    if (!at)
      return Failed(nullptr, call);
    Fd made(g_os.openat(at->fd.get(), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK |
                            O_NOCTTY | O_CLOEXEC,
                        0666));
    if (!made.ok() && errno != EEXIST)
      return Failed(nullptr, "openat");
    struct stat st;
    if (made.ok() && g_os.fstat(made.get(), &st) == 0)
      *made_id = IdOf(st);
    return OpResult::Done();
  }
  // The name is looked at, not followed, just before it goes: what another
  // program put there since, or wrote into the file, stays.
  void RemoveMade(const Text& path, const FileId& made) override {
    Text folder, name;
    SplitPath(path, &folder, &name);
    const char* call = nullptr;
    std::shared_ptr<Folder> at = ctx_.folders.Get(folder, &call);
    struct stat st;
    if (at &&
        g_os.fstatat(at->fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        S_ISREG(st.st_mode) && st.st_size == 0 && IdOf(st) == made)
      g_os.unlinkat(at->fd.get(), name.c_str(), 0);
  }
  // realpath resolves every link on the way, as the kernel does when the
  // page is opened; the working folder is the kernel's own, links resolved
  // too, so that the two compare. A failure of either only keeps a name
  // less exact: the path as given, or the file's from the root.
  Text WrittenPath(const Text& path) override {
    char* real = g_os.realpath(path.c_str(), nullptr);
    if (!real)
      return path;
    Text file = real;
    std::free(real);
    char* cwd = g_os.getcwd(nullptr, 0);
    if (!cwd)
      return file;
    Text here = cwd;
    std::free(cwd);
    if (here.back() != '/')
      here += '/';
    return file.compare(0, here.size(), here) == 0 ? file.substr(here.size())
                                                   : file;
  }

 private:
  static OpResult ReadOpen(int fd, Text& content, size_t limit, bool* stream,
                           FileId* id) {
    struct stat st;
    if (g_os.fstat(fd, &st) != 0)
      return Failed(nullptr, "fstat");
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return Failed();
    }
    // Only a regular file's length is known in advance; a pipe or a device
    // is read to its end.
    bool regular = S_ISREG(st.st_mode);
    if (stream)
      *stream = !regular;
    if (id)
      *id = regular ? IdOf(st) : FileId();
    if (regular && static_cast<unsigned long long>(st.st_size) > limit) {
      errno = EFBIG;
      return Failed();
    }
    const char* call;
    if (!ReadAll(fd, regular ? size_t(st.st_size) : 0, regular, limit, content,
                 &call))
      return Failed(nullptr, call);
    return OpResult::Done();
  }

  PageContext ctx_;
};

}  // namespace

std::unique_ptr<FileSystem> RealFileSystem(uint64_t seed,
                                           bool unnamed_new_files) {
  return std::unique_ptr<FileSystem>(
      new PosixFileSystem(seed, unnamed_new_files));
}

int LastSystemError() { return errno; }

Text SystemMessage(int error) { return std::strerror(error); }
