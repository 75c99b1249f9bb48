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

const char kUsage[] = "usage: plexa [--check | --diff] INPUT TARGET...";

// What `plexa --help` prints, line by line.
const char* const kHelp[] = {
    "usage: plexa [--check | --diff] INPUT TARGET...",
    "",
    "Fills every region <!--include_block NAME-->...<!--end_block NAME--> of",
    "each TARGET with the body of the block <!--begin_block NAME-->...",
    "<!--end_block NAME--> of INPUT, and writes the target back in place.",
    "INPUT may be - for standard input.",
    "",
    "  --check    write nothing; report each target that a run would change",
    "             as 'Error out of date', and tell each region it would",
    "             change on standard error as PATH:LINE",
    "  --diff     write nothing; print on standard output, and nothing else",
    "             there, the unified diff of every target a run would change,",
    "             for 'git apply' or 'patch -p1' in the folder the paths are",
    "             relative to (failures go to standard error)",
    "  -h, --help print this help",
    "  --version  print the version",
    "  --         end the options: a path after it may begin with -",
    "",
    "Prints one line per target: Ok, or the reason it failed. A run exits",
    "with 0 when every target is Ok, 1 when any failed, and 255 (on Windows",
    "too) when the command line is wrong: no target, or an unknown option.",
    "--check and --diff exit with 0 when every target is in step, 1 when",
    "some are out of step and nothing else is wrong, 2 when some could not",
    "be checked (unreadable, a region without its end or without its",
    "block in INPUT, an include cycle, ...), and 255 as a run does.",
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
  mallopt(M_MMAP_THRESHOLD,
          int(4 * 1024 * 1024 * sizeof(long)));  // glibc's most
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

// The command line taken apart: arguments that begin with '-' (but '-'
// alone, standard input) are options, wherever they stand, until '--'.
struct Options {
  bool check = false;
  bool diff = false;
  bool help = false;
  bool version = false;
  Text unknown;             // the first option not known, if any
  std::vector<Text> paths;  // the program's name, then INPUT TARGET...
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
    } else if (a == "--diff") {
      o.diff = true;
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
    for (const char* line : kHelp) ReportLine(line);
    return ReportFailed() ? 1 : 0;
  }
  if (options.version) {
    ReportLine("plexa " PLEXA_VERSION);
    return ReportFailed() ? 1 : 0;
  }
  // With --diff standard output is the patch, which any other line would
  // spoil: the report is not written, and failures are told on standard
  // error as ever.
  ShowReport(!options.diff);
  ReportLine("start plexa");
  if (!options.unknown.empty() || options.paths.size() < 3) {
    ReportLine(" error commandline ");
    if (!options.unknown.empty())
      WriteStandardError("plexa: unknown option '" + Shown(options.unknown) +
                         "'" + kLineEnd);
    WriteStandardError(Text(kUsage) + kLineEnd);
    // 255, not -1: Windows would pass -1 on as a negative status, which a
    // batch file's `if errorlevel 1` takes for success.
    return 255;
  }
  std::vector<Text> args = ExpandTargets(options.paths);
  std::unique_ptr<FileSystem> fs = RealFileSystem();
  Input input(*fs, args[1]);
  ReportLine("input=" + Shown(input.path()));
  Mode mode = options.diff ? kDiff : options.check ? kCheck : kUpdate;
  bool any_failed = false, any_out_of_step = false;
  for (size_t k = 2; k < args.size(); ++k) {
    const Text& target = args[k];
    Report(Shown(target));
    TargetResult r;
    // Nothing is meant to raise here; should anything still do so, it
    // fails this target only, and the run goes on with the next one.
    try {
      r = ProcessTarget(*fs, input, target, mode);
    } catch (...) {
      ReportLine(" Error unexpected failure");
      Tell(target, "unexpected failure");
      r = TargetResult::kFailed;
    }
    // A page that is only out of step has its one line: it did not fail.
    if (r != TargetResult::kOutOfStep)
      ReportLine(r == TargetResult::kOk ? " Ok" : " Error");
    any_failed = any_failed || r == TargetResult::kFailed;
    any_out_of_step = any_out_of_step || r == TargetResult::kOutOfStep;
    // Ctrl-C waited for this target to be whole and told of: no other
    // target is begun.
    if (int stop = StopStatus())
      return stop;
  }
  if (mode == kUpdate)
    return !any_failed && !ReportFailed() ? 0 : 1;
  // A check whose report or patch was lost did not tell what it found.
  if (any_failed || ReportFailed())
    return 2;
  return any_out_of_step ? 1 : 0;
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
