// Updating one target from the input.
#ifndef PLEXA_APP_PROCESS_H_
#define PLEXA_APP_PROCESS_H_

#include <cstdint>
#include <map>
#include <utility>

#include "app/file/page_ops.h"
#include "blocks/blocks.h"

// The input of a run, read once: its text, or its failure, serves every
// target. When a target turns out to be the input's own file and the run
// writes it, the input is read again for the targets after it, so that
// they are merged with it as it is now. Why the input cannot be read, and
// what is amiss in its markers, is told on standard error once.
//
// A check, which writes nothing, keeps instead the text a run would have
// left in each file it would change, so that it takes the targets in a
// run's sequence: a file named again (by another name, through a link)
// is found as the run would find it, and the input's own file as the
// targets after it would be merged with.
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
  bool read_ = false;    // read already, and current
  int status_ = 0;       // the result
  Text text_;            // the text
  FileId id_;            // which file it is; not known for a stream
  bool told_ = false;    // a failure has been told
  BlockNames names_;     // its blocks
  bool noted_ = false;   // what is amiss in its markers has been told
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

// Reads `input` and the target, merges the input's blocks into the target
// and writes the result over it. Returns kOk, or kFailed after writing the
// reason (" Error read file PATH", " Error write file PATH", " Error include
// cycle NAME", " Error unclosed include NAME", ...) and a line end to
// standard output, and a line saying why to standard error. A target is
// never written after a failure; a region that holds another include
// marker of its name fails it. What else is amiss in the page's markers (an
// include marker without its end marker, a block the input lacks, ...) is
// told on standard error, which in an update changes neither the report
// nor the result. A page that another run of the tool, or another program
// holding its lock, keeps is waited for (told on standard error after a
// second) for at most 5 seconds in all, however often the page is read
// again; then it is left as it is, with " Error write file PATH".
//
// With kCheck and kDiff nothing is written, and each target is taken as a
// run would take it after the targets before it (see Input): kDiff merges
// a file that an earlier target would have changed from the text that
// target would have left, so that the patches printed one after another
// apply one after another, and a file named again that the run would not
// change further prints nothing; kCheck tells each target as it stands on
// disk. Both merge with the input as the run would have left it. A page with an include marker
// without its end marker, which no update brings in step, fails with
// " Error unclosed include NAME", and one with a region whose block the
// input lacks with " Error no block NAME". A page that an update would
// change is kOutOfStep: kCheck ends its line with " Error out of date" and
// tells each region that would change on standard error, at its line;
// kDiff prints the patch of the change on standard output, naming the file
// a run writes (FileSystem::WrittenPath).
TargetResult ProcessTarget(FileSystem& fs, Input& input,
                           const Text& TargetPath, Mode mode = kUpdate);

#endif  // PLEXA_APP_PROCESS_H_
