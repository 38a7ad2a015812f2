#pragma once
// The LIKE matcher: "*" stands for any run of characters, "?" for exactly
// one; there is no escape. A pattern compiles into literal segments, each
// with the number of characters to skip before it:
//   0      nothing may precede the segment;
//   k > 0  exactly k characters ("?" k times);
//   -(n+1) "*" with at least n characters (a lone "*" is -1).
// Runs of "*" and "?" between two literals combine into one skip. Segments
// are lower case and never empty. The empty pattern matches nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LikeSegment {
  std::int32_t skip = 0;
  std::u16string text;
};

struct LikePattern {
  std::vector<LikeSegment> segments;
  std::int32_t active = 0;
  std::int32_t trailingSkip = 0;
  std::int32_t hasWildcards = 0;
  std::u16string pattern;  // lower case
};

void CompileLikePattern(std::u16string_view pattern, LikePattern& out);

// 1 when the whole text matches, 0 otherwise; letters compare without regard
// to case.
int MatchCompiledLike(std::u16string_view text, const LikePattern& pattern);
// MatchCompiledLike of a text of ASCII characters only, given in lower case
// already (a caller that widens stored bytes lowers them on the way).
int MatchLoweredAsciiLike(std::u16string_view lowered, const LikePattern& pattern);

int MatchLike(std::u16string_view text, std::u16string_view pattern);

// How many patterns were compiled in this process (a query compiles each of
// its LIKE patterns once).
std::uint64_t LikeCompilations();

// The compiled form of the last pattern matched through it, compiled again
// only when the pattern's text changes: a condition whose pattern is a
// literal compiles it once, however many rows it tests.
struct LikeCache {
  std::u16string source;
  LikePattern compiled;
  bool ready = false;
  const LikePattern& For(std::u16string_view pattern);
};
