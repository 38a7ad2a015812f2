#pragma once
// The progress window behind the storage engine's UI hooks (installed by
// `InstallGuiUiHooks`).

#include <cstdint>
#include <string_view>

#include "platform/core/ui_hooks.h"

namespace platform {

std::int32_t OpenGuiProgressWindow(const ProgressWindowTexts& texts);
void SetGuiProgressText(std::int32_t window, ProgressLine line, std::u16string_view text);
bool PumpGuiProgressWindow(std::int32_t window);
void CloseGuiProgressWindow(std::int32_t window);

}  // namespace platform
