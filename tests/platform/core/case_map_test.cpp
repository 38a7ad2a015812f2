/*
 * Checks the case mapping of single UTF-16 units and the text functions for lower case, upper case
 * and comparison. A table of letter pairs covers the scripts, and a sweep over all 16-bit values
 * then looks for upper letters that do not return.
 */
#include "platform/core/case_map.h"

#include <gtest/gtest.h>

namespace {

// Both members are one UTF-16 unit, as the mapping works unit by unit.
struct Pair {
  char16_t upper;
  char16_t lower;
  const char* why;
};

TEST(CaseMap, maps_letters_of_each_covered_script_both_ways) {
  const Pair pairs[] = {
      {u'A', u'a', "ASCII"},
      {u'Z', u'z', "ASCII end"},
      {u'\u00C4', u'\u00E4', "A umlaut"},
      {u'\u00D6', u'\u00F6', "O umlaut"},
      {u'\u00DC', u'\u00FC', "U umlaut"},
      {u'\u00DE', u'\u00FE', "thorn"},
      {u'\u0100', u'\u0101', "Latin Extended-A even pair"},
      {u'\u0141', u'\u0142', "L with stroke, odd pair"},
      {u'\u0160', u'\u0161', "S with caron"},
      {u'\u017D', u'\u017E', "Z with caron"},
      {u'\u0178', u'\u00FF', "Y with diaeresis crosses blocks"},
      {u'\u0391', u'\u03B1', "Greek alpha"},
      {u'\u03A9', u'\u03C9', "Greek omega"},
      {u'\u0386', u'\u03AC', "Greek alpha with tonos"},
      {u'\u0410', u'\u0430', "Cyrillic A"},
      {u'\u042F', u'\u044F', "Cyrillic Ya"},
      {u'\u0401', u'\u0451', "Cyrillic Yo"},
      {u'\u0462', u'\u0463', "Cyrillic yat"},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(platform::ToLowerChar(p.upper), p.lower) << p.why;
    EXPECT_EQ(platform::ToUpperChar(p.lower), p.upper) << p.why;
    // A letter already in the wanted case must stay as it is.
    EXPECT_EQ(platform::ToLowerChar(p.lower), p.lower) << p.why;
    EXPECT_EQ(platform::ToUpperChar(p.upper), p.upper) << p.why;
  }
}

TEST(CaseMap, leaves_non_letters_and_unpaired_letters_alone) {
  // U+00D7 and U+00F7 lie 0x20 apart among letters, so a plain offset rule would pair them
  // wrongly; 0xD800 is half of a surrogate pair.
  for (char16_t c : {u'0', u'_', u'@', u'[', u'\u00D7', u'\u00F7', u'\u00DF', u'\u4E2D', u'\xD800'}) {
    EXPECT_EQ(platform::ToLowerChar(c), c);
    EXPECT_EQ(platform::ToUpperChar(c), c);
  }
}

TEST(CaseMap, every_mapped_upper_letter_comes_back) {
  // The counter is wider than char16_t, which would wrap to 0 after 0xFFFF and never end the loop.
  for (char32_t c = 0; c < 0x10000; ++c) {
    const auto u = static_cast<char16_t>(c);
    const char16_t lower = platform::ToLowerChar(u);
    // U+0130 maps to the plain i, whose upper case is I, so it cannot come back.
    if (lower != u && u != u'\u0130') {
      EXPECT_EQ(platform::ToUpperChar(lower), u) << static_cast<unsigned>(c);
    }
  }
}

TEST(CaseMap, texts_keep_their_length) {
  EXPECT_EQ(platform::ToLower(u"Ärger MIT Straße"), u"ärger mit straße");
  // The sharp s stays, since SS would make the text longer.
  EXPECT_EQ(platform::ToUpper(u"Ärger mit Straße"), u"ÄRGER MIT STRAßE");
  EXPECT_EQ(platform::ToLower(u""), u"");
}

TEST(CaseMap, equality_ignores_case_only) {
  EXPECT_TRUE(platform::EqualsIgnoreCase(u"Kunden", u"kUNDEN"));
  EXPECT_TRUE(platform::EqualsIgnoreCase(u"Öl", u"öL"));
  EXPECT_TRUE(platform::EqualsIgnoreCase(u"", u""));
  EXPECT_FALSE(platform::EqualsIgnoreCase(u"Kunde", u"Kunden"));
  EXPECT_FALSE(platform::EqualsIgnoreCase(u"a", u"b"));
}

}  // namespace
