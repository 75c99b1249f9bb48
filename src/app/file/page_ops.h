// The file layer: how a page is read and written, on every platform.
//
// Map of the layer (src/app/file/):
//   page_ops.h          this header: the page operations each platform
//                       supplies, what they report, and the file system
//                       object a run owns
//   write_policy.h/.cc  the one decision of how a page is written (replace
//                       it, rewrite it in place, create it, give up because
//                       another program moved it), written once against
//                       PageOps and shared by both platforms
//   cause.cc            a failure's cause as words for the user
//   steps.h             the words for each step that can fail, shared
//   file_io.h/.cc       whole files by path, through a file system
//   temp_name.h         how a new file beside a page is named
//   read_loop.h         reading to the end into a guarded buffer
//   posix/              the POSIX operations, one concern a file:
//     os_calls.h/.cc    every system call they make, through one table
//     fd.h              descriptors that close themselves; whole writes
//     folder.h/.cc      folders and links: opening a page's folder, paths of
//                       any length, following a link on the page's way
//     new_file.h/.cc    the new file of a replacement, an object its page
//                       owns
//     new_file_registry.h/.cc  what the signal handler knows of the new
//                       file: the layer's only state outside a run's objects
//     signals.h/.cc     the handler that removes the new file, signals
//                       held while a page changes, writes that fail
//                       instead of ending the run, StopStatus
//     seed.cc           the seed of new files' names
//     exchange.cc       the new file exchanged with the page, and what the
//                       page's name held then looked at before it goes
//     leftovers.h/.cc   the new files that killed runs left beside pages
//     rights.h/.cc      owner, group, mode, access list and extended
//                       attributes carried over to a new file
//     page.h/.cc        the page itself: open, lock, read
//     page_replace.cc   the page replaced through its new file
//     in_place.cc       a page rewritten where it stands
//     file_system.cc    the run's file system object; the input read by
//                       name or from standard input
//   win/                the Windows operations, likewise:
//     os_calls.h/.cc    every Win32 call they make, through one table
//     handle.h/.cc      handles that close themselves, file identity and
//                       state, reads and writes with text-stream line ends
//     path.h/.cc        full paths of any length, and their parts
//     new_file.h/.cc    the new file, and a page opened while another run
//                       replaces it
//     new_file_registry.h  what the console handler knows of the new file:
//                       the layer's only state outside a run's objects
//     console.h/.cc     the console's Ctrl-C handler, events held while a
//                       page changes, StopStatus
//     leftovers.cc      the new files of runs ended from outside
//     seed.cc           the seed of new files' names
//     rights.h/.cc      owner, group, access list, attributes and
//                       creation time given to a new file and read back;
//                       what no new file can be given
//     replace.h/.cc     the one rename that puts a new file in its page's
//                       place, through the new file's own handle
//     page.h/.cc        the page itself: open, lock, read, write in place
//     file_system.cc    the run's file system object; system messages
//
// What Windows cannot do (no rename relative to a folder's handle, no new
// file without a name), and what it does instead: see doc/windows.md.
#ifndef PLEXA_APP_FILE_PAGE_OPS_H_
#define PLEXA_APP_FILE_PAGE_OPS_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/file/steps.h"
#include "blocks/blocks.h"

// Why an operation did not do what was asked: the system's error number
// (errno, or GetLastError on Windows; 0 when the system gave none), the
// step that failed, in words for the user ("cannot make a new file beside
// it"; null when the system's words say it all), and the system call that
// failed ("renameat", "SetFileInformationByHandle"; null when none did); and
// what else the failure left that the user must know ("its set-id bits could
// not be put back"; null when nothing). `kept` names the files that an update
// left beside the page, whatever its outcome, and the text each holds
// ("its old text is kept in .p.html.plexa-3f9c01d2a4b7e865.tmp"; empty
// when none).
struct Cause {
  int error = 0;
  const char* step = nullptr;
  const char* call = nullptr;
  const char* note = nullptr;
  Text kept;
};

// What an operation did.
enum class Outcome {
  kDone,     // as asked
  kRefused,  // not done, and nothing changed: the page may be rewritten in
             // place instead
  kMoved,    // another program put another file under the page's name
  kHeld,     // another program held the page's turn past the wait: left
             // unchanged
  kFailed,   // not done
};

