// The changes a merge made come as byte ranges with identical text between
// them. Each is widened to whole lines on both sides: back to the start of
// its line (the bytes before it are the same in both texts, so the line
// starts as far back in each), forward to a line feed that ends a line in
// both (again in the shared text after it), taking in the next change when
// that comes first. Lines between such blocks are the same in both texts,
// which gives the context and the line numbers by counting alone, in one
// pass; nothing is compared line against line.
//
// Lines here end at line feeds alone, unlike the lines of the tool's
// messages (LineEnds in notes.cc, which ends one at a lone carriage return
// too): git apply and patch split a patch and the file it applies to at
// line feeds, so a hunk's lines and its "@@ -l,n +l,n @@" numbers must be
// counted that way, or the patch would not apply.
#include "app/unified_diff.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// target[old_at, old_end) became result[new_at, new_end), whole lines.
struct Block {
  size_t old_at, old_end, new_at, new_end;
};

// The changes widened to whole lines, in order, none overlapping.
std::vector<Block> LineBlocks(const Text& o, const Text& n,
                              const std::vector<Change>& changes) {
  std::vector<Block> blocks;
  for (size_t k = 0; k < changes.size();) {
    const Change& c = changes[k];
    // The previous block ends at a line start, so this stops there at most.
    size_t back = 0;
    while (c.old_at - back > 0 && o[c.old_at - back - 1] != '\n') ++back;
    Block b = {c.old_at - back, c.old_end, c.new_at - back, c.new_end};
    for (;;) {
      bool old_whole = b.old_end == b.old_at || o[b.old_end - 1] == '\n';
      bool new_whole = b.new_end == b.new_at || n[b.new_end - 1] == '\n';
      if ((old_whole && new_whole) ||
          (b.old_end == o.size() && b.new_end == n.size()))
        break;
      // Forward through the shared text to its first line feed.
      size_t limit = k + 1 < changes.size() ? changes[k + 1].old_at : o.size();
      const void* nl =
          std::memchr(o.data() + b.old_end, '\n', limit - b.old_end);
      if (nl) {
        size_t step =
            size_t(static_cast<const char*>(nl) - o.data()) + 1 - b.old_end;
        b.old_end += step;
        b.new_end += step;
        break;
      }
      if (k + 1 == changes.size()) {
        b.new_end += o.size() - b.old_end;
        b.old_end = o.size();
        break;
      }
      ++k;  // the next change begins on this line: one block
      b.old_end = changes[k].old_end;
      b.new_end = changes[k].new_end;
    }
    blocks.push_back(b);
    ++k;
  }
  return blocks;
}

// Lines in t[at, end): its line feeds, and one for a last line without.
size_t LineCount(const Text& t, size_t at, size_t end) {
  size_t count = size_t(std::count(t.begin() + at, t.begin() + end, '\n'));
  return count + (end > at && t[end - 1] != '\n' ? 1 : 0);
}

// The line start `lines` lines back from the line start `at`, not before
// the line start `floor`.
size_t LinesBack(const Text& t, size_t at, size_t floor, size_t lines) {
  for (; lines > 0 && at > floor; --lines) {
    --at;
    while (at > floor && t[at - 1] != '\n') --at;
  }
  return at;
}

// The line start `lines` lines on from the line start `at`, not past
// `ceiling`.
size_t LinesOn(const Text& t, size_t at, size_t ceiling, size_t lines) {
  for (; lines > 0 && at < ceiling; --lines) {
    const void* nl = std::memchr(t.data() + at, '\n', ceiling - at);
    at = nl ? size_t(static_cast<const char*>(nl) - t.data()) + 1 : ceiling;
  }
  return at;
}

// Each line of t[at, end), after `mark`.
void PutLines(Text& out, char mark, const Text& t, size_t at, size_t end) {
  while (at < end) {
    const void* nl = std::memchr(t.data() + at, '\n', end - at);
    size_t line_end =
        nl ? size_t(static_cast<const char*>(nl) - t.data()) + 1 : end;
    out += mark;
    out.append(t, at, line_end - at);
    if (t[line_end - 1] != '\n')
      out += "\n\\ No newline at end of file\n";
    at = line_end;
  }
}

// "l,n" of a hunk's side: the line it starts at and how many it spans;
// "l" alone for one line, and the line before it for none.
Text Range(size_t line, size_t count) {
  if (count == 1)
    return std::to_string(line);
  return std::to_string(count == 0 ? line - 1 : line) + "," +
         std::to_string(count);
}

