#pragma once
// Internal to the windowing layer: the records behind window and control
// numbers, and the raising of events from Qt callbacks.
//
// What must stay true:
// 1. Every window number maps to one `WindowRecord` that owns its top-level
//    widget; every control number maps to one `ControlRecord` that owns the
//    control's outermost widget, which Qt parents into the window.
// 2. A window's controls are freed before the window's widget is destroyed,
//    a container's controls before the container, and tool windows before
//    their owner, so Qt never deletes a widget that a record still owns.
// 3. Every widget of a control (its inner parts included) carries the control
//    number in the property "varnioControl"; window widgets carry "varnioWindow".
// 4. `programmaticChange` is above 0 while the program itself changes a
//    control; signals seen then raise no events.

#include <QImage>
#include <QWidget>

#include <cassert>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/events.h"

namespace platform::detail {

using platform::ControlKind;

struct Shortcut {
  std::int32_t code = 0;
  std::int32_t command = 0;
};

struct WindowRecord {
  std::int32_t id = 0;
  std::int32_t flags = 0;
  std::int32_t owner = 0;
  std::unique_ptr<QWidget> widget;  // a WindowWidget: the top-level widget
  // The inner area, a child of `widget` below its caption: the parent of the
  // window's controls, the layer of its own drawing, the target of clicks.
  QWidget* inner = nullptr;
  std::vector<Shortcut> shortcuts;
  std::int32_t mouseX = NoPosition;
  std::int32_t mouseY = NoPosition;
  bool repaintQueued = false;
  bool opening = false;   // no window events while it is being built
  std::uint64_t opened = 0;  // rank in the order of opening
  // Where the window's frame stands: as the program last placed it, or the
  // user moved it. A resize keeps the frame there.
  int frameX = 0;
  int frameY = 0;
  QImage drawn;           // what was drawn on the window itself; null until drawn on
};

struct ControlRecord {
  std::int32_t id = 0;
  std::int32_t window = 0;
  std::int32_t container = 0;       // the container control it was created in, 0 for the window
  ControlKind kind = ControlKind::Label;
  std::unique_ptr<QWidget> widget;  // outermost widget, parented into the window
  QWidget* inner = nullptr;         // the part that holds text and state (may equal widget)
  std::intptr_t data = 0;
  std::int32_t font = 0;
  std::int32_t picture = 0;         // picture view: the picture shown
  std::int32_t cursor = 0;
  bool acceptsDrop = false;
  SurfaceInput input;               // surface: state of its event taken last
  // Report and plain lists: where a left press began, for drag detection.
  bool pressActive = false;
  bool dragRaised = false;
  int pressX = 0;
  int pressY = 0;
  bool dateEmpty = false;           // date picker with DateCheckBox
};

struct Registry {
  std::map<std::int32_t, std::unique_ptr<WindowRecord>> windows;
  std::map<std::int32_t, std::unique_ptr<ControlRecord>> controls;
  std::int32_t nextWindowId = 1000000;
  std::int32_t nextControlId = 1000000;
  std::uint64_t windowsOpened = 0;
  int programmaticChange = 0;
};

Registry& Gui();
WindowRecord* FindWindow(std::int32_t window);
ControlRecord* FindControl(std::int32_t control);
// The control a widget belongs to (walking up to its parents), or null.
ControlRecord* ControlOfWidget(const QObject* widget);
// The window whose widget is the top-level of `widget`, or null.
WindowRecord* WindowOfWidget(const QWidget* widget);
void FreeWindowControls(std::int32_t window);
// The window a requester belongs to, so that no click on another window of
// the program can bury it: the open modal window, else the active window,
// else the visible window opened last; null when none is shown.
QWidget* DialogOwner();

// Appends an event raised by the user's input; nothing while the window is
// being opened or the program itself is changing a control.
void RaiseEvent(Event event);
void RaiseControlEvent(const ControlRecord& control, std::int32_t type);
// Position in its window's inner area of a point of a widget (for
// `Event::windowX` / `windowY`); above the inner area (the caption) y < 0.
QPoint ToWindowInner(const QWidget* widget, QPoint point);

// Guard for programmatic changes.
struct ProgrammaticChange {
  ProgrammaticChange() { ++Gui().programmaticChange; }
  ~ProgrammaticChange() {
    assert(Gui().programmaticChange > 0 && "each programmatic change ends once");
    --Gui().programmaticChange;
  }
  ProgrammaticChange(const ProgrammaticChange&) = delete;
  ProgrammaticChange& operator=(const ProgrammaticChange&) = delete;
};

// Hooks of the test harness into waiting. `tick` runs at every wait and poll
// (the time limit); `idle` runs when `WaitEvent` would block and returns
// false when it has nothing more to do.
struct WaitHooks {
  std::function<void()> tick;
  std::function<bool()> idle;
};
void SetWaitHooks(WaitHooks hooks);
// How often a blocking wait has slept until Qt woke it, since the start.
std::uint64_t WaitSleepCount();
void ResetEventQueue();

// Runs the handlers of the input translation (installed by InitGui).
void InstallInputTranslation();

// Virtual-key code of a Qt key (0 when it has none), and the way back.
std::int32_t VirtualKeyOfQtKey(int qtKey);
int QtKeyOfVirtualKey(std::int32_t vk);
std::int32_t ModifierBits(Qt::KeyboardModifiers modifiers);
std::int32_t ButtonBits(Qt::MouseButtons buttons);

// Surface backing store (for drawing and pixel reads).
QImage* SurfaceImage(std::int32_t surface);
void SurfaceChanged(std::int32_t surface);
// How many surface pictures have been made or refitted in this process:
// each is a whole fill of the surface, so the count pins how often that
// happens.
std::uint64_t SurfacePicturesMade();
// A window's own drawing layer, made on first use at the inner size.
QImage* WindowImage(std::int32_t window);
void WindowImageChanged(std::int32_t window);
// Picture store access for drawing.
QImage* PictureImage(std::int32_t picture);
// Font store access.
const QFont* FontOf(std::int32_t font);
void FreeAllPictures();
void FreeAllFonts();

inline QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}
inline std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<std::size_t>(text.size()));
}
inline QColor ToQColor(std::int32_t color) {
  return QColor(color & 255, (color >> 8) & 255, (color >> 16) & 255);
}
inline std::int32_t FromQRgb(QRgb rgb) {
  return qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16);
}

}  // namespace platform::detail
