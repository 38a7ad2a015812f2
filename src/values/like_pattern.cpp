// The LIKE matcher's compiling and matching (like_pattern.h gives the
// compiled form).
//
// What must stay true:
// 1. An active compiled pattern's segments are lower case and never empty,
//    and every one but the first has a skip other than 0: a skip of 0 means
//    "nothing before it", which only the start of the text can be.
// 2. A skip never overflows: a run of wildcards too long to count stands as
//    the largest count it can hold.
// 3. A LikeCache's `compiled` is the compiled form of `source` whenever
//    `ready`; a different text compiles afresh.
// 4. The count of compilations grows by one per compile, on any thread.
// 5. The lowered copy of a text is per thread and reused from text to text;
//    only MatchCompiledLike writes it.

#include "values/like_pattern.h"

#include <atomic>
#include <cassert>
#include <cstdint>

#include "platform/core/case_map.h"

namespace {

// Least number of characters a skip stands for.
std::size_t LeastCount(std::int32_t skip) {
  const std::int64_t wide = skip;
  return static_cast<std::size_t>(wide >= 0 ? wide : -wide - 1);
}

bool SegmentAt(std::u16string_view text, std::size_t at, std::u16string_view segment) {
  return at <= text.size() && text.size() - at >= segment.size() &&
         text.substr(at, segment.size()) == segment;
}

}  // namespace

namespace {
std::atomic<std::uint64_t> compilations{0};
}  // namespace

std::uint64_t LikeCompilations() { return compilations.load(std::memory_order_relaxed); }

void CompileLikePattern(std::u16string_view pattern, LikePattern& out) {
  compilations.fetch_add(1, std::memory_order_relaxed);
  if (pattern.empty()) {
    out.active = 0;
    return;
  }
  out.segments.clear();
  out.active = 1;
  out.hasWildcards = 0;
  out.pattern = platform::ToLower(pattern);
  std::int32_t skip = 0;
  std::u16string literal;
  for (char16_t c : out.pattern) {
    if (c != u'*' && c != u'?') {
      literal.push_back(c);
      continue;
    }
    out.hasWildcards = 1;
    if (!literal.empty()) {
      out.segments.push_back({skip, std::move(literal)});
      literal.clear();
      skip = 0;
    }
    // Counts saturate rather than overflow on absurdly long wildcard runs.
    if (c == u'*') {
      if (skip == 0) skip = -1;
      else if (skip > 0) skip = skip == INT32_MAX ? INT32_MIN + 1 : -(skip + 1);
    } else if (skip >= 0) {
      if (skip < INT32_MAX) ++skip;
    } else if (skip > INT32_MIN + 1) {
      --skip;
    }
  }
  if (!literal.empty()) {
    out.segments.push_back({skip, std::move(literal)});
    skip = 0;
  }
  out.trailingSkip = skip;
  for (std::size_t k = 0; k < out.segments.size(); ++k)
    assert(!out.segments[k].text.empty() && (k == 0 || out.segments[k].skip != 0) &&
           "a segment is never empty, and only the first may stand at the start");
}

namespace {

// The match of a text in lower case against a pattern with wildcards.
// Each segment that follows a "*" takes its first occurrence; when a later
// fixed-distance segment or the end does not fit, the most recent "*"
// segment moves to its next occurrence and the rest is tried again. Earlier
// "*" segments never need to move: taking the earliest place for each of them
// leaves the most text for what follows.
int MatchLowered(std::u16string_view text, const LikePattern& pattern) {
  const std::vector<LikeSegment>& segments = pattern.segments;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t starSegment = kNone;  // index of the most recent "*" segment
  std::size_t starAt = 0;           // where that segment was placed
  std::size_t p = 0;                // 0-based position after the last placed segment
  std::size_t i = 0;

  const auto backtrack = [&]() {
    if (starSegment == kNone) return false;
    const std::u16string_view seg = segments[starSegment].text;
    const std::size_t next = text.find(seg, starAt + 1);
    if (next == std::u16string::npos) return false;
    starAt = next;
    p = next + seg.size();
    i = starSegment + 1;
    return true;
  };

  for (;;) {
    if (i < segments.size()) {
      const LikeSegment& seg = segments[i];
      const std::size_t from = p + LeastCount(seg.skip);
      if (seg.skip < 0) {
        if (from > text.size()) return 0;
        const std::size_t at = text.find(seg.text, from);
        // Moving earlier segments later can only push this one further back.
        if (at == std::u16string::npos) return 0;
        starSegment = i;
        starAt = at;
        p = at + seg.text.size();
        ++i;
      } else if (SegmentAt(text, from, seg.text)) {
        p = from + seg.text.size();
        ++i;
      } else if (from + seg.text.size() > text.size() || !backtrack()) {
        // Past the end: moving the last "*" segment later cannot help either.
        return 0;
      }
      continue;
    }
    const std::size_t remaining = text.size() - p;
    const std::size_t least = LeastCount(pattern.trailingSkip);
    if (pattern.trailingSkip < 0 ? remaining >= least : remaining == least) return 1;
    // Too few characters left cannot improve by moving a segment later.
    if (remaining < least || !backtrack()) return 0;
  }
}

}  // namespace

int MatchCompiledLike(std::u16string_view input, const LikePattern& pattern) {
  if (pattern.active == 0) return 0;
  if (pattern.hasWildcards == 0) return platform::EqualsIgnoreCase(input, pattern.pattern) ? 1 : 0;
  // Lower-cased into a buffer that is reused from one text to the next, so
  // that matching row after row allocates nothing; ASCII without the full
  // case mapping.
  thread_local std::u16string lowered;
  lowered.resize(input.size());
  for (std::size_t k = 0; k < input.size(); ++k) {
    const char16_t c = input[k];
    lowered[k] = c < 0x80 ? (c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c) : platform::ToLowerChar(c);
  }
  return MatchLowered(lowered, pattern);
}

int MatchLoweredAsciiLike(std::u16string_view lowered, const LikePattern& pattern) {
  if (pattern.active == 0) return 0;
  // Lower case ASCII equals the pattern without regard to case exactly
  // when it equals the lowered pattern.
  if (pattern.hasWildcards == 0) return platform::EqualsIgnoreCase(lowered, pattern.pattern) ? 1 : 0;
  return MatchLowered(lowered, pattern);
}

int MatchLike(std::u16string_view text, std::u16string_view pattern) {
  LikePattern compiled;
  CompileLikePattern(pattern, compiled);
  return MatchCompiledLike(text, compiled);
}

const LikePattern& LikeCache::For(std::u16string_view pattern) {
  if (!ready || source != pattern) {
    compiled = LikePattern{};
    CompileLikePattern(pattern, compiled);
    source.assign(pattern);
    ready = true;
  }
  return compiled;
}
