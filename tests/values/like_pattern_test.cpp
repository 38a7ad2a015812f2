/*
 * Tests the two steps of LIKE matching: CompileLikePattern turns a pattern into lower-case literal
 * segments, each with a skip before it, plus a trailing skip, and MatchCompiledLike runs a text
 * against that form. MatchLike takes text and pattern directly. Tables pin the compiled form and
 * known matches; exhaustive tests then compare the matcher with Reference, a slow but simple
 * model.
 */
#include "values/like_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

struct CompileCase {
  std::u16string pattern;
  std::vector<LikeSegment> segments;
  // Wildcards after the last literal, coded like a segment's skip.
  std::int32_t trailingSkip;
  std::int32_t hasWildcards;
};

TEST(LikePattern, compiles_literals_with_combined_skips) {
  const CompileCase cases[] = {
      {u"Meier", {{0, u"meier"}}, 0, 0},
      {u"m*r", {{0, u"m"}, {-1, u"r"}}, 0, 1},
      {u"*?ab", {{-2, u"ab"}}, 0, 1},
      {u"?*ab", {{-2, u"ab"}}, 0, 1},
      {u"??a", {{2, u"a"}}, 0, 1},
      {u"a*??*b", {{0, u"a"}, {-3, u"b"}}, 0, 1},
      {u"a?", {{0, u"a"}}, 1, 1},
      {u"a*", {{0, u"a"}}, -1, 1},
      {u"*", {}, -1, 1},
      {u"?*?", {}, -3, 1},
  };
  for (const auto& c : cases) {
    LikePattern p;
    CompileLikePattern(c.pattern, p);
    EXPECT_EQ(p.active, 1);
    EXPECT_EQ(p.trailingSkip, c.trailingSkip) << Narrow(c.pattern);
    EXPECT_EQ(p.hasWildcards, c.hasWildcards) << Narrow(c.pattern);
    ASSERT_EQ(p.segments.size(), c.segments.size()) << Narrow(c.pattern);
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_EQ(p.segments[i].skip, c.segments[i].skip) << Narrow(c.pattern) << " segment " << i;
      EXPECT_EQ(p.segments[i].text, c.segments[i].text) << Narrow(c.pattern) << " segment " << i;
    }
  }
}

TEST(LikePattern, empty_pattern_is_inactive_and_matches_nothing) {
  LikePattern p;
  CompileLikePattern(u"", p);
  EXPECT_EQ(p.active, 0);
  EXPECT_EQ(MatchCompiledLike(u"", p), 0);
  EXPECT_EQ(MatchLike(u"", u""), 0);
  EXPECT_EQ(MatchLike(u"x", u""), 0);
}

TEST(LikePattern, recompiling_forgets_the_previous_pattern) {
  // The same object is filled twice; a trailing skip left over from a* would let the second
  // pattern match too much.
  LikePattern p;
  CompileLikePattern(u"a*", p);
  CompileLikePattern(u"b", p);
  EXPECT_EQ(p.hasWildcards, 0);
  EXPECT_EQ(MatchCompiledLike(u"b", p), 1);
  EXPECT_EQ(MatchCompiledLike(u"ab", p), 0);
}

struct MatchCase {
  std::u16string text;
  std::u16string pattern;
  int expected;
  const char* why;
};

