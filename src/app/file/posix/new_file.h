// The new file of a replacement, owned by its page, which the signal
// handler (signals.h) removes when a signal ends the run before it has
// taken the page's place. One new file exists at a time.
#ifndef PLEXA_APP_FILE_POSIX_NEW_FILE_H_
#define PLEXA_APP_FILE_POSIX_NEW_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <set>

#include "app/file/page_ops.h"
#include "app/file/posix/fd.h"
#include "app/file/posix/folder.h"
#include "app/file/temp_name.h"
#include "blocks/blocks.h"

// How new files are made in a run. With `unnamed` (where the file system
// allows it: O_TMPFILE), a new file has no name until it is complete, so
// that a run killed meanwhile leaves nothing behind but for a moment;
// otherwise it is made under its final temporary name at once. Whether a
// file system allows it is learnt once per file system: one that refuses
// sends only its own new files down the named way.
struct NewFiles {
  explicit NewFiles(uint64_t seed) : numbers(seed) {}
  TemporaryNumbers numbers;
  bool unnamed = true;    // false: every new file is named (tests; no /proc)
  std::set<dev_t> named;  // the file systems without unnamed files
  std::set<dev_t> no_exchange;  // the file systems that exchange no names
  int link = 0;  // how an unnamed file is linked: 0 not known yet,
                 // 1 by its descriptor, 2 through /proc/self/fd
};

// The page's file as it was read: which file, its size and its last
// modification (which a rename leaves alone, where it changes the change
// time).
struct ReadFile {
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t size = 0;
  struct timespec mtime = {0, 0};
  // Whether `st` shows this file, as it was read.
  bool Is(const struct stat& st) const;
};

// The new file of one replacement, beside its page. Whatever happens, it
// either takes the page's place (Rename, Exchange) or is removed: by Drop,
// or when the object goes, an exception's way out included. The signal
// handler knows its folder, its name and which file it is from the moment
// it is named until it is renamed or removed, and nothing else of it; and,
// during an exchange, which file the page's was as it was read.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile() { Drop(); }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the new file with `mode` in `folder` for the page `page`,
  // unnamed where it can be; otherwise private to this process (`mode`
  // less every bit for others than the owner), under a name from the
  // page's and from `files->numbers`, passing over a name that is taken,
  // whatever it holds (never followed: O_EXCL), and seeding the numbers
  // anew from the system. A named file, and one whose name another page's
  // new files may have (MayShareNewFileNames), is locked until it is
  // renamed or removed, which tells Leftovers that its run is alive.
  // kRefused (EACCES, EPERM) or kFailed, with the step kMakeNewFile, and
  // nothing left.
  OpResult Create(const std::shared_ptr<Folder>& folder, const Text& page,
                  mode_t mode, NewFiles* files);
  // Its descriptor, until Close; after it, the copy Close kept (or -1).
  int fd() const { return fd_.ok() ? fd_.get() : kept_.get(); }
  // Whether it had a name from the start.
  bool named() const { return named_; }
  // What it was given as it was made, read back from it.
  const struct stat& status() const { return st_; }
  // Gives it its temporary name, if it has none yet, and closes it,
  // keeping a copy of its descriptor with `keep` (or where a lock must be
  // held until the rename), for what is done to it after the rename. What
  // the file system could not write is told here: kFailed with the step
  // kWriteNewFile; kRefused with kNameNewFile (EXDEV) when an unnamed file
  // cannot be given a name here, after which `files` makes named files;
  // kFailed with kNameNewFile otherwise.
  OpResult Close(bool keep, NewFiles* files);
  // Renames it over `page` in its folder. kRefused (kPutInPlace) when the
  // folder or the file forbids it (EPERM, EACCES, EBUSY); kFailed
  // otherwise.
  OpResult Rename(const Text& page);
  // Puts it in the place of the existing page `page` by exchanging the two
  // names (renameat2 RENAME_EXCHANGE), then removes what the page's name
  // held, which now has the new file's name, if it is `read` as it was
  // read. If it is not (another program renamed a file over the page, or
  // wrote into it), or cannot be looked at, it goes back under the page's
  // name: kMoved, or kFailed. kMoved as well when the page's name holds
  // nothing. kRefused (kPutInPlace) when the folder or the file forbids the
  // exchange (EPERM, EACCES, EBUSY); `*unsupported` and kRefused, with
  // nothing done, where the file system has no exchange (EINVAL, ENOSYS,
  // EOPNOTSUPP); kFailed otherwise. On every outcome but kDone the page's
  // name holds what it held, but where cause.kept says otherwise.
  OpResult Exchange(const Text& page, const ReadFile& read, bool* unsupported);
  // Removes it, if it still has a name of its own, and closes it and its
  // kept copy. kFailed (kDropNewFile) when the name cannot be removed: the
  // file stays.
  OpResult Drop();

 private:
  std::shared_ptr<Folder> folder_;
  Text page_;
  Text name_;  // its name, while it has one of its own
  Fd fd_;      // the file, until it is closed
  Fd kept_;    // a copy, from the close until Drop
  struct stat st_ = {};
  bool named_ = false;   // named from the start
  bool locked_ = false;  // its lock is to be held until the rename
  // Exchanged with the page: its name may hold what the page's name held,
  // which only Exchange may remove, once it has looked at it.
  bool exchanged_ = false;
  ReadFile read_;  // the page's file, during an exchange

  // Puts what the page's name held, now at this file's name, back under
  // `page` after an exchange, and returns `why`, kFailed and its cause.kept
  // telling where it is when it cannot be put back.
  OpResult PutBack(const Text& page, OpResult why);
};

#endif  // PLEXA_APP_FILE_POSIX_NEW_FILE_H_
