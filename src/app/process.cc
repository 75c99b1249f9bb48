#include "app/process.h"

#include <memory>
#include <new>

#include "app/file/stop.h"
#include "app/file/write_policy.h"
#include "app/notes.h"
#include "app/report.h"

namespace {

// Ends the target's report line with `message` and tells why on standard
// error.
int Fail(const Text& message, const Text& path, const Text& why) {
  ReportLine(message);
  Tell(path, why);
  return -1;
}

int Fail(const Text& message, const Text& path, const OpResult& r) {
  return Fail(message, path, Describe(r.cause));
}

// How often a page that another program replaced while this run worked on
// it is read and merged again before the run gives up on it.
const int kTries = 5;

}  // namespace

const Text* Input::Read() {
  if (!read_) {
    read_ = true;
    id_ = FileId();
    OpResult r =
        path_ == "-"
            ? fs_.ReadStandardInput(text_, kMaxTextSize)
            : fs_.ReadFile(path_, text_, kMaxTextSize, nullptr, &id_);
    status_ = r.done() ? 0 : -1;
    if (r.done()) {
      std::vector<MarkerNote> notes = InputNotes(text_, &names_);
      if (!noted_)
        TellNotes(path_, text_, notes, path_);
      noted_ = true;
    }
    if (!r.done() && !told_) {
      Tell(path_, Describe(r.cause));
      told_ = true;
    }
  }
  return status_ == 0 ? &text_ : nullptr;
}

void Input::Written(const PageOps& page) {
  if (id_.known() && page.id() == id_)
    read_ = false;
}

int ProcessTarget(FileSystem& fs, Input& input, const Text& TargetPath,
                  Mode mode) {
  const Text* in = input.Read();
  if (!in) {
    ReportLine(" Error read file " + Shown(input.path()));
    return -1;
  }
  const Text read_error = " Error read file " + Shown(TargetPath);
  const Text write_error = " Error write file " + Shown(TargetPath);
  // The page stays open, and other runs of the tool off it, until its
  // update is over.
  std::unique_ptr<PageOps> page = fs.NewPage();
  auto waiting = [&] {
    Tell(TargetPath, "waiting for another program that holds it");
  };
  // One wait for the page's turn, however often it is opened again.
  TurnWait wait;
  // A page whose turn never came is not written; that is a write's failure
  // (with --check, which writes nothing, a read's).
  auto open_error = [&](const OpResult& r) {
    return r.outcome == Outcome::kHeld && mode == kUpdate ? write_error
                                                          : read_error;
  };
  Text ostr;
  OpResult r = OpenPage(*page, TargetPath, false, waiting, wait);
  if (!r.done())
    return Fail(open_error(r), TargetPath, r);
  r = page->Read(ostr, kMaxTextSize);
  if (!r.done())
    return Fail(read_error, TargetPath, r);
  std::vector<MarkerNote> notes = PageNotes(ostr, &input.names());
  TellNotes(TargetPath, ostr, notes, input.path(), mode == kUpdate);
  for (int attempt = 1;; ++attempt) {
    MergeError error;
    Text of;
    try {
      of = MergeBlocks(*in, ostr, &error);
    } catch (const std::bad_alloc&) {
      return Fail(" Error out of memory for " + Shown(TargetPath), TargetPath,
                  "out of memory");
    }
    if (error.kind == MergeError::kCycle)
      return Fail(" Error include cycle " + Shown(error.name), TargetPath,
                  "the block " + error.name + " includes itself");
    if (error.kind == MergeError::kTooLarge)
      return Fail(" Error merged text too large for " + Shown(TargetPath),
                  TargetPath, "the merged text would be too large");
    if (error.kind == MergeError::kUnclosedInclude) {
      ReportLine(" Error unclosed include " + Shown(error.name));
      TellUnclosed(TargetPath, ostr, error.name, error.at, true);
      return -1;
    }
    // An include marker without its end marker stops every update there:
    // a check cannot call such a page in step.
    if (mode == kCheck)
      for (const MarkerNote& note : notes)
        if (note.kind == MarkerNote::kUnended) {
          ReportLine(" Error unclosed include " + Shown(note.name));
          TellUnclosed(TargetPath, ostr, note.name, note.at, false);
          return -1;
        }
    // A page that needs no change keeps its file as it is: its time, its
    // links and everything watching it stay undisturbed. Whether it could
    // have been written is still reported, so that the report does not
    // depend on the page's content.
    if (mode == kCheck)
      return of == ostr ? 0
                        : Fail(" Error out of date", TargetPath,
                               "out of date: a run would change it");
    if (of == ostr) {
      r = CheckWritable(*page);
      return r.done() ? 0 : Fail(write_error, TargetPath, r);
    }
    r = WritePage(*page, ostr, of);
    input.Written(*page);
    // What the update left beside the page is told whatever came of it; a
    // failure tells it in its own line.
    if (r.outcome != Outcome::kFailed && !r.cause.kept.empty()) {
      Tell(TargetPath, r.cause.kept);
      r.cause.kept.clear();
    }
    if (r.done())
      return 0;
    // Another run of the tool put a new file under the page's name just
    // before this one took the page: that file is the page now; it is not
    // begun again once the user asked the run to stop.
    if (r.outcome != Outcome::kMoved || attempt == kTries || StopStatus())
      return Fail(write_error, TargetPath, r);
    r = ReopenPage(*page, waiting, wait);
    if (r.done())
      r = page->Read(ostr, kMaxTextSize);
    if (!r.done())
      return Fail(write_error, TargetPath, r);
  }
}
