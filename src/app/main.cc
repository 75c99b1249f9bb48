// plexa INPUT TARGET...: fills the include regions of every target with the
// input's blocks and reports one result per target.
#include "app/file_io.h"
#include "app/process.h"
#include "app/report.h"

namespace {

int Run(int argc, char** argv) {
  RemoveTemporaryFileOnInterrupt();
  ReportLine("start plexa");
  if (argc < 3) {
    ReportLine(" error commandline ");
    return -1;
  }
  std::vector<Text> args = CommandLine(argc, argv);
  const Text& input = args[1];
  ReportLine("input=" + input);
  for (size_t k = 2; k < args.size(); ++k) {
    const Text& target = args[k];
    Report(target);
    int r;
    // Nothing is meant to raise here; should anything still do so, it
    // fails this target only, and the run goes on with the next one.
    try {
      r = ProcessTarget(input, target);
    } catch (...) {
      ReportLine(" Error unexpected failure");
      r = -1;
    }
    ReportLine(r == 0 ? " Ok" : " Error");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Every target's failure is caught where it happens; this only keeps a
  // last resort (memory for the command line itself) from ending the
  // process with an exception.
  try {
    return Run(argc, argv);
  } catch (...) {
    ReportLine(" Error unexpected failure");
    return 0;
  }
}
