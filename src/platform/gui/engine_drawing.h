#pragma once
// Routes what the storage engine draws (platform/core/drawing_hooks.h) to
// this layer: the picture window, and text, lines and text widths on the
// drawing that is open (`StartDrawing`). The program's start calls it next
// to `InstallGuiUiHooks`.

namespace platform {

void InstallGuiDrawingHooks();

}  // namespace platform
