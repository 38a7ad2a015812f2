// Text drags from lists and text drops on controls. The drop side is the
// drawing surface's (it raises `DropEvent`); this file owns starting a drag
// and which controls accept drops.
//
// What must stay true:
// 1. A control accepts drops exactly when its record says so: the record's
//    flag and its widget's are set together.
// 2. While a drag provider is set (the test harness), it takes every drag
//    and no Qt drag starts.
// 3. A real drag starts from the control whose event is being handled, owns
//    its data, and reports true only for a drop that copied.
// 4. Used on the user-interface thread only.

#include "platform/gui/drag_drop.h"

#include <QDrag>
#include <QMimeData>

#include <cassert>

#include "platform/gui/gui_registry.h"

namespace platform {
namespace {

std::function<bool(std::u16string_view)>& Provider() {
  static std::function<bool(std::u16string_view)> provider;
  return provider;
}

}  // namespace

void EnableTextDrop(std::int32_t control, bool enable) {
  detail::ControlRecord* c = detail::FindControl(control);
  if (c == nullptr) return;
  c->acceptsDrop = enable;
  c->widget->setAcceptDrops(enable);
  assert(c->widget->acceptDrops() == c->acceptsDrop && "a control's record and widget agree on drops");
}

bool DragText(std::u16string_view text) {
  if (Provider()) return Provider()(text);
  // The drag starts from the control under the mouse: the list that raised
  // the event being handled.
  detail::ControlRecord* source = detail::FindControl(CurrentEvent().control);
  if (source == nullptr) return false;
  auto mime = std::make_unique<QMimeData>();
  mime->setText(detail::ToQString(text));
  QDrag drag(source->widget.get());
  drag.setMimeData(mime.release());  // the drag owns its data
  return drag.exec(Qt::CopyAction) == Qt::CopyAction;
}

void SetDragProvider(std::function<bool(std::u16string_view)> provider) {
  Provider() = std::move(provider);
}

}  // namespace platform
