// Updating one target from the input.
#ifndef PLEXA_APP_PROCESS_H_
#define PLEXA_APP_PROCESS_H_

#include "app/file/page_ops.h"
#include "blocks/blocks.h"

// The input of a run, read once: its text, or its failure, serves every
// target. When a target turns out to be the input's own file and the run
// writes it, the input is read again for the targets after it, so that
// they are merged with it as it is now. Why the input cannot be read is
// told on standard error once.
class Input {
 public:
  Input(FileSystem& fs, const Text& path) : fs_(fs), path_(path) {}
  const Text& path() const { return path_; }
  // The input's text for the next target, or null when it cannot be read.
  // Valid until the next call.
  const Text* Read();
  // Says that `page` has been written: when it is the input's file, the
  // next Read reads it again.
  void Written(const PageOps& page);

 private:
  FileSystem& fs_;
  Text path_;
  bool read_ = false;    // read already, and current
  int status_ = 0;       // the result
  Text text_;            // the text
  FileId id_;            // which file it is; not known for a stream
  bool told_ = false;    // a failure has been told
};

// What a run does with each target: update it, or only say whether an
// update would change it (writing nothing at all).
enum Mode { kUpdate, kCheck };

// Reads `input` and the target, merges the input's blocks into the target
// and writes the result over it. Returns 0, or -1 after writing the reason
// (" Error read file PATH", " Error write file PATH", " Error include cycle
// NAME", ...) and a line end to standard output, and a line saying why to
// standard error. A target is never written after a failure. Markers that
// make the merge swallow part of the page are warned of on standard error,
// which changes neither the report nor the result. A page that another
// run of the tool, or another program holding its lock, keeps is waited
// for (told on standard error after a second) for at most 5 seconds in
// all, however often the page is read again; then
// it is left as it is, with " Error write file PATH". With kCheck nothing
// is written: a target that an update would change fails with " Error out
// of date".
int ProcessTarget(FileSystem& fs, Input& input, const Text& TargetPath,
                  Mode mode = kUpdate);

#endif  // PLEXA_APP_PROCESS_H_
