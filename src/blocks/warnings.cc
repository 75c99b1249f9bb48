// One sweep over the page's markers, in order, so that a page of any size
// and any number of comments is looked at in linear time.
#include "blocks/blocks.h"
#include "blocks/sweep.h"

std::vector<Text> MarkerWarnings(const Text& TargetText) {
  std::vector<Text> warnings;
  // The region open at the sweep's position: its include marker's name,
  // and the first later include marker of the same name. (No comment is
  // both an include marker and an end marker of one name: each name runs
  // to the closer, past the other keyword.)
  bool open = false;
  size_t again = kNone;
  std::string_view name;
  sweep::Markers(
      TargetText.data(), TargetText.size(), 0, TargetText.size(),
      {"include_block", "end_block"},
      [&](size_t opener, size_t, sweep::Kind kind, std::string_view n) {
        if (!open) {
          if (kind == sweep::Kind::kOpening) {
            open = true;
            again = kNone;
            name = n;
          }
          return;
        }
        // Markers of other names belong to the old body, which is replaced.
        if (n != name)
          return;
        if (kind == sweep::Kind::kOpening) {
          if (again == kNone)
            again = opener;
          return;
        }
        // The end of the region: what lies between an include marker of its
        // name and this end goes with the old body.
        if (again < opener)
          warnings.push_back("the region <!--include_block " + Text(name) +
                             "--> holds another <!--include_block " +
                             Text(name) +
                             "--> before its end: the text between them is "
                             "replaced");
        open = false;
      });
  if (open)
    warnings.push_back("<!--include_block " + Text(name) +
                       "--> has no <!--end_block " + Text(name) +
                       "--> after it: the rest of the page is not updated");
  return warnings;
}
