// Line counting against a byte-at-a-time reference.
#include "app/notes.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The line ends of text[from, to) one byte at a time: a line feed, or a
// carriage return with no line feed after it.
size_t SlowLineEnds(const Text& text, size_t from, size_t to) {
  size_t ends = 0;
  for (size_t k = from; k < to && k < text.size(); ++k)
    ends += text[k] == '\n' ||
            (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n'));
  return ends;
}

TEST(NotesTest, LineEndsCountsAsTheReference) {
  std::mt19937 rng(20261214);
  const char kBytes[] = {'\n', '\r', 'a', '\0'};
  for (int round = 0; round < 400; ++round) {
    // Long enough for the wide loop, a round of it and a tail.
    size_t size = rng() % (round < 200 ? 200 : 40000);
    Text text(size, 'x');
    for (char& c : text) c = kBytes[rng() % 4];
    size_t from = size ? rng() % (size + 1) : 0;
    size_t to = from + rng() % (size + 2 - from);
    ASSERT_EQ(SlowLineEnds(text, from, to), LineEnds(text, from, to))
        << "size " << size << " from " << from << " to " << to;
    ASSERT_EQ(SlowLineEnds(text, 0, size), LineEnds(text, 0, Text::npos));
  }
  EXPECT_EQ(3u, LineOf("a\r\nb\rc", 5));
}

}  // namespace
