#include "blocks/blocks.h"

std::vector<Text> MarkerWarnings(const Text& TargetText) {
  std::vector<Text> warnings;
  Position from = 0;
  for (;;) {
    Position i = FindIncludeBlock(TargetText, "", from);
    if (i == kNone)
      break;
    Text name = IncludeBlockName(TargetText, i);
    Text marker = "<!--include_block " + name + "-->";
    Position e = FindEndBlock(TargetText, name, i + 3);
    if (e == kNone) {
      warnings.push_back(marker + " has no <!--end_block " + name +
                         "--> after it: the rest of the page is not updated");
      break;
    }
    Position j = FindIncludeBlock(TargetText, name, i + 3);
    if (j != kNone && j < e)
      warnings.push_back("the region " + marker + " holds another " + marker +
                         " before its end: the text between them is "
                         "replaced");
    // The region's body is replaced; the next region starts after its end.
    from = e + 3;
  }
  return warnings;
}
