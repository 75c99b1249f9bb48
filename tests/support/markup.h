// Markers as tests write them: a block of an input, a region of a page.
#ifndef PLEXA_TESTS_SUPPORT_MARKUP_H_
#define PLEXA_TESTS_SUPPORT_MARKUP_H_

#include <string>

// '<!--begin_block NAME-->BODY<!--end_block NAME-->'.
inline std::string Block(const std::string& name, const std::string& body) {
  return "<!--begin_block " + name + "-->" + body + "<!--end_block " + name +
         "-->";
}

// '<!--include_block NAME-->BODY<!--end_block NAME-->'.
inline std::string Region(const std::string& name, const std::string& body) {
  return "<!--include_block " + name + "-->" + body + "<!--end_block " + name +
         "-->";
}

#endif  // PLEXA_TESTS_SUPPORT_MARKUP_H_
