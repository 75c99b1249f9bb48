#include "blocks/names.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(NameTableTest, NumbersNamesInTheOrderFirstSeen) {
  struct Step {
    const char* op;  // "number" or "find"
    std::string name;
    uint32_t want;
  } steps[] = {
      {"find", "nav", NameTable::kNoName},
      {"number", "nav", 0},
      {"number", "nav", 0},
      {"number", "footer", 1},
      {"find", "footer", 1},
      {"number", "Nav", 2},  // names are case-sensitive
      {"find", "nav", 0},
      {"number", "nav ", 3},  // and byte for byte
      {"find", "na", NameTable::kNoName},
      {"number", "nav", 0},
  };
  NameTable names;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.op) + " " + s.name);
    std::string op = s.op;
    uint32_t got = op == "number" ? names.Number(s.name) : names.Find(s.name);
    EXPECT_EQ(s.want, got);
  }
  EXPECT_EQ(4u, names.Count());
  EXPECT_EQ("footer", names.Name(1));
}

TEST(NameTableTest, GrowsPastManyRehashes) {
  // 100,000 names, some long: the table doubles a dozen times; every name
  // keeps its number and stays findable, though the text it was read from
  // is gone.
  std::vector<std::string> kept;
  for (int k = 0; k < 100000; ++k)
    kept.push_back("name" + std::to_string(k) +
                   std::string(k % 1000 == 0 ? 20000 : k % 7, 'x'));
  NameTable names;
  for (int k = 0; k < 100000; ++k) {
    std::string moving = kept[k];  // goes away right after
    ASSERT_EQ(uint32_t(k), names.Number(moving));
  }
  for (int k = 0; k < 100000; ++k) {
    ASSERT_EQ(uint32_t(k), names.Find(kept[k])) << kept[k];
    ASSERT_EQ(kept[k], names.Name(uint32_t(k)));
  }
  EXPECT_EQ(NameTable::kNoName, names.Find("name100000"));
  EXPECT_EQ(100000u, names.Count());
}

}  // namespace
