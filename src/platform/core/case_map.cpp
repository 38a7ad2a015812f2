#include "platform/core/case_map.h"

#include <array>

namespace platform {

namespace {

// A run of characters that map by the same distance. With step 2 only every
// other character from `first` on maps (the upper/lower pairs of the Latin
// and Cyrillic extensions).
struct CaseRange {
  char16_t first;
  char16_t last;
  int delta;
  int step;
};

// Upper case to lower case.
constexpr std::array<CaseRange, 23> kToLower = {{
    {0x0041, 0x005A, 32, 1},    // A-Z
    {0x00C0, 0x00D6, 32, 1},    // À-Ö
    {0x00D8, 0x00DE, 32, 1},    // Ø-Þ
    {0x0100, 0x012E, 1, 2},     // Ā-Į
    {0x0130, 0x0130, -199, 1},  // İ -> i
    {0x0132, 0x0136, 1, 2},     // Ĳ-Ķ
    {0x0139, 0x0147, 1, 2},     // Ĺ-Ň
    {0x014A, 0x0176, 1, 2},     // Ŋ-Ŷ
    {0x0178, 0x0178, -121, 1},  // Ÿ -> ÿ
    {0x0179, 0x017D, 1, 2},     // Ź-Ž
    {0x0386, 0x0386, 38, 1},    // Ά
    {0x0388, 0x038A, 37, 1},    // Έ-Ί
    {0x038C, 0x038C, 64, 1},    // Ό
    {0x038E, 0x038F, 63, 1},    // Ύ-Ώ
    {0x0391, 0x03A1, 32, 1},    // Α-Ρ
    {0x03A3, 0x03AB, 32, 1},    // Σ-Ϋ
    {0x0400, 0x040F, 80, 1},    // Ѐ-Џ
    {0x0410, 0x042F, 32, 1},    // А-Я
    {0x0460, 0x0480, 1, 2},     // Ѡ-Ҁ
    {0x048A, 0x04BE, 1, 2},     // Ҋ-Ҿ
    {0x04C0, 0x04C0, 15, 1},    // Ӏ
    {0x04C1, 0x04CD, 1, 2},     // Ӂ-Ӎ
    {0x04D0, 0x052E, 1, 2},     // Ӑ-Ԯ
}};

// Lower case to upper case.
constexpr std::array<CaseRange, 26> kToUpper = {{
    {0x0061, 0x007A, -32, 1},   // a-z
    {0x00B5, 0x00B5, 743, 1},   // µ -> Μ
    {0x00E0, 0x00F6, -32, 1},   // à-ö
    {0x00F8, 0x00FE, -32, 1},   // ø-þ
    {0x00FF, 0x00FF, 121, 1},   // ÿ -> Ÿ
    {0x0101, 0x012F, -1, 2},    // ā-į
    {0x0131, 0x0131, -232, 1},  // ı -> I
    {0x0133, 0x0137, -1, 2},    // ĳ-ķ
    {0x013A, 0x0148, -1, 2},    // ĺ-ň
    {0x014B, 0x0177, -1, 2},    // ŋ-ŷ
    {0x017A, 0x017E, -1, 2},    // ź-ž
    {0x017F, 0x017F, -300, 1},  // ſ -> S
    {0x03AC, 0x03AC, -38, 1},   // ά
    {0x03AD, 0x03AF, -37, 1},   // έ-ί
    {0x03B1, 0x03C1, -32, 1},   // α-ρ
    {0x03C2, 0x03C2, -31, 1},   // ς -> Σ
    {0x03C3, 0x03CB, -32, 1},   // σ-ϋ
    {0x03CC, 0x03CC, -64, 1},   // ό
    {0x03CD, 0x03CE, -63, 1},   // ύ-ώ
    {0x0430, 0x044F, -32, 1},   // а-я
    {0x0450, 0x045F, -80, 1},   // ѐ-џ
    {0x0461, 0x0481, -1, 2},    // ѡ-ҁ
    {0x048B, 0x04BF, -1, 2},    // ҋ-ҿ
    {0x04C2, 0x04CE, -1, 2},    // ӂ-ӎ
    {0x04CF, 0x04CF, -15, 1},   // ӏ
    {0x04D1, 0x052F, -1, 2},    // ӑ-ԯ
}};

template <std::size_t N>
char16_t MapChar(const std::array<CaseRange, N>& table, char16_t c) {
  for (const CaseRange& r : table) {
    if (c < r.first) break;  // the table is sorted by first
    if (c <= r.last && (c - r.first) % r.step == 0) return static_cast<char16_t>(c + r.delta);
  }
  return c;
}

}  // namespace

char16_t ToUpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return MapChar(kToUpper, c);
}

char16_t ToLowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return MapChar(kToLower, c);
}

std::u16string ToUpper(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = ToUpperChar(c);
  return out;
}

std::u16string ToLower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = ToLowerChar(c);
  return out;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && ToLowerChar(a[i]) != ToLowerChar(b[i])) return false;
  return true;
}

}  // namespace platform
