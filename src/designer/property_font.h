#pragma once
// The font a FONT property names. Its text is "$", two hexadecimal digits of
// the size in points, "$", four of the style bits and the face name, as in
// "$0C$0000ARIAL"; the previews and the column-width editor load it alike.

#include <cstdint>
#include <string_view>

// A font from a FONT property text: 0 when the text is 8 characters or
// shorter (the default font) or the font cannot be loaded. The caller frees
// it.
std::int32_t LoadPropertyFont(std::u16string_view fontText);
