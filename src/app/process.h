// Updating one target from the input.
#ifndef PLEXA_APP_PROCESS_H_
#define PLEXA_APP_PROCESS_H_

#include "app/file/page_ops.h"
#include "blocks/blocks.h"

// The input of a run. A file on disk is read again for every target, so
// that a target may be the input itself, or a target seen before, and is
// merged with the input as it is now. A pipe, a device or standard input
// ("-") gives its text only once: that text, or that failure, serves every
// target. Why the input cannot be read is told on standard error once.
class Input {
 public:
  Input(FileSystem& fs, const Text& path) : fs_(fs), path_(path) {}
  const Text& path() const { return path_; }
  // The input's text for the next target. Returns 0 or -1.
  int Read(Text& istr);

 private:
  FileSystem& fs_;
  Text path_;
  bool once_ = false;    // a stream, read already
  int status_ = 0;       // its result
  Text text_;            // its text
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
// which changes neither the report nor the result. With kCheck nothing is
// written: a target that an update would change fails with " Error out of
// date".
int ProcessTarget(FileSystem& fs, Input& input, const Text& TargetPath,
                  Mode mode = kUpdate);

#endif  // PLEXA_APP_PROCESS_H_
