#pragma once
// Base-56 codes: signed integers as short printable texts, least significant
// digit first, digit d as the character 65 + d, "-" after the digits of a
// negative number, padded on the right with "!" up to a width. The designer
// stores the column widths of a table view as a run of 4-character codes.

#include <cstdint>
#include <string>
#include <string_view>

// A number that needs more characters than the width is not cut.
std::u16string EncodeBase56(std::int32_t number, std::int32_t width);

// Trailing "!" are skipped, a "-" before them makes the result negative;
// characters are not checked, and a code too long for 32 bits wraps.
std::int32_t DecodeBase56(std::u16string_view text);
