#pragma once
// Case mapping of UTF-16 texts for LIKE, property keys, names and keywords:
// one code unit maps to one code unit, so a mapped text keeps its length and
// positions in it stay valid. Fixed tables, independent of any locale; they
// cover ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic. Characters
// outside those (and those without a one-unit counterpart, such as "ß") stay
// as they are.

#include <string>
#include <string_view>

namespace platform {

char16_t ToUpperChar(char16_t c);
char16_t ToLowerChar(char16_t c);
std::u16string ToUpper(std::u16string_view text);
std::u16string ToLower(std::u16string_view text);
// Equal length and equal lower-case forms, unit by unit.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);

}  // namespace platform
