// The numbers of windows and controls and the records behind them.

#include "platform/gui/gui_registry.h"

#include <QVariant>

namespace platform::detail {

// Lookups go from a number through a map to its record, or from a Qt widget through a dynamic
// property to a number and then the record. A number absent from its map gives null, and the maps
// keep ownership of what is returned.
Registry& Gui() {
  // Never destroyed: widgets must not outlive Qt's globals at process exit;
  // ShutdownGui empties it.
  static Registry& registry = *new Registry;
  return registry;
}

WindowRecord* FindWindow(std::int32_t window) {
  auto it = Gui().windows.find(window);
  return it == Gui().windows.end() ? nullptr : it->second.get();
}

ControlRecord* FindControl(std::int32_t control) {
  auto it = Gui().controls.find(control);
  return it == Gui().controls.end() ? nullptr : it->second.get();
}

ControlRecord* ControlOfWidget(const QObject* widget) {
  for (const QObject* o = widget; o != nullptr; o = o->parent()) {
    const QVariant v = o->property("varnioControl");
    if (v.isValid()) return FindControl(v.toInt());
    // Stops the climb at a window's widget, so a window parented under another never resolves to a
    // control of that one.
    if (o->property("varnioWindow").isValid()) return nullptr;
  }
  return nullptr;
}

WindowRecord* WindowOfWidget(const QWidget* widget) {
  if (widget == nullptr) return nullptr;
  const QWidget* top = widget->window();
  const QVariant v = top->property("varnioWindow");
  return v.isValid() ? FindWindow(v.toInt()) : nullptr;
}

QPoint ToWindowInner(const QWidget* widget, QPoint point) {
  const QWidget* top = widget->window();
  const WindowRecord* w = WindowOfWidget(widget);
  const QWidget* inner = w != nullptr && w->inner != nullptr ? w->inner : top;
  if (widget == inner) return point;
  const QPoint inTop = widget == top ? point : widget->mapTo(top, point);
  // `inner` is a direct child of `top`, so one subtraction suffices: y 10 in `top` with `inner` at
  // y 30 gives -20.
  return inner == top ? inTop : inTop - inner->pos();
}

}  // namespace platform::detail
