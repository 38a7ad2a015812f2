#pragma once
// The requesters: message box, open-file dialog, font chooser, colour chooser,
// all behind one replaceable provider (real Qt dialogs by default; the test
// harness installs scripted answers).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/ui_hooks.h"

namespace platform {

struct FontChoice {
  std::u16string face;
  std::int32_t points = 0;
  std::int32_t style = 0;  // FontBold, FontItalic, FontUnderline, FontStrikeOut
  bool operator==(const FontChoice&) const = default;
};

struct DialogProvider {
  std::function<MessageAnswer(std::u16string_view title, std::u16string_view text,
                              MessageButtons buttons)>
      message;
  // Result: the chosen path, empty when cancelled.
  std::function<std::u16string(std::u16string_view title, std::u16string_view defaultFile,
                               std::u16string_view filter, std::int32_t filterIndex)>
      openFile;
  // Result: false when cancelled; `font` holds the preset and receives the choice.
  std::function<bool(FontChoice& font)> chooseFont;
  // Result: the colour (0xBBGGRR), -1 when cancelled.
  std::function<std::int32_t(std::int32_t color)> chooseColor;
};

// Modal: the program's other windows take no input while it is open.
MessageAnswer MessageRequester(std::u16string_view title, std::u16string_view text,
                               MessageButtons buttons = MessageButtons::Ok);
// `filter` alternates names and patterns: "Bilder|*.png;*.bmp|Alle Dateien|*.*".
std::u16string OpenFileRequester(std::u16string_view title, std::u16string_view defaultFile,
                                 std::u16string_view filter, std::int32_t filterIndex = 0);
// Starts on `font`; OK without a change leaves `font` exactly as it was.
bool FontRequester(FontChoice& font);
std::int32_t ColorRequester(std::int32_t color);

// Replaces the provider; empty members keep the real dialog for that kind.
void SetDialogProvider(DialogProvider provider);
void ResetDialogProvider();

}  // namespace platform
