#pragma once
// Starting and ending the windowing layer.

namespace platform {

// Makes the Qt application ready (once; later calls do nothing) and installs
// the input translation. Must run on the user-interface thread first.
bool InitGui();
// Closes every window and frees all pictures and fonts.
void ShutdownGui();
// Routes the storage engine's message boxes, event pump, progress window
// and picture window to this layer.
void InstallGuiUiHooks();

}  // namespace platform
