// Translation of Qt input that concerns more than one widget: keyboard
// shortcuts of a window (matched before any widget of it sees the key),
// clicks on disabled controls (they reach the window as clicks on the
// window), the mouse position per window, and the start of a drag in a list.
// Also the table between Qt keys and Windows virtual-key codes.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <array>
#include <cstdlib>

#include "platform/gui/gui_registry.h"

namespace platform::detail {
namespace {

struct KeyCode {
  int qtKey;
  std::int32_t vk;
};

// Qt keys with a virtual-key code other than their own value; letters and
// digits share their codes (Qt::Key_A == 'A' == 65).
constexpr std::array<KeyCode, 46> kKeyCodes{{
    {Qt::Key_Backspace, 8},   {Qt::Key_Tab, 9},        {Qt::Key_Backtab, 9},
    {Qt::Key_Clear, 12},      {Qt::Key_Return, 13},    {Qt::Key_Enter, 13},
    {Qt::Key_Shift, 16},      {Qt::Key_Control, 17},   {Qt::Key_Alt, 18},
    {Qt::Key_Pause, 19},      {Qt::Key_CapsLock, 20},  {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},      {Qt::Key_PageUp, 33},    {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},        {Qt::Key_Home, 36},      {Qt::Key_Left, 37},
    {Qt::Key_Up, 38},         {Qt::Key_Right, 39},     {Qt::Key_Down, 40},
    {Qt::Key_Print, 44},      {Qt::Key_Insert, 45},    {Qt::Key_Delete, 46},
    {Qt::Key_F1, 112},        {Qt::Key_F2, 113},       {Qt::Key_F3, 114},
    {Qt::Key_F4, 115},        {Qt::Key_F5, 116},       {Qt::Key_F6, 117},
    {Qt::Key_F7, 118},        {Qt::Key_F8, 119},       {Qt::Key_F9, 120},
    {Qt::Key_F10, 121},       {Qt::Key_F11, 122},      {Qt::Key_F12, 123},
    {Qt::Key_NumLock, 144},   {Qt::Key_ScrollLock, 145}, {Qt::Key_Semicolon, 186},
    {Qt::Key_Plus, 187},      {Qt::Key_Comma, 188},    {Qt::Key_Minus, 189},
    {Qt::Key_Period, 190},    {Qt::Key_Slash, 191},    {Qt::Key_BracketLeft, 219},
    {Qt::Key_BracketRight, 221},
}};

void RaiseWindowClick(WindowRecord& w, std::int32_t kind, const QWidget* widget,
                      const QMouseEvent* e) {
  const QPoint p = ToWindowInner(widget, e->position().toPoint());
  Event ev;
  ev.kind = kind;
  ev.window = w.id;
  ev.x = ev.windowX = p.x();
  ev.y = ev.windowY = p.y();
  ev.buttons = ButtonBits(e->buttons());
  ev.modifiers = ModifierBits(e->modifiers());
  RaiseEvent(std::move(ev));
}

bool IsList(const ControlRecord& c) {
  return c.kind == ControlKind::ReportList || c.kind == ControlKind::PlainList;
}

class InputTranslation : public QObject {
 public:
  bool eventFilter(QObject* receiver, QEvent* e) override {
    if (!receiver->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(receiver);
    switch (e->type()) {
      case QEvent::KeyPress:
        return Shortcut(widget, static_cast<QKeyEvent*>(e));
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        return Mouse(widget, static_cast<QMouseEvent*>(e));
      default:
        return false;
    }
  }

 private:
  static bool Shortcut(QWidget* widget, QKeyEvent* e) {
    WindowRecord* w = WindowOfWidget(widget);
    if (w == nullptr || w->shortcuts.empty()) return false;
    std::int32_t code = VirtualKeyOfQtKey(e->key());
    if (code == 0) return false;
    const std::int32_t mods = ModifierBits(e->modifiers());
    if (mods & ModifierShift) code |= ShortcutShift;
    if (mods & ModifierControl) code |= ShortcutControl;
    if (mods & ModifierAlt) code |= ShortcutAlt;
    for (const detail::Shortcut& s : w->shortcuts) {
      if (s.code != code) continue;
      Event ev;
      ev.kind = ShortcutEvent;
      ev.window = w->id;
      ev.command = s.command;
      ev.key = code & 0xFFFF;
      ev.modifiers = mods;
      RaiseEvent(std::move(ev));
      return true;
    }
    return false;
  }

  static bool Mouse(QWidget* widget, QMouseEvent* e) {
    WindowRecord* w = WindowOfWidget(widget);
    if (w == nullptr) return false;
    const QPoint inWindow = ToWindowInner(widget, e->position().toPoint());
    w->mouseX = inWindow.x();
    w->mouseY = inWindow.y();
    ControlRecord* c = ControlOfWidget(widget);
    if (c == nullptr) return false;
    if (!c->widget->isEnabled()) {
      if (e->type() == QEvent::MouseButtonPress && e->button() == Qt::LeftButton)
        RaiseWindowClick(*w, LeftClickEvent, widget, e);
      if (e->type() == QEvent::MouseButtonPress && e->button() == Qt::RightButton)
        RaiseWindowClick(*w, RightClickEvent, widget, e);
      if (e->type() == QEvent::MouseButtonDblClick && e->button() == Qt::LeftButton)
        RaiseWindowClick(*w, LeftDoubleClickEvent, widget, e);
      return true;
    }
    if (IsList(*c)) ListDrag(*c, e);
    return false;
  }

  static void ListDrag(ControlRecord& c, QMouseEvent* e) {
    const QPoint p = e->globalPosition().toPoint();
    if (e->type() == QEvent::MouseButtonPress && e->button() == Qt::LeftButton) {
      c.pressActive = true;
      c.dragRaised = false;
      c.pressX = p.x();
      c.pressY = p.y();
    } else if (e->type() == QEvent::MouseButtonRelease) {
      c.pressActive = false;
    } else if (e->type() == QEvent::MouseMove && c.pressActive && !c.dragRaised &&
               (e->buttons() & Qt::LeftButton)) {
      if (std::abs(p.x() - c.pressX) + std::abs(p.y() - c.pressY) >=
          QApplication::startDragDistance()) {
        c.dragRaised = true;
        RaiseControlEvent(c, DragStart);
      }
    }
  }
};

}  // namespace

std::int32_t VirtualKeyOfQtKey(int qtKey) {
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return qtKey;
  for (const KeyCode& k : kKeyCodes)
    if (k.qtKey == qtKey) return k.vk;
  return 0;
}

int QtKeyOfVirtualKey(std::int32_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  for (const KeyCode& k : kKeyCodes)
    if (k.vk == vk) return k.qtKey;
  return 0;
}

std::int32_t ModifierBits(Qt::KeyboardModifiers modifiers) {
  std::int32_t bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= ModifierShift;
  if (modifiers & Qt::AltModifier) bits |= ModifierAlt;
  if (modifiers & Qt::ControlModifier) bits |= ModifierControl;
  return bits;
}

std::int32_t ButtonBits(Qt::MouseButtons buttons) {
  std::int32_t bits = 0;
  if (buttons & Qt::LeftButton) bits |= LeftButton;
  if (buttons & Qt::RightButton) bits |= RightButton;
  if (buttons & Qt::MiddleButton) bits |= MiddleButton;
  return bits;
}

void InstallInputTranslation() {
  static InputTranslation filter;
  static bool installed = false;
  if (!installed && QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->installEventFilter(&filter);
    installed = true;
  }
}

}  // namespace platform::detail
