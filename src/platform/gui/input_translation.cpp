// Translation of Qt input that concerns more than one widget: keyboard
// shortcuts of a window (matched before any widget of it sees the key),
// clicks on disabled controls (they reach the window as clicks on the
// window), the mouse position per window, and the start of a drag in a list.
// Also the table between Qt keys and Windows virtual-key codes.
//
// What must stay true:
// 1. One filter on the application, installed once it exists, sees every
//    key and mouse event before the widget it goes to.
// 2. A key that matches a shortcut of its window raises the shortcut's
//    command and goes no further; any other key goes on to its widget.
// 3. Every mouse event over a window of the program notes its position in
//    that window's record (inner coordinates) before anything else.
// 4. A list raises one drag start per left press, once the pointer has
//    moved the start distance with the button held; a release ends it.
// 5. Each Qt key in the table has one code; where two keys share a code
//    (Tab and Backtab, Return and Enter) the first is the one a code is
//    sent as, and it reads back as the same code.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <array>
#include <cassert>
#include <cstdlib>

#include "platform/gui/gui_registry.h"

namespace platform::detail {
namespace {

struct KeyCode {
  int qtKey;
  VirtualKey vk;
};

// Qt keys with a virtual-key code other than their own value; letters and
// digits share their codes (Qt::Key_A == 'A' == 65).
using K = VirtualKey;
constexpr std::array<KeyCode, 46> kKeyCodes{{
    {Qt::Key_Backspace, K::Backspace}, {Qt::Key_Tab, K::Tab},         {Qt::Key_Backtab, K::Tab},
    {Qt::Key_Clear, K::Clear},         {Qt::Key_Return, K::Enter},    {Qt::Key_Enter, K::Enter},
    {Qt::Key_Shift, K::Shift},         {Qt::Key_Control, K::Control}, {Qt::Key_Alt, K::Alt},
    {Qt::Key_Pause, K::Pause},         {Qt::Key_CapsLock, K::CapsLock}, {Qt::Key_Escape, K::Escape},
    {Qt::Key_Space, K::Space},         {Qt::Key_PageUp, K::PageUp},   {Qt::Key_PageDown, K::PageDown},
    {Qt::Key_End, K::End},             {Qt::Key_Home, K::Home},       {Qt::Key_Left, K::Left},
    {Qt::Key_Up, K::Up},               {Qt::Key_Right, K::Right},     {Qt::Key_Down, K::Down},
    {Qt::Key_Print, K::Print},         {Qt::Key_Insert, K::Insert},   {Qt::Key_Delete, K::Delete},
    {Qt::Key_F1, K::F1},               {Qt::Key_F2, K::F2},           {Qt::Key_F3, K::F3},
    {Qt::Key_F4, K::F4},               {Qt::Key_F5, K::F5},           {Qt::Key_F6, K::F6},
    {Qt::Key_F7, K::F7},               {Qt::Key_F8, K::F8},           {Qt::Key_F9, K::F9},
    {Qt::Key_F10, K::F10},             {Qt::Key_F11, K::F11},         {Qt::Key_F12, K::F12},
    {Qt::Key_NumLock, K::NumLock},     {Qt::Key_ScrollLock, K::ScrollLock}, {Qt::Key_Semicolon, K::Semicolon},
    {Qt::Key_Plus, K::Plus},           {Qt::Key_Comma, K::Comma},     {Qt::Key_Minus, K::Minus},
    {Qt::Key_Period, K::Period},       {Qt::Key_Slash, K::Slash},     {Qt::Key_BracketLeft, K::BracketLeft},
    {Qt::Key_BracketRight, K::BracketRight},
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
    if (k.qtKey == qtKey) return KeyNumber(k.vk);
  return 0;
}

int QtKeyOfVirtualKey(std::int32_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  for (const KeyCode& k : kKeyCodes) {
    if (k.vk != ToVirtualKey(vk)) continue;
    assert(VirtualKeyOfQtKey(k.qtKey) == KeyNumber(k.vk) && "a key sent as a code reads back as it");
    return k.qtKey;
  }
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
