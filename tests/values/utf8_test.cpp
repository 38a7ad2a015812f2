/*
 * Checks the conversion between UTF-16 and UTF-8 in both directions. Tables give exact results for
 * well-formed and ill-formed input, where U+FFFD (EF BF BD in UTF-8) stands in for what cannot be
 * converted. The later tests compare whole texts after a round trip, and look at runs of ASCII,
 * which are converted several units at a time and must give the same result as single units.
 */
#include "values/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: where char is signed, a byte such as C3 would be negative and c >>
  // 4 would index outside the digits.
  for (unsigned char c : s) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

struct EncodeCase {
  std::u16string text;
  const char* hex;
  const char* why;
};

TEST(Utf8, encodes_each_unit_length_and_replaces_lone_surrogates) {
  const EncodeCase cases[] = {
      {u"", "", "empty"},
      {u"A", "41", "ASCII is one byte"},
      {u"\u00E4", "C3 A4", "umlaut takes two bytes"},
      {u"\u20AC", "E2 82 AC", "euro sign takes three bytes"},
      {u"\U0001F600", "F0 9F 98 80", "a surrogate pair becomes four bytes"},
      {std::u16string(1, u'\xD800'), "EF BF BD", "a lone high surrogate"},
      {std::u16string(1, u'\xDC00'), "EF BF BD", "a lone low surrogate"},
      {std::u16string{u'\xDC00', u'\xD800'}, "EF BF BD EF BF BD", "pair in the wrong order"},
      {std::u16string{u'\xD800', u'x'}, "EF BF BD 78", "high surrogate before a plain unit"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(ToUtf8(c.text)), c.hex) << c.why;
}

struct DecodeCase {
  std::string bytes;
  std::u16string text;
  const char* why;
};

TEST(Utf8, decodes_well_formed_and_replaces_each_ill_formed_part) {
  // A sequence that starts well and breaks off gives one U+FFFD, as E2 82 does before x. In E0 80
  // AF the 80 may not follow E0, so each of the three bytes is replaced by itself. When adding
  // cases, note that a hex escape takes in every hex digit behind it: "\x82a" would be a single
  // escape.
  const DecodeCase cases[] = {
      {"abc", u"abc", "ASCII"},
      {"\xC3\xA4\xC3\xB6", u"\u00E4\u00F6", "two-byte forms"},
      {"\xF0\x9F\x98\x80", u"\U0001F600", "four bytes give a pair"},
      {"\xC0\xAF", u"\uFFFD\uFFFD", "overlong lead byte C0 is never valid"},
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", "overlong three-byte form"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "an encoded surrogate"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", "above U+10FFFF"},
      {"\x80x", u"\uFFFDx", "stray continuation byte"},
      {"\xE2\x82x", u"\uFFFDx", "truncated sequence inside the text is one replacement"},
      {"a\xE2\x82", u"a\uFFFD", "truncated at the end"},
      {"\xFF", u"\uFFFD", "byte FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.bytes), c.text) << c.why;
}

TEST(Utf8, never_reads_past_the_given_length) {
  // The view ends in the middle of a sequence whose rest is in memory behind it.
  const std::string stored = "x\xE2\x82\xAC";
  // Length 2 covers x and E2 only. A decoder that read on would find 82 AC and return the euro
  // sign, as length 4 rightly does.
  EXPECT_EQ(FromUtf8(std::string_view(stored.data(), 2)), u"x\uFFFD");
  EXPECT_EQ(FromUtf8(std::string_view(stored.data(), 4)), u"x\u20AC");
}

TEST(Utf8, round_trips_every_non_surrogate_unit_and_pairs) {
  std::u16string all;
  // The counter is wider than 16 bits so that it can reach 0x10000; a char16_t would wrap to 0 and
  // never end the loop. Surrogates are left out because alone they come back as U+FFFD.
  for (char32_t c = 1; c < 0x10000; ++c)
    if (c < 0xD800 || c > 0xDFFF) all.push_back(static_cast<char16_t>(c));
  all += u"\U00010000\U0010FFFF";
  EXPECT_EQ(FromUtf8(ToUtf8(all)), all);
}

TEST(Utf8, an_ascii_run_before_and_after_other_units_converts_the_same) {
  // The ASCII head of a text is converted in one pass: what follows it,
  // and ASCII after it, must come out as unit by unit.
  const EncodeCase cases[] = {
      {u"Zeile 17", "5A 65 69 6C 65 20 31 37", "all ASCII"},
      {u"ab\u00E4cd", "61 62 C3 A4 63 64", "ASCII, umlaut, ASCII"},
      {u"abc\U0001F600d", "61 62 63 F0 9F 98 80 64", "ASCII before a pair"},
      {std::u16string{u'a', u'b', u'\xD800'}, "61 62 EF BF BD", "ASCII before a lone surrogate at the end"},
      {std::u16string{u'a', u'\x7F', u'\x80'}, "61 7F C2 80", "the last ASCII unit and the first beyond"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(ToUtf8(c.text)), c.hex) << c.why;
    // A lone surrogate cannot survive the round trip. Only D800 is looked for, so a new case with
    // a different lone surrogate needs this condition widened.
    if (c.text.find(u'\xD800') == std::u16string::npos) {
      EXPECT_EQ(FromUtf8(ToUtf8(c.text)), c.text) << c.why;
    }
  }
  EXPECT_EQ(FromUtf8("abc\xFF"), u"abc\uFFFD") << "ill-formed byte behind an ASCII head";
  EXPECT_EQ(FromUtf8(std::string_view("abcdef", 3)), u"abc") << "an ASCII head ends at the given length";
}

TEST(Utf8, a_unit_beyond_ascii_at_any_place_of_a_long_run_converts_the_same) {
  // Runs of ASCII are narrowed several units at a time: a unit beyond it
  // at any place of such a run must come out as unit by unit, and what is
  // appended keeps what the string held.
  for (const char16_t odd : {u'\x80', u'\xFF', u'\x100', u'\x7F80', u'\x20AC'}) {
    // 21 is no multiple of 4, 8 or 16, so the odd unit also lands in the rest behind the full
    // blocks.
    for (std::size_t at = 0; at < 21; ++at) {
      std::u16string text;
      for (std::size_t i = 0; i < 21; ++i) text.push_back(static_cast<char16_t>('a' + i));
      text[at] = odd;
      std::string expected = "head:";
      // Converting one unit at a time gives the reference. This works because none of the odd
      // units is a surrogate, which would need its partner.
      for (const char16_t unit : text) expected += ToUtf8(std::u16string(1, unit));
      std::string appended = "head:";
      AppendUtf8(appended, text);
      EXPECT_EQ(Hex(appended), Hex(expected)) << "unit " << static_cast<int>(odd) << " at " << at;
      EXPECT_EQ(FromUtf8(ToUtf8(text)), text) << "unit " << static_cast<int>(odd) << " at " << at;
    }
  }
}

}  // namespace
