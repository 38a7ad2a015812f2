/*
 * Cuts a font property text into size, style bits and face name and loads the font from them.
 */
#include "designer/property_font.h"

#include "platform/gui/fonts.h"
#include "platform/gui/windows.h"
#include "values/number_text.h"

std::int32_t LoadPropertyFont(std::u16string_view fontText) {
  if (fontText.size() <= 8) return 0;
  const std::size_t second = fontText.find(u'$', 1);
  // In "$0C$0000ARIAL" the second "$" is at 3, so the size text is "$0C", 12 points.
  const std::u16string_view sizeText =
      fontText.substr(0, second == std::u16string_view::npos ? 3 : second);
  const auto points = static_cast<std::int32_t>(ParseIntegerText(sizeText));
  const auto style = static_cast<std::int32_t>(ParseIntegerText(fontText.substr(3, 5)));
  return platform::LoadFont(platform::AnyId, fontText.substr(8), points, style);
}
