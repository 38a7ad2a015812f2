#pragma once
// The one event queue of the user-interface thread.
//
// Qt input is translated into `Event`s and appended to a FIFO; custom events
// posted by the program (65536 and up) go into the same FIFO. `WaitEvent`
// blocks until the queue holds an event, `PollEvent` never blocks; both take
// the oldest event (it is consumed), run the handlers bound to it and return
// it. Handlers therefore run inside whichever wait or poll takes the event and
// may themselves wait again. Only the user-interface thread touches the queue.

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Event kinds. Custom events start at `FirstCustomEvent`.
enum EventKind : std::int32_t {
  NoEvent = 0,
  ControlEvent = 1,          // a control reports an event of a `ControlEventType`
  ShortcutEvent = 2,         // a keyboard shortcut of a window; `command` holds its number
  CloseWindowEvent = 3,      // the user asks to close a window; the window stays open
  SizeWindowEvent = 4,
  MoveWindowEvent = 5,
  MaximizeWindowEvent = 6,
  MinimizeWindowEvent = 7,
  RestoreWindowEvent = 8,
  ActivateWindowEvent = 9,
  DeactivateWindowEvent = 10,
  RepaintEvent = 11,
  LeftClickEvent = 12,        // a click on a window (or on a disabled control of it)
  RightClickEvent = 13,
  LeftDoubleClickEvent = 14,
  DropEvent = 15,             // text dropped on a control that accepts drops
  FirstCustomEvent = 0x10000,
};

// Types of `ControlEvent`.
enum ControlEventType : std::int32_t {
  NoControlEvent = 0,
  LeftClick = 1,
  RightClick = 2,
  LeftDoubleClick = 3,
  RightDoubleClick = 4,
  ContentChange = 5,     // a list's selection, a field's text, a scroll bar's position
  DragStart = 6,         // the user starts dragging an item of a list
  Focus = 7,
  LostFocus = 8,
  // Drawing surfaces only:
  MouseEnter = 10,
  MouseLeave = 11,
  MouseMove = 12,
  MouseWheel = 13,
  LeftButtonDown = 14,
  LeftButtonUp = 15,
  RightButtonDown = 16,
  RightButtonUp = 17,
  MiddleButtonDown = 18,
  MiddleButtonUp = 19,
  KeyDown = 20,
  KeyUp = 21,
  Input = 22,            // a printable character typed (after its `KeyDown`, never with Ctrl)
};

// Modifier bits of key and mouse events.
inline constexpr std::int32_t ModifierShift = 1;
inline constexpr std::int32_t ModifierAlt = 2;
inline constexpr std::int32_t ModifierControl = 4;

// Mouse button bits.
inline constexpr std::int32_t LeftButton = 1;
inline constexpr std::int32_t RightButton = 2;
inline constexpr std::int32_t MiddleButton = 4;

inline constexpr std::int32_t DropText = 1;

// Windows virtual-key codes: of the keys whose code is not their character
// (the windowing layer translates them), and of the letters the grid and the
// designer act on; a letter or a digit is its capital character ('A' = 65).
// A key event's `key` and a window shortcut carry the number: it becomes a
// `VirtualKey` where a key is compared, and a number again where a shortcut
// is registered.
enum class VirtualKey : std::int32_t {
  Backspace = 8,
  Tab = 9,
  Clear = 12,
  Enter = 13,
  Shift = 16,
  Control = 17,
  Alt = 18,
  Pause = 19,
  CapsLock = 20,
  Escape = 27,
  Space = 32,
  PageUp = 33,
  PageDown = 34,
  End = 35,
  Home = 36,
  Left = 37,
  Up = 38,
  Right = 39,
  Down = 40,
  Print = 44,
  Insert = 45,
  Delete = 46,
  V = 86,
  F1 = 112,
  F2 = 113,
  F3 = 114,
  F4 = 115,
  F5 = 116,
  F6 = 117,
  F7 = 118,
  F8 = 119,
  F9 = 120,
  F10 = 121,
  F11 = 122,
  F12 = 123,
  NumLock = 144,
  ScrollLock = 145,
  Semicolon = 186,
  Plus = 187,
  Comma = 188,
  Minus = 189,
  Period = 190,
  Slash = 191,
  BracketLeft = 219,
  BracketRight = 221,
};
constexpr VirtualKey ToVirtualKey(std::int32_t key) { return static_cast<VirtualKey>(key); }
constexpr std::int32_t KeyNumber(VirtualKey key) { return static_cast<std::int32_t>(key); }

// Marks a coordinate that an event does not carry.
inline constexpr std::int32_t NoPosition = INT32_MIN;

struct Event {
  std::int32_t kind = NoEvent;
  std::int32_t window = 0;       // 0: none
  std::int32_t control = 0;      // 0: none
  std::int32_t type = NoControlEvent;
  std::int32_t x = NoPosition;   // mouse or drop position on the control (or the window for window clicks)
  std::int32_t y = NoPosition;
  std::int32_t windowX = NoPosition;  // mouse position in the window's inner area
  std::int32_t windowY = NoPosition;
  std::int32_t buttons = 0;      // buttons held after the event
  std::int32_t key = 0;          // Windows virtual-key code of KeyDown and KeyUp
  std::int32_t modifiers = 0;
  std::int32_t wheelSteps = 0;   // positive away from the user
  char32_t character = 0;        // the character of an Input event
  std::int32_t command = 0;      // the number of a shortcut
  std::int32_t dropType = 0;
  std::u16string text;           // dropped text
  std::int64_t data = 0;         // free for custom events
};

using EventHandler = std::function<void(const Event&)>;

// Blocks until an event is pending, runs the handlers that are due, takes the
// oldest event and returns it.
// A timeout of 0 or more gives up after that many milliseconds with `NoEvent`.
Event WaitEvent(std::int32_t timeoutMs = -1);
// Takes the oldest pending event, or gives `NoEvent` at once.
Event PollEvent();
// Takes the oldest pending event when it is of `kind`, after running the
// handlers that are due, and delivers no Qt input; `NoEvent` when the queue
// is empty or its oldest event is of another kind (which stays queued).
Event TakeNextEventOfKind(std::int32_t kind);
// Appends a custom event to the queue; its handlers run as for a raised one.
void PostEvent(std::int32_t kind, std::int32_t window, std::int32_t control,
               std::int32_t type = 0, std::int64_t data = 0);
// Puts an event that a loop took back at the end of the queue, for the loop
// it belongs to; its handlers, which ran when it was raised, do not run again.
void PostEvent(const Event& event);
// The event taken last; inside a handler, the event whose handlers run.
const Event& CurrentEvent();
// Number of events waiting in the queue (Qt input not yet translated is not counted).
std::size_t PendingEventCount();

// Handlers. `window` 0 and `type` -1 mean any. The result names the binding.
std::int32_t BindEvent(std::int32_t kind, EventHandler handler, std::int32_t window = 0);
std::int32_t BindControlEvent(std::int32_t control, EventHandler handler,
                              std::int32_t type = -1);
void UnbindHandler(std::int32_t binding);
// Drops every binding of a control (done by `FreeControl`).
void UnbindControlHandlers(std::int32_t control);

}  // namespace platform
