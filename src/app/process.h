// Updating one target from the input.
#ifndef PLEXA_APP_PROCESS_H_
#define PLEXA_APP_PROCESS_H_

#include <cstdint>
#include <map>
#include <utility>

#include "app/file/page_ops.h"
#include "blocks/blocks.h"

// The input of a run, read once for every target, and again after a run
// writes the input's own file as a target. A check keeps instead the text a
// run would have left in each file it would change, so that it takes the
// targets as a run would. Its failures and marker notes are told once.
class Input {
 public:
  Input(FileSystem& fs, const Text& path) : fs_(fs), path_(path) {}
  const Text& path() const { return path_; }
  // The input's text for the next target, or null when it cannot be read.
  // Valid until the next call.
  const Text* Read();
  // The names of its blocks, as of the last Read that gave its text.
  const BlockNames& names() const { return names_; }
  // Says that `page` has been written: when it is the input's file, the
  // next Read reads it again.
  void Written(const PageOps& page);
  // In a check: the text a run would have left in the file `id` by now, or
  // null when it would not have changed it (or `id` is not known).
  const Text* Left(const FileId& id) const;
  // In a check: says that a run would leave `text` in the file `id`; when
  // that is the input's file, the next Read gives that text.
  void WouldLeave(const FileId& id, const Text& text);

 private:
  FileSystem& fs_;
  Text path_;
  bool read_ = false;   // read already, and current
  int status_ = 0;      // the result
  Text text_;           // the text
  FileId id_;           // which file it is; not known for a stream
  bool told_ = false;   // a failure has been told
  BlockNames names_;    // its blocks
  bool noted_ = false;  // what is amiss in its markers has been told
  // In a check, per file (volume, file): the text a run would have left.
  std::map<std::pair<uint64_t, uint64_t>, Text> left_;
  bool left_input_ = false;  // the next Read takes the input's from left_
};

// What a run does with each target: update it; or, writing nothing at all,
// say whether an update would change it (kCheck), or print the patch of
// that change on standard output (kDiff).
enum Mode { kUpdate, kCheck, kDiff };

// What became of one target. Every failure, whatever its reason, is
// kFailed, so that a check tells a page it could not check apart from one
// that is only out of step.
// As a number (int(result)): 0, 1 and -1.
enum class TargetResult {
  kOk = 0,         // updated, or in step already
  kOutOfStep = 1,  // kCheck or kDiff: an update would change it, and
                   // nothing else is amiss
  kFailed = -1,    // it could not be updated or checked; the reason is told
};

// Updates the target at `TargetPath` from `input` (kUpdate), or tells
// whether an update would change it (kCheck) or prints the patch of that
// change (kDiff), writing nothing. Writes the report's words for the target
// (" Error read file PATH", " Error out of date", ...) but not its closing
// " Ok" or " Error", and tells on standard error why it failed and what is
// amiss in its markers. A page another run holds is waited for, within the
// bound of TurnWait. kCheck and kDiff merge with the input as a run would
// have left it (see Input); kDiff also merges a file from the text an
// earlier target would have left in it, so that its patches apply one after
// another, and names the file a run writes (FileSystem::WrittenPath). What
// a run promises about the page's file: see doc/writing.md.
TargetResult ProcessTarget(FileSystem& fs, Input& input, const Text& TargetPath,
                           Mode mode = kUpdate);

#endif  // PLEXA_APP_PROCESS_H_
