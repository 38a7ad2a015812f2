#pragma once
// The picture window behind the storage engine's UI hooks (installed by
// `InstallGuiUiHooks`).

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/plain_picture.h"

namespace platform {

void ShowGuiPictureWindow(std::u16string_view title, std::int32_t width, std::int32_t height,
                          const std::vector<std::int32_t>& pixels);

// The window "title" at (x, y), as large as the plain picture and showing
// it, until the user closes it (installed by `InstallGuiDrawingHooks`).
void ShowGuiPlainPicture(std::u16string_view title, std::int32_t x, std::int32_t y,
                         const PlainPicture& picture);

}  // namespace platform
