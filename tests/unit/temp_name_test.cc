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
      {std::string(117, 'a') + "\xf0\x9f\x98\x80.html", std::string(117, 'a')},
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

// The length of a UTF-16 text in UTF-8.
size_t Utf8Size(const std::u16string& text) {
  size_t n = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    char16_t unit = text[k];
    if (unit < 0x80)
      n += 1;
    else if (unit < 0x800)
      n += 2;
    else if (unit >= 0xD800 && unit <= 0xDBFF)
      n += 4, ++k;
    else
      n += 3;
  }
  return n;
}

// Where names are counted in bytes of UTF-8 (wine on ext4, Samba), a new
// file's name must fit 255 of them as well as 255 UTF-16 units: a page
// named with 80 Japanese characters has 245 bytes.
TEST(TempNameTest, AUtf16NameFitsInBytesOfUtf8Too) {
  const std::u16string a119(119, u'a'), emoji = u"\U0001F600";
  for (const std::u16string& name :
       {std::u16string(80, u'\u65e5') + u".html",
        std::u16string(120, u'\u00e9') + u".html",
        a119 + std::u16string(70, u'\u65e5'),
        std::u16string(60, u'\u65e5') + emoji + emoji + u".html"}) {
    const std::u16string made = TemporaryName(name, 1);
    EXPECT_LE(Utf8Size(made), 255u);
    EXPECT_LE(made.size(), 255u);
    const std::u16string kept = CutPageName(name);
    EXPECT_EQ(name.substr(0, kept.size()), kept);
    EXPECT_FALSE(kept.back() >= 0xD800 && kept.back() <= 0xDBFF)
        << "half a surrogate pair";
    // As much as fits is kept: the next character would not.
    if (kept.size() < name.size()) {
      EXPECT_TRUE(kept.size() + 1 > 120 ||
                  Utf8Size(name.substr(0, kept.size() + 1)) + 28 > 255);
    }
  }
  // A shorter name is whole.
  const std::u16string short_name = std::u16string(70, u'\u65e5') + u".html";
  EXPECT_EQ(short_name, CutPageName(short_name));
}

}  // namespace
