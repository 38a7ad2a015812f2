#pragma once
// The picture window behind the storage engine's UI hooks (installed by
// `InstallGuiUiHooks`).

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

void ShowGuiPictureWindow(std::u16string_view title, std::int32_t width, std::int32_t height,
                          const std::vector<std::int32_t>& pixels);

}  // namespace platform