// Counts lines up to line starts further and further into a text.
class LineCounter {
 public:
  explicit LineCounter(const Text& t) : t_(t) {}
  // The line number of the line start `at`, at or after the last asked.
  size_t LineAt(size_t at) {
    line_ += size_t(std::count(t_.begin() + at_, t_.begin() + at, '\n'));
    at_ = at;
    return line_;
  }

 private:
  const Text& t_;
  size_t at_ = 0;
  size_t line_ = 1;
};

// What parts a path: a slash, and on Windows a backslash too.
bool Separator(char ch) {
#ifdef _WIN32
  return ch == '/' || ch == '\\';
#else
  return ch == '/';
#endif
}

bool Plain(unsigned char ch) {
  return ch > ' ' && ch < 127 && ch != '"' && ch != '\\';
}

}  // namespace

Text DiffName(const Text& side, const Text& path) {
  Text name;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.size();
    for (size_t k = at; k < path.size(); ++k)
      if (Separator(path[k])) {
        end = k;
        break;
      }
    Text part = path.substr(at, end - at);
    if (!part.empty() && part != ".")
      name += (name.empty() ? "" : "/") + part;
    at = end + 1;
  }
  name = side + name;
  if (std::all_of(name.begin(), name.end(), [](char ch) {
        return Plain(static_cast<unsigned char>(ch));
      }))
    return name;
  static const char kEscapes[] = "\a\b\t\n\v\f\r";
  static const char kLetters[] = "abtnvfr";
  Text quoted = "\"";
  for (char ch : name) {
    unsigned char byte = static_cast<unsigned char>(ch);
    const char* e = byte != 0 ? std::strchr(kEscapes, ch) : nullptr;
    if (ch == '"' || ch == '\\') {
      quoted += '\\';
      quoted += ch;
    } else if (e) {
      quoted += '\\';
      quoted += kLetters[e - kEscapes];
    } else if (byte < ' ' || byte >= 127) {
      quoted += '\\';
      quoted += char('0' + (byte >> 6));
      quoted += char('0' + ((byte >> 3) & 7));
      quoted += char('0' + (byte & 7));
    } else {
      quoted += ch;
    }
  }
  return quoted + "\"";
}

Text UnifiedDiff(const Text& path, const Text& Old, const Text& New,
                 const std::vector<Change>& Changes) {
  std::vector<Block> blocks = LineBlocks(Old, New, Changes);
  if (blocks.empty())
    return Text();
  Text out =
      "--- " + DiffName("a/", path) + "\n+++ " + DiffName("b/", path) + "\n";
  LineCounter old_lines(Old), new_lines(New);
  size_t done = 0;  // the old text up to here is in an earlier hunk
  for (size_t k = 0; k < blocks.size();) {
    // The blocks of one hunk: fewer than two contexts' lines between them.
    size_t last = k;
    while (last + 1 < blocks.size() &&
           LineCount(Old, blocks[last].old_end, blocks[last + 1].old_at) <=
               2 * kContextLines)
      ++last;
    const Block &first = blocks[k], &end = blocks[last];
    size_t old_at = LinesBack(Old, first.old_at, done, kContextLines);
    size_t new_at = first.new_at - (first.old_at - old_at);
    size_t ceiling =
        last + 1 < blocks.size() ? blocks[last + 1].old_at : Old.size();
    size_t old_end = LinesOn(Old, end.old_end, ceiling, kContextLines);
    size_t new_end = end.new_end + (old_end - end.old_end);
    out += "@@ -" +
           Range(old_lines.LineAt(old_at), LineCount(Old, old_at, old_end)) +
           " +" +
           Range(new_lines.LineAt(new_at), LineCount(New, new_at, new_end)) +
           " @@\n";
    size_t at = old_at;
    for (size_t b = k; b <= last; ++b) {
      PutLines(out, ' ', Old, at, blocks[b].old_at);
      PutLines(out, '-', Old, blocks[b].old_at, blocks[b].old_end);
      PutLines(out, '+', New, blocks[b].new_at, blocks[b].new_end);
      at = blocks[b].old_end;
    }
    PutLines(out, ' ', Old, at, old_end);
    done = old_end;
    k = last + 1;
  }
  return out;
}