struct OpResult {
  Outcome outcome = Outcome::kDone;
  Cause cause;

  bool done() const { return outcome == Outcome::kDone; }
  static OpResult Done() { return OpResult(); }
  static OpResult Make(Outcome o, int error, const char* step = nullptr,
                       const char* call = nullptr) {
    OpResult r;
    r.outcome = o;
    r.cause.error = error;
    r.cause.step = step;
    r.cause.call = call;
    return r;
  }
};

// The words shown for `cause`: its step, the call that failed, then the
// system's message for its error, and its note and what it kept, each
// after a semicolon ("cannot make a new file beside it: openat: Read-only
// file system").
Text Describe(const Cause& cause);

// The system's own message for error number `error` (strerror, or
// FormatMessage on Windows). Each platform supplies it.
Text SystemMessage(int error);

// The number of the system's last error: errno, or GetLastError on
// Windows. Each platform supplies it.
int LastSystemError();

// Results of the platforms' operations: the system's last error with the
// step that failed, or another program's doing.
inline OpResult Failed(const char* step = nullptr, const char* call = nullptr) {
  return OpResult::Make(Outcome::kFailed, LastSystemError(), step, call);
}
inline OpResult Refused(const char* step, const char* call = nullptr) {
  return OpResult::Make(Outcome::kRefused, LastSystemError(), step, call);
}
inline OpResult Moved() {
  return OpResult::Make(Outcome::kMoved, 0, kReplaced);
}

// What MayWrite is asked for.
enum class WriteCheck {
  kBeforeWrite,    // a write follows, failing by itself where a look errs
  kUnchangedPage,  // no write follows: the page needs no change
};

// Which file a page or the input is, whatever its name: the device and
// inode numbers on POSIX systems, the volume and file index on Windows.
// Not known (all zero) for a stream or a page that is not open.
struct FileId {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool known() const { return volume != 0 || file != 0; }
  bool operator==(const FileId& o) const {
    return volume == o.volume && file == o.file;
  }
};

// One existing page, opened for one update: the file read is the file
// written, found once through the links on its way and held open until
// the object goes. Each operation returns kDone or says what it did
// instead; none raises. See doc/writing.md.
class PageOps {
 public:
  virtual ~PageOps() = default;

  // Opens the page at `path` and learns which file it is, without reading
  // it. Fails for a missing file and for what is no page: a folder, a
  // device, a named pipe, a socket.
  virtual OpResult Open(const Text& path) = 0;
  // Opens again what the page's name holds now, in the folder Open found,
  // after kMoved. A link found there is not followed.
  virtual OpResult Reopen() = 0;
  // Takes the open page's turn among runs of the tool, without waiting:
  // kDone when this run has it, or when the file system takes no locks
  // (then, the first time for that file system in the run, with the note
  // kNoTurns for the user); kRefused while another holds it. Held until
  // the object goes.
  virtual OpResult TakeTurn() = 0;
  // The file Open or Reopen found.
  virtual FileId id() const = 0;

  // Reads the open page into `content`: every byte, except that on Windows
  // each carriage return and line feed pair is read as a line feed. Fails,
  // with `content` untouched, past `limit` bytes.
  virtual OpResult Read(Text& content, size_t limit) = 0;

  // kDone unless another program has the open page open for writing now
  // (it may be saving into it): kRefused while one has. kDone too where
  // the platform cannot tell. Asked only of a page about to be written,
  // before it is.
  virtual OpResult NoOtherWriter() { return OpResult::Done(); }

  // kDone when this process may write the page, kFailed when not.
  virtual OpResult MayWrite(WriteCheck check) = 0;
  // kDone when the page may be replaced by a new file; kRefused when it
  // must be rewritten in place to keep who may use it.
  virtual OpResult CanReplace() = 0;

