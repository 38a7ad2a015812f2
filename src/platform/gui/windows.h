#pragma once
// Top-level windows known by number, and their keyboard shortcuts.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Passed for a number to let the layer choose one; passed for a position or
// size to keep the current value.
inline constexpr std::int32_t AnyId = -1;
inline constexpr std::int32_t Ignore = -65535;

// Window flags.
inline constexpr std::int32_t WindowTitleBar = 1;       // title bar, no boxes
inline constexpr std::int32_t WindowCloseBox = 2;       // title bar with a close box
inline constexpr std::int32_t WindowSizeable = 4;
inline constexpr std::int32_t WindowTool = 8;           // tool window owned by `owner`
inline constexpr std::int32_t WindowBorderless = 16;    // pop-up without frame
inline constexpr std::int32_t WindowCentered = 32;      // centred on the screen (x, y ignored)
inline constexpr std::int32_t WindowStayOnTop = 64;
inline constexpr std::int32_t WindowMaximized = 128;    // open maximised
inline constexpr std::int32_t WindowMinimizeBox = 256;
inline constexpr std::int32_t WindowMaximizeBox = 512;
inline constexpr std::int32_t WindowInvisible = 1024;   // open hidden
// While it is open the program's other windows take no input (a question
// the program waits for); with an owner it stays above that owner.
inline constexpr std::int32_t WindowModal = 2048;

enum WindowState : std::int32_t { WindowNormal = 0, WindowMaximize = 1, WindowMinimize = 2 };

// Opens a window with an inner area of width x height at (x, y); `owner` is
// the window that owns a tool window or, without `WindowTool`, a dialog
// (0: none). An owned window is transient for its owner: the window manager
// keeps it above the owner and raises it with the owner. Result: its number,
// 0 on failure. An `id` already in use closes that window first.
//
// A framed window shows exactly the boxes the flags name, whatever the
// window manager: the window draws its caption (title and boxes) itself at
// the top of its client area, above the inner area, and asks the manager
// only for a border; the close box only with `WindowCloseBox`, minimise and
// maximise only with their flags, resizing only with `WindowSizeable`.
// Dragging the caption moves the window. Positions (x, y, `WindowX`) are
// those of the frame, sizes those of the inner area.
std::int32_t OpenWindow(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height, std::u16string_view title, std::int32_t flags,
                        std::int32_t owner = 0);
// Closes the window and frees its controls.
void CloseWindow(std::int32_t window);
bool IsWindow(std::int32_t window);
void ResizeWindow(std::int32_t window, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height);
void SetWindowTitle(std::int32_t window, std::u16string_view title);
std::u16string GetWindowTitle(std::int32_t window);
// Outer position and inner size.
std::int32_t WindowX(std::int32_t window);
std::int32_t WindowY(std::int32_t window);
std::int32_t WindowWidth(std::int32_t window);
std::int32_t WindowHeight(std::int32_t window);
// Screen position of the inner area's top-left pixel.
std::int32_t WindowInnerScreenX(std::int32_t window);
std::int32_t WindowInnerScreenY(std::int32_t window);
void SetWindowState(std::int32_t window, WindowState state);
WindowState GetWindowState(std::int32_t window);
void HideWindow(std::int32_t window, bool hide);
void SetActiveWindow(std::int32_t window);
// Mouse position in the inner area as of the event taken last (or the last
// one raised when none was taken yet); NoPosition when unknown.
std::int32_t WindowMouseX(std::int32_t window);
std::int32_t WindowMouseY(std::int32_t window);

// Shortcut codes: a Windows virtual-key code with these bits added.
inline constexpr std::int32_t ShortcutShift = 0x10000;
inline constexpr std::int32_t ShortcutControl = 0x20000;
inline constexpr std::int32_t ShortcutAlt = 0x40000;

// While any widget of the window has the focus, the key raises a
// `ShortcutEvent` with the command instead of reaching the widget.
void AddKeyboardShortcut(std::int32_t window, std::int32_t shortcut, std::int32_t command);
void RemoveKeyboardShortcut(std::int32_t window, std::int32_t shortcut);

}  // namespace platform
