#include "app/process.h"

#include <new>

#include "app/file_io.h"
#include "app/report.h"

namespace {

int Fail(const Text& message) {
  ReportLine(message);
  return -1;
}

}  // namespace

int ProcessTarget(const Text& InputPath, const Text& TargetPath) {
  // The input is read again for every target, so a target may name the
  // input itself, or a target seen before, and sees the file as it is now.
  Text istr;
  if (ReadWholeFile(InputPath, istr) != 0)
    return Fail(" Error read file " + InputPath);
  Text ostr;
  if (ReadWholeFile(TargetPath, ostr) != 0)
    return Fail(" Error read file " + TargetPath);
  MergeError error;
  Text of;
  try {
    of = MergeBlocks(istr, ostr, &error);
  } catch (const std::bad_alloc&) {
    return Fail(" Error merged text too large for " + TargetPath);
  }
  if (error.kind == MergeError::kCycle)
    return Fail(" Error include cycle " + error.name);
  if (error.kind == MergeError::kTooLarge)
    return Fail(" Error merged text too large for " + TargetPath);
  if (WriteWholeFile(TargetPath, of) != 0)
    return Fail(" Error write file " + TargetPath);
  return 0;
}