  // The new file beside the page, without a name where the platform
  // allows it until CloseNewFile; kRefused when the folder takes no new
  // file.
  virtual OpResult CreateNewFile() = 0;
  // Gives the new file the page's owner, group, mode, access list and
  // attributes, as read back from the file (whatever the folder gave it),
  // before a byte is written to it; kRefused when that cannot be done.
  virtual OpResult GiveNewFileRights() = 0;
  // Writes the text.
  virtual OpResult WriteNewFile(const Text& content) = 0;
  // Closes the new file, under a name beside the page; what the file
  // system could not write is reported here. (Windows keeps its handle,
  // which its rename acts on, and has reported at each write.)
  virtual OpResult CloseNewFile() = 0;
  // kDone while the page's name holds the file that was read; kMoved when
  // another program has put another file there.
  virtual OpResult NameHoldsPage() = 0;
  // Whether PutNewFileInPlace makes sure by itself, for an existing page,
  // that the page's name holds the file that was read (kMoved otherwise),
  // so that NameHoldsPage need not be asked before it.
  virtual bool ChecksNameAtPut() const { return false; }
  // Renames the new file over the page; kRefused when the folder or the
  // file forbids it; with ChecksNameAtPut, kMoved when the page's name held
  // another file, or the page was written since the read, which the name
  // then holds still. Then gives it what a write takes from a file and a copy
  // beside the page must never have (set-id bits, file capabilities):
  // kFailed when that fails, the page then holding the new text without
  // them.
  virtual OpResult PutNewFileInPlace() = 0;
  // Removes the new file, if there is one; kFailed when it cannot be
  // removed, and stays.
  virtual OpResult DropNewFile() = 0;

  // Writes `content` over the page where it stands, after making sure its
  // name still holds the file that was read (kMoved otherwise), and keeps
  // what the write would take from the file (set-id bits, capabilities):
  // fails, before writing, where that cannot be done. `old` is the text
  // that was read: when the write fails part-way, it is written back.
  virtual OpResult WriteInPlace(const Text& content, const Text& old) = 0;
};

// The platform's files, as a run sees them. A run owns one; tests make
// their own.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A page object, not yet open.
  virtual std::unique_ptr<PageOps> NewPage() = 0;
  // Reads every byte of the file at `path` into `content`, a pipe or a
  // device to its end; sets `*stream` to whether the file gives its
  // content only once (a pipe, a device), and `*id` to which file it is
  // (not known for a stream). Fails, with `content` untouched, for a
  // folder or past `limit` bytes.
  virtual OpResult ReadFile(const Text& path, Text& content, size_t limit,
                            bool* stream, FileId* id) = 0;
  // Reads standard input to its end, as ReadFile.
  virtual OpResult ReadStandardInput(Text& content, size_t limit) = 0;
  // Makes an empty file at `path` in one exclusive step where no file has
  // that name, with what any new file gets in its folder: kDone when it
  // made one (`*made` says which file), and when a file had the name
  // already (left as it is; `*made` not known).
  virtual OpResult CreateIfMissing(const Text& path, FileId* made) = 0;
  // Removes the file `made` that CreateIfMissing made at `path`, while the
  // name holds it still and it is empty; anything else is left as it is.
  virtual void RemoveMade(const Text& path, const FileId& made) = 0;
  // The path of the file that a run writes for the page `path`: its links
  // resolved as the system resolves them when the page is opened, relative
  // to the current folder where the file lies below it, else from the
  // root. `path` itself where it cannot be resolved, and on a platform
  // that does not resolve it.
  virtual Text WrittenPath(const Text& path) { return path; }
};

// This platform's file system. `seed`, when not 0, fixes the names of new
// files (for tests); otherwise they come from the system's randomness.
// Without `unnamed_new_files` (for tests), new files have names from the
// start, as on a file system that has no unnamed files (Windows always).
std::unique_ptr<FileSystem> RealFileSystem(uint64_t seed = 0,
                                           bool unnamed_new_files = true);

// Makes a write to a closed pipe or past a file-size limit fail, rather
// than end the process. On Windows, also installs the console's handler,
// which ends the run on Ctrl-C with a status of its own. (The clean-up of
// a new file when a signal ends the run is installed with the first new
// file.) Call once, early.
void FailWritesInsteadOfDying();

#endif  // PLEXA_APP_FILE_PAGE_OPS_H_
