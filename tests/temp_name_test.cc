// How a new file's name is made from its page's: the page's name is cut
// between whole characters, in UTF-8 and in UTF-16.
#include "app/file/temp_name.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(TempNameTest, APageNameIsCutBetweenWholeCharacters) {
  const std::string a119(119, 'a'), a120(120, 'a');
  struct Case {
    std::string name;  // UTF-8
    std::string kept;
  } cases[] = {
      {"p.html", "p.html"},
      {a120, a120},
      {a120 + "b.html", a120},
      // A two-, three- and four-byte character across the 120th byte.
      {a119 + "\xc3\xa9.html", a119},
      {a119 + "\xe2\x82\xac.html", a119},
      {std::string(118, 'a') + "\xe2\x82\xac.html", std::string(118, 'a')},
      {a119 + "\xf0\x9f\x98\x80.html", a119},
      {std::string(117, 'a') + "\xf0\x9f\x98\x80.html",
       std::string(117, 'a')},
      {std::string(116, 'a') + "\xf0\x9f\x98\x80.html",
       std::string(116, 'a') + "\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kept, CutPageName(c.name)) << c.name;
    EXPECT_EQ("." + c.kept + ".plexa-0000000000000001.tmp",
              TemporaryName(c.name, 1));
  }
}

TEST(TempNameTest, AUtf16NameKeepsItsSurrogatePairsWhole) {
  const std::u16string a119(119, u'a'), a118(118, u'a');
  const std::u16string emoji = u"\U0001F600";  // a surrogate pair
  EXPECT_EQ(a119, CutPageName(a119 + emoji + u".html"));
  EXPECT_EQ(a118 + emoji, CutPageName(a118 + emoji + u".html"));
  EXPECT_EQ(a119 + u"\u00e9", CutPageName(a119 + u"\u00e9.html"));
  EXPECT_EQ(u"." + a119 + u".plexa-0000000000000001.tmp",
            TemporaryName(a119 + emoji + u".html", 1));
}

}  // namespace
