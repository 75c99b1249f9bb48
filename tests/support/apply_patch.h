// A strict reader of the unified diffs --diff prints, for tests: it applies
// one page's hunks at exactly the lines they name, and refuses a patch
// whose context or removed lines differ from the text by a single byte.
#ifndef PLEXA_TESTS_SUPPORT_APPLY_PATCH_H_
#define PLEXA_TESTS_SUPPORT_APPLY_PATCH_H_

#include <cstdio>
#include <string>
#include <vector>

typedef std::string Text;

// The lines of `text`, each with its line feed (the last may have none).
inline std::vector<Text> SplitLines(const Text& text) {
  std::vector<Text> lines;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    size_t end = nl == Text::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// `old` with the patch applied, or "" with `*error` set to what is wrong.
inline Text ApplyPatch(const Text& old, const Text& patch, Text* error) {
  error->clear();
  if (patch.empty())
    return old;
  std::vector<Text> in = SplitLines(old), p = SplitLines(patch);
  auto fail = [&](const Text& why) {
    *error = why;
    return Text();
  };
  if (p.size() < 2 || p[0].compare(0, 4, "--- ") != 0 ||
      p[1].compare(0, 4, "+++ ") != 0)
    return fail("no --- and +++ lines");
  Text out;
  size_t used = 0;  // lines of `in` taken
  for (size_t k = 2; k < p.size();) {
    unsigned long a, b = 1, c, d = 1;
    if (std::sscanf(p[k].c_str(), "@@ -%lu,%lu +%lu,%lu @@", &a, &b, &c, &d) !=
            4 &&
        std::sscanf(p[k].c_str(), "@@ -%lu +%lu,%lu @@", &a, &c, &d) != 3 &&
        std::sscanf(p[k].c_str(), "@@ -%lu,%lu +%lu @@", &a, &b, &c) != 3 &&
        std::sscanf(p[k].c_str(), "@@ -%lu +%lu @@", &a, &c) != 2)
      return fail("no hunk header: " + p[k]);
    size_t start = b == 0 ? a : a - 1;
    if (start < used || start > in.size())
      return fail("hunk out of order: " + p[k]);
    for (; used < start; ++used) out += in[used];
    size_t out_lines = SplitLines(out).size();
    if ((d == 0 ? c : c - 1) != out_lines)
      return fail("new start is wrong: " + p[k]);
    size_t removed = 0, added = 0;
    for (++k; k < p.size() && p[k][0] != '@'; ++k) {
      Text line = p[k].substr(1);
      if (k + 1 < p.size() && p[k + 1] == "\\ No newline at end of file\n") {
        if (line.empty() || line.back() != '\n')
          return fail("no line feed to take off");
        line.pop_back();
      }
      char mark = p[k][0];
      if (mark == '\\')
        continue;
      if (mark == ' ' || mark == '-') {
        if (used >= in.size() || in[used] != line)
          return fail("line " + std::to_string(used + 1) + " differs");
        ++used;
        ++removed;
      }
      if (mark == ' ' || mark == '+') {
        out += line;
        ++added;
      }
      if (mark != ' ' && mark != '-' && mark != '+')
        return fail("a line with no mark");
    }
    if (removed != b || added != d)
      return fail("the counts of a hunk are wrong");
  }
  for (; used < in.size(); ++used) out += in[used];
  error->clear();
  return out;
}

#endif  // PLEXA_TESTS_SUPPORT_APPLY_PATCH_H_
