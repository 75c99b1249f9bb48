// plexa INPUT TARGET...: fills the include regions of every target with the
// input's blocks and reports one result per target.
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/command_line.h"
#include "app/file/page_ops.h"
#include "app/file/stop.h"
#include "app/process.h"
#include "app/report.h"
#include "app/standard_output.h"

namespace {

const char kUsage[] = "usage: plexa [--check] INPUT TARGET...";

// What `plexa --help` prints, line by line.
const char* const kHelp[] = {
    "usage: plexa [--check] INPUT TARGET...",
    "",
    "Fills every region <!--include_block NAME-->...<!--end_block NAME--> of",
    "each TARGET with the body of the block <!--begin_block NAME-->...",
    "<!--end_block NAME--> of INPUT, and writes the target back in place.",
    "INPUT may be - for standard input.",
    "",
    "  --check    write nothing; report each target that a run would change",
    "             as 'Error out of date', and exit with 1 if any",
    "  -h, --help print this help",
    "  --version  print the version",
    "  --         end the options: a path after it may begin with -",
    "",
    "Prints one line per target: Ok, or the reason it failed. Exits with 0",
    "when every target is Ok, 1 when any failed, and 255 (on Windows too)",
    "when the command line is wrong: no target, or an unknown option.",
#ifdef _WIN32
    "See README.md beside plexa.exe.",
#else
    "See the manual page: man plexa",
#endif
};

// Memory freed after one page serves the next one, rather than going back
// to the system and coming again as fresh pages, whose first touch costs
// more than the merge on some machines.
void KeepFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, int(4 * 1024 * 1024 * sizeof(long)));  // glibc's most
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

// The command line taken apart: arguments that begin with '-' (but '-'
// alone, standard input) are options, wherever they stand, until '--'.
struct Options {
  bool check = false;
  bool help = false;
  bool version = false;
  Text unknown;               // the first option not known, if any
  std::vector<Text> paths;    // the program's name, then INPUT TARGET...
};

Options Parse(const std::vector<Text>& args) {
  Options o;
  bool options = true;
  for (size_t k = 0; k < args.size(); ++k) {
    const Text& a = args[k];
    if (k == 0 || !options || a.size() < 2 || a[0] != '-') {
      o.paths.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (a == "--check") {
      o.check = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (o.unknown.empty()) {
      o.unknown = a;
    }
  }
  return o;
}

int Run(int argc, char** argv) {
  KeepFreedMemory();
  FailWritesInsteadOfDying();
  Options options = Parse(CommandLine(argc, argv));
  if (options.help) {
    for (const char* line : kHelp)
      ReportLine(line);
    return ReportFailed() ? 1 : 0;
  }
  if (options.version) {
    ReportLine("plexa " PLEXA_VERSION);
    return ReportFailed() ? 1 : 0;
  }
  ReportLine("start plexa");
  if (!options.unknown.empty() || options.paths.size() < 3) {
    ReportLine(" error commandline ");
    if (!options.unknown.empty())
      WriteStandardError("plexa: unknown option '" + Shown(options.unknown) + "'" +
                         kLineEnd);
    WriteStandardError(Text(kUsage) + kLineEnd);
    // 255, not -1: Windows would pass -1 on as a negative status, which a
    // batch file's `if errorlevel 1` takes for success.
    return 255;
  }
  std::vector<Text> args = ExpandTargets(options.paths);
  std::unique_ptr<FileSystem> fs = RealFileSystem();
  Input input(*fs, args[1]);
  ReportLine("input=" + Shown(input.path()));
  bool all_ok = true;
  for (size_t k = 2; k < args.size(); ++k) {
    const Text& target = args[k];
    Report(Shown(target));
    int r;
    // Nothing is meant to raise here; should anything still do so, it
    // fails this target only, and the run goes on with the next one.
    try {
      r = ProcessTarget(*fs, input, target,
                        options.check ? kCheck : kUpdate);
    } catch (...) {
      ReportLine(" Error unexpected failure");
      Tell(target, "unexpected failure");
      r = -1;
    }
    ReportLine(r == 0 ? " Ok" : " Error");
    all_ok = all_ok && r == 0;
    // Ctrl-C waited for this target to be whole and told of: no other
    // target is begun.
    if (int stop = StopStatus())
      return stop;
  }
  return all_ok && !ReportFailed() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Every target's failure is caught where it happens; this only keeps a
  // last resort (memory for the command line itself) from ending the
  // process with an exception.
  int status;
  try {
    status = Run(argc, argv);
  } catch (...) {
    ReportLine(" Error unexpected failure");
    status = 1;
  }
  TellReportFailure();
  return status;
}
