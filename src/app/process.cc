#include "app/process.h"

#include <new>

#include "app/file_io.h"
#include "app/report.h"

namespace {

int Fail(const Text& message) {
  ReportLine(message);
  return -1;
}

// The input's text for one target. A file on disk is read again for every
// target, so that a target may be the input itself, or a target seen
// before, and is merged with the input as it is now. A pipe, a device or
// standard input ("-") gives its text only once: that text, or that
// failure, serves every target.
int ReadInput(const Text& InputPath, Text& istr) {
  static bool once = false;
  static int status = -1;
  static Text text;
  if (once) {
    if (status == 0)
      istr = text;
    return status;
  }
  bool stream = InputPath == "-";
  int r = stream ? ReadStandardInput(istr)
                 : ReadWholeFile(InputPath, istr, kMaxTextSize, &stream);
  if (stream) {
    once = true;
    status = r;
    if (r == 0)
      text = istr;
  }
  return r;
}

// How often a page that another program replaced while this run worked on
// it is read and merged again before the run gives up on it.
const int kTries = 5;

}  // namespace

int ProcessTarget(const Text& InputPath, const Text& TargetPath) {
  Text istr;
  if (ReadInput(InputPath, istr) != 0)
    return Fail(" Error read file " + Shown(InputPath));
  // The page stays open, and other runs of the tool off it, until its
  // update is over.
  Page page;
  Text ostr;
  if (page.Open(TargetPath) != 0 || ReadWholeFile(page, ostr) != 0)
    return Fail(" Error read file " + Shown(TargetPath));
  for (int attempt = 1;; ++attempt) {
    MergeError error;
    Text of;
    try {
      of = MergeBlocks(istr, ostr, &error);
    } catch (const std::bad_alloc&) {
      return Fail(" Error out of memory for " + Shown(TargetPath));
    }
    if (error.kind == MergeError::kCycle)
      return Fail(" Error include cycle " + Shown(error.name));
    if (error.kind == MergeError::kTooLarge)
      return Fail(" Error merged text too large for " + Shown(TargetPath));
    // A page that needs no change keeps its file as it is: its time, its
    // links and everything watching it stay undisturbed. Whether it could
    // have been written is still reported, so that the report does not
    // depend on the page's content.
    if (of == ostr) {
      if (!page.MayWrite())
        return Fail(" Error write file " + Shown(TargetPath));
      return 0;
    }
    if (WriteWholeFile(page, of) == 0)
      return 0;
    // Another run of the tool put a new file under the page's name just
    // before this one took the page: that file is the page now.
    if (!page.Moved() || attempt == kTries || page.Reopen() != 0 ||
        ReadWholeFile(page, ostr) != 0)
      return Fail(" Error write file " + Shown(TargetPath));
  }
}
