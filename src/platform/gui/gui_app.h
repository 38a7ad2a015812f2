#pragma once
// Starting and ending the windowing layer.

#include <string>

namespace platform {

// Makes the Qt application ready (once; later calls do nothing) and installs
// the input translation. Must run on the user-interface thread first.
// Without a display it fails (`GuiStartError` says why); when the display
// named cannot be opened it prints that and ends the process with exit
// code 1, as Qt gives no way back from there.
bool InitGui();
std::string GuiStartError();
// Closes every window and frees all pictures and fonts.
void ShutdownGui();
// Routes the storage engine's message boxes, event pump, progress window
// and picture window to this layer.
void InstallGuiUiHooks();

}  // namespace platform
