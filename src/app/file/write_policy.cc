#include "app/file/write_policy.h"

namespace {

// The steps of a replacement, after the new file has been made. The first
// that does not succeed ends it; the new file is then removed.
OpResult FinishReplacement(PageOps& page, const Text& content) {
  bool existing = page.kind() == PageOps::kFile;
  OpResult r = page.WriteNewFile(content);
  // The rights after the text: writing a file drops some of them (set-id
  // bits, capabilities).
  if (r.done() && existing)
    r = page.GiveNewFileRights();
  if (r.done())
    r = page.CloseNewFile();
  // Another program's edit saved since the read must not be lost.
  if (r.done() && existing)
    r = page.NameHoldsPage();
  if (r.done())
    r = page.PutNewFileInPlace();
  if (!r.done())
    page.DropNewFile();
  return r;
}

}  // namespace

OpResult WritePage(PageOps& page, const Text& content) {
  PageOps::Kind kind = page.kind();
  if (kind != PageOps::kAbsent) {
    // What may not be written in place may not be replaced either, even
    // where the folder would allow the rename.
    OpResult may = page.MayWrite(true);
    if (!may.done())
      return may;
  }
  if (kind == PageOps::kDevice)
    return page.WriteInPlace(content);
  if (kind == PageOps::kFile) {
    OpResult can = page.CanReplace();
    if (can.outcome == Outcome::kRefused)
      return page.WriteInPlace(content);
    if (!can.done())
      return can;
  }
  OpResult r = page.CreateNewFile();
  if (r.done())
    r = FinishReplacement(page, content);
  // A refusal (no new file in this folder, rights that cannot be given, a
  // rename the folder forbids) leaves an existing page to be rewritten in
  // place; a page still to be created has no place to be written in.
  if (r.outcome == Outcome::kRefused) {
    if (kind == PageOps::kFile)
      return page.WriteInPlace(content);
    r.outcome = Outcome::kFailed;
  }
  return r;
}

OpResult CheckWritable(PageOps& page) {
  if (page.kind() == PageOps::kAbsent)
    return OpResult::Done();
  return page.MayWrite(false);
}
