#include "app/process.h"

#include <memory>
#include <new>

#include "app/file/stop.h"
#include "app/file/write_policy.h"
#include "app/notes.h"
#include "app/report.h"
#include "app/unified_diff.h"
#include "blocks/changes.h"

namespace {

// Ends the target's report line with `message` and tells why on standard
// error.
TargetResult Fail(const Text& message, const Text& path, const Text& why) {
  ReportLine(message);
  Tell(path, why);
  return TargetResult::kFailed;
}

TargetResult Fail(const Text& message, const Text& path, const OpResult& r) {
  return Fail(message, path, Describe(r.cause));
}

// How often a page that another program replaced while this run worked on
// it is read and merged again: one saved over that often is being edited.
const int kRereads = 5;

// The patch as standard output takes it: on Windows, where a page's line
// ends are read as line feeds and written as carriage return and line
// feed, with its lines ended so, as the page's are on disk.
Text OnDisk(const Text& patch) {
#ifdef _WIN32
  Text out;
  out.reserve(patch.size() + patch.size() / 16);
  for (char ch : patch) {
    if (ch == '\n')
      out += '\r';
    out += ch;
  }
  return out;
#else
  return patch;
#endif
}

// Tells, or prints as a patch, how an update would change `page` into
// `merged`, which the merge made keeping `kept` of it.
TargetResult OutOfStep(FileSystem& fs, Mode mode, const Input& input,
                       const Text& path, const Text& page, const Text& merged,
                       const std::vector<KeptRun>& kept) {
  std::vector<Change> changes = Changes(page, merged, kept);
  if (mode == kDiff) {
    // Named as the file the run writes, not a link to it: git apply and
    // patch both refuse to write through a link.
    WriteOutput(
        OnDisk(UnifiedDiff(fs.WrittenPath(path), page, merged, changes)));
  } else {
    ReportLine(" Error out of date");
    TellStale(path, page, StaleRegions(page, changes), input.path());
  }
  return TargetResult::kOutOfStep;
}

// Records in `input` what a run would leave in the file `id`, which a
// check merged from `page` into `merged`. With `left`, what an earlier
// target would have left there while the check read the file as it stands,
// the run merges that instead. Nothing when the run would not change it,
// or would fail to.
void LeaveAsRun(Input& input, const FileId& id, const Text& in,
                const Text* left, const Text& page, const Text& merged) {
  if (!left) {
    if (merged != page)
      input.WouldLeave(id, merged);
    return;
  }
  MergeError error;
  Text run;
  try {
    run = MergeBlocks(in, *left, &error);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (error.kind == MergeError::kNoError && run != *left)
    input.WouldLeave(id, run);
}

}  // namespace

const Text* Input::Read() {
  // The input's own file as a target would have changed it: the targets
  // after it are merged with what it would hold, as they would be in a run,
  // which reads it again. What is amiss in its markers was told once.
  if (left_input_) {
    left_input_ = false;
    text_ = left_[{id_.volume, id_.file}];
    InputNotes(text_, &names_);
  }
  if (!read_) {
    read_ = true;
    id_ = FileId();
    OpResult r = path_ == "-"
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

const Text* Input::Left(const FileId& id) const {
  auto it = left_.find({id.volume, id.file});
  return id.known() && it != left_.end() ? &it->second : nullptr;
}

void Input::WouldLeave(const FileId& id, const Text& text) {
  if (!id.known())
    return;
  left_[{id.volume, id.file}] = text;
  if (id_.known() && id == id_ && read_ && status_ == 0)
    left_input_ = true;
}

TargetResult ProcessTarget(FileSystem& fs, Input& input, const Text& TargetPath,
                           Mode mode) {
  const Text* in = input.Read();
  if (!in) {
    ReportLine(" Error read file " + Shown(input.path()));
    return TargetResult::kFailed;
  }
  // The report's words for a failure, made only when one comes.
  auto read_error = [&] { return " Error read file " + Shown(TargetPath); };
  auto write_error = [&] { return " Error write file " + Shown(TargetPath); };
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
    return r.outcome == Outcome::kHeld && mode == kUpdate ? write_error()
                                                          : read_error();
  };
  Text ostr;
  OpResult r = OpenPage(*page, TargetPath, waiting, wait);
  if (!r.done())
    return Fail(open_error(r), TargetPath, r);
  // What the user must know of a page opened in its turn (that its file
  // system keeps no turns).
  if (r.cause.note)
    Tell(TargetPath, r.cause.note);
  r = page->Read(ostr, kMaxTextSize);
  if (!r.done())
    return Fail(read_error(), TargetPath, r);
  // A file that an earlier target would have changed: --diff goes on from
  // the text that target would have left, as a run would, so that the
  // patches apply one after another; --check tells the page as it stands.
  const Text* left = mode == kUpdate ? nullptr : input.Left(page->id());
  if (left && mode == kDiff)
    ostr = *left;
  std::vector<MarkerNote> notes = PageNotes(ostr, &input.names());
  TellNotes(TargetPath, ostr, notes, input.path(), mode == kUpdate);
  for (int attempt = 1;; ++attempt) {
    MergeError error;
    Text of;
    std::vector<KeptRun> kept;
    // A page that needs no change gets no merged text built at all.
    bool unchanged = false;
    try {
      // A check keeps the merged text whole: what a run would leave in the
      // file is remembered for the targets after it.
      of = MergeBlocks(*in, ostr, &error, kMaxTextSize,
                       mode == kUpdate ? nullptr : &kept,
                       mode == kUpdate ? &unchanged : nullptr);
      if (mode != kUpdate)
        unchanged = of == ostr;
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
      return TargetResult::kFailed;
    }
    if (error.kind == MergeError::kEndLost ||
        error.kind == MergeError::kTextChanged) {
      ReportLine((error.kind == MergeError::kEndLost
                      ? " Error unclosed include "
                      : " Error page text would change at include ") +
                 Shown(error.name));
      TellUnsound(TargetPath, ostr, error);
      return TargetResult::kFailed;
    }
    // What a run would leave in the file, for the targets after it: it
    // writes the merge whatever the notes below make a check say.
    if (mode != kUpdate)
      LeaveAsRun(input, page->id(), *in, mode == kCheck ? left : nullptr, ostr,
                 of);
    // An include marker without its end marker stops every update there,
    // and a region whose block the input lacks is never filled: a check
    // cannot call such a page in step. The warning of the missing block,
    // told above, says why.
    if (mode != kUpdate) {
      for (const MarkerNote& note : notes)
        if (note.kind == MarkerNote::kUnended) {
          ReportLine(" Error unclosed include " + Shown(note.name));
          TellUnclosed(TargetPath, ostr, note.name, note.at, false);
          return TargetResult::kFailed;
        }
      for (const MarkerNote& note : notes)
        if (note.kind == MarkerNote::kMissing) {
          ReportLine(" Error no block " + Shown(note.name));
          return TargetResult::kFailed;
        }
      // Nor a page that a run would bring such a region: a block's body
      // that includes a block the input lacks; a check after the run
      // would find it there.
      if (!unchanged)
        for (const MarkerNote& note : PageNotes(of, &input.names()))
          if (note.kind == MarkerNote::kMissing) {
            ReportLine(" Error no block " + Shown(note.name));
            Tell(TargetPath, "an update would bring in a region of block " +
                                 NameQuote(note.name) + ", which " +
                                 input.path() + " lacks");
            return TargetResult::kFailed;
          }
    }
    // A page that needs no change keeps its file as it is: its time, its
    // links and everything watching it stay undisturbed. Whether it could
    // have been written is still reported, so that the report does not
    // depend on the page's content.
    if (mode != kUpdate)
      return unchanged ? TargetResult::kOk
                       : OutOfStep(fs, mode, input, TargetPath, ostr, of, kept);
    if (unchanged) {
      r = CheckWritable(*page);
      return r.done() ? TargetResult::kOk : Fail(write_error(), TargetPath, r);
    }
    // A program still saving into the page is waited for, and the page
    // read again once it is done.
    r = AwaitNoWriter(*page, waiting, wait);
    if (r.done())
      r = WritePage(*page, ostr, of);
    input.Written(*page);
    // What the update left beside the page is told whatever came of it; a
    // failure tells it in its own line.
    if (r.outcome != Outcome::kFailed && !r.cause.kept.empty()) {
      Tell(TargetPath, r.cause.kept);
      r.cause.kept.clear();
    }
    if (r.done())
      return TargetResult::kOk;
    // Another run of the tool put a new file under the page's name just
    // before this one took the page: that file is the page now; it is not
    // begun again once the user asked the run to stop.
    if (r.outcome != Outcome::kMoved || attempt == kRereads || StopStatus())
      return Fail(write_error(), TargetPath, r);
    r = ReopenPage(*page, waiting, wait);
    if (r.done())
      r = page->Read(ostr, kMaxTextSize);
    if (!r.done())
      return Fail(write_error(), TargetPath, r);
  }
}
