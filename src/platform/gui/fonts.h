#pragma once
// Fonts known by number: a face name, a size in points and style flags.
// Number 0 is never a font, so it serves as "no font".

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::int32_t FontUnderline = 4;
inline constexpr std::int32_t FontStrikeOut = 8;
inline constexpr std::int32_t FontBold = 256;
inline constexpr std::int32_t FontItalic = 512;

// Sizes are points at 96 pixels per inch. Result: the number, 0 on failure.
std::int32_t LoadFont(std::int32_t id, std::u16string_view face, std::int32_t points,
                      std::int32_t style = 0);
void FreeFont(std::int32_t font);
bool IsFont(std::int32_t font);
std::u16string FontFace(std::int32_t font);
std::int32_t FontSize(std::int32_t font);
std::int32_t FontStyle(std::int32_t font);

}  // namespace platform
