// A page on POSIX systems, and what the pages of one run share.
#ifndef PLEXA_APP_FILE_POSIX_PAGE_H_
#define PLEXA_APP_FILE_POSIX_PAGE_H_

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <memory>
#include <set>

#include "app/file/page_ops.h"
#include "app/file/posix/fd.h"
#include "app/file/posix/folder.h"
#include "app/file/posix/leftovers.h"
#include "app/file/posix/new_file.h"
#include "app/file/posix/rights.h"
#include "app/file/posix/signals.h"
#include "app/file/temp_name.h"

// What every page of a run shares; owned by the file system object.
struct PageContext {
  PageContext(uint64_t seed, bool unnamed) : files(seed) {
    files.unnamed = unnamed;
  }
  Runner me = Runner::Me();
  FolderCache folders;
  NewFiles files;
  Leftovers leftovers;
  std::set<dev_t> told_no_locks;  // the file systems told to take no locks
};

// The page operations on POSIX systems (see PageOps).

class PosixPage : public PageOps {
 public:
  explicit PosixPage(PageContext* ctx) : ctx_(ctx) {}

  OpResult Open(const Text& path) override;
  OpResult Reopen() override;
  OpResult TakeTurn() override;
  FileId id() const override { return FileId{uint64_t(dev_), uint64_t(ino_)}; }
  OpResult Read(Text& content, size_t limit) override;
  OpResult NoOtherWriter() override;
  OpResult MayWrite(WriteCheck check) override;
  OpResult CanReplace() override;
  OpResult CreateNewFile() override;
  OpResult WriteNewFile(const Text& content) override;
  OpResult GiveNewFileRights() override;
  OpResult CloseNewFile() override;
  OpResult NameHoldsPage() override;
  bool ChecksNameAtPut() const override { return true; }
  OpResult PutNewFileInPlace() override;
  OpResult DropNewFile() override;
  OpResult WriteInPlace(const Text& content, const Text& old) override;

 private:
  OpResult OpenName(bool follow);
  // Takes the page's turn where its read-only descriptor could not be
  // locked, as TakeTurn.
  OpResult TakeTurnForWriting();
  OpResult OpenToWrite(Fd* out, struct stat* now);
  // Whether `now`, a look at the page's name, shows the file that was read
  // as it was read: the same file, not written since.
  bool Unchanged(const struct stat& now) const;
  // Whether the page has what a write drops from a file (set-id bits, file
  // capabilities), which its new file is given only once it is the page.
  bool Privileged() const;

  PageContext* ctx_;
  std::shared_ptr<Folder> folder_;
  Text name_;  // in folder_
  Fd fd_;      // the page, read-only, locked
  Fd lock_;    // the page open for writing, where only that locks it
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  Owner owner_;
  uint64_t size_ = 0;
  struct timespec ctime_ = {0, 0};  // the last change of the page, as opened
  struct timespec mtime_ = {0, 0};  // its last modification, likewise
  uint64_t attributes_ = 0;         // STATX_ATTR_*
  Attributes xattrs_;
  NewFile new_file_;  // of a replacement, removed on every way out
};

// A page object of the run `ctx`, not yet open; `ctx` outlives it.
std::unique_ptr<PageOps> NewPosixPage(PageContext* ctx);

#endif  // PLEXA_APP_FILE_POSIX_PAGE_H_