TEST(LikePattern, matches_the_documented_examples) {
  // The backtracking cases fail for a matcher that keeps the first hit. In abab the pattern *ab
  // finds ab at 0, but the text must end after it, so the hit at 2 is needed. In aaxb the a at 0
  // is followed by a and x, and only the a at 1 leads to b.
  const MatchCase cases[] = {
      {u"Meier", u"m*r", 1, "star in the middle"},
      {u"Meier", u"me?er", 1, "question mark"},
      {u"Meier", u"meier*", 1, "trailing star may match nothing"},
      {u"Meier", u"*", 1, "lone star"},
      {u"Meier", u"?", 0, "one character only"},
      {u"", u"*", 1, "the empty text matches a star"},
      {u"", u"?", 0, "but not a question mark"},
      {u"aa", u"?a", 1, "fixed skip"},
      {u"abab", u"*?ab", 1, "star with a question mark"},
      {u"ABC", u"abc", 1, "equality without regard to case"},
      {u"abc", u"ABC", 1, "equality without regard to case, other way"},
      {u"\u00C4rger", u"\u00E4*", 1, "umlauts fold too"},
      {u"abab", u"*ab", 1, "backtracks to the last occurrence"},
      {u"aaxb", u"*a?b", 1, "backtracks past a first occurrence"},
      {u"abcabd", u"*ab?", 1, "fixed tail after a star"},
      {u"abcabc", u"a*c", 1, "last segment at the end"},
      {u"abcab", u"a*c", 0, "last segment not at the end"},
      {u"xabyab", u"*ab*ab", 1, "two stars"},
      {u"ab", u"*ab", 1, "segment at the start"},
      {u"a*b", u"a*b", 1, "a star in the text is an ordinary character"},
      {u"ab", u"a*?*b", 0, "at least one character between"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchLike(c.text, c.pattern), c.expected)
        << Narrow(c.text) << " LIKE " << Narrow(c.pattern) << ": " << c.why;
}

// Straightforward recursive matcher over the raw pattern, for comparison.
bool Reference(std::u16string_view t, std::u16string_view p) {
  if (p.empty()) return t.empty();
  // A star either matches nothing and is dropped, or takes one character and stays. Each call
  // shortens the text or the pattern, so the recursion ends.
  if (p[0] == u'*') return Reference(t, p.substr(1)) || (!t.empty() && Reference(t.substr(1), p));
  if (t.empty()) return false;
  if (p[0] == u'?' || p[0] == t[0]) return Reference(t.substr(1), p.substr(1));
  return false;
}

void AllStrings(std::u16string_view alphabet, std::size_t maxLength, std::vector<std::u16string>& out) {
  // level holds the strings of the length reached so far, starting with the empty one. Assigning
  // it to out drops whatever out held before.
  std::vector<std::u16string> level = {u""};
  out = level;
  for (std::size_t n = 1; n <= maxLength; ++n) {
    std::vector<std::u16string> next;
    for (const auto& s : level)
      for (char16_t c : alphabet) next.push_back(s + c);
    out.insert(out.end(), next.begin(), next.end());
    level = std::move(next);
  }
}

TEST(LikePattern, agrees_with_a_brute_force_matcher_on_all_short_patterns) {
  std::vector<std::u16string> patterns, texts;
  // Lengths 0 to 6 give 5461 patterns and 127 texts; one more character would multiply the pairs
  // by about eight.
  AllStrings(u"ab*?", 6, patterns);
  AllStrings(u"ab", 6, texts);
  int failures = 0;
  for (const auto& p : patterns) {
    if (p.empty()) continue;  // the empty pattern matches nothing, tested above
    LikePattern compiled;
    CompileLikePattern(p, compiled);
    for (const auto& t : texts) {
      const int expected = Reference(t, p) ? 1 : 0;
      // The && skips the increment when the results agree. The first ten mismatches are printed,
      // the rest only counted.
      if (MatchCompiledLike(t, compiled) != expected && ++failures <= 10)
        ADD_FAILURE() << Narrow(t) << " LIKE " << Narrow(p) << " should give " << expected;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(LikePattern, upper_case_text_matches_like_lower_case) {
  std::vector<std::u16string> patterns, texts;
  AllStrings(u"aB*?", 4, patterns);
  AllStrings(u"Ab", 4, texts);
  for (const auto& p : patterns) {
    if (p.empty()) continue;
    // Reference compares characters exactly, so both sides are lowered by hand. Each alphabet has
    // one capital, B in the patterns and A in the texts; another capital would need its own
    // replacement.
    std::u16string lowerP = p;
    for (auto& c : lowerP) c = (c == u'B') ? u'b' : c;
    for (const auto& t : texts) {
      std::u16string lowerT = t;
      for (auto& c : lowerT) c = (c == u'A') ? u'a' : c;
      EXPECT_EQ(MatchLike(t, p), Reference(lowerT, lowerP) ? 1 : 0) << Narrow(t) << " LIKE " << Narrow(p);
    }
  }
}

}  // namespace
