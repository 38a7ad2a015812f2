// The drawing surface: a control that shows a picture of its own (what was
// drawn on it) and reports raw mouse and keyboard input.
//
// What must stay true:
// 1. Input order, as the grid and the designer rely on it: a press raises
//    the button-down event; a release raises button-up, then the click; a
//    double click raises button-down, then the double click; a key raises
//    `KeyDown`, then `Input` with the character when it is printable and
//    Ctrl is not held.
// 2. The backing picture has the surface's size (at least 1 x 1) whenever it
//    is used; growing keeps what was drawn and fills the new part white.
// 3. It is made on first use: until then the surface shows white without
//    one, so a surface that is sized again before its first drawing (the
//    designer's form surface is made at the window's first size and then
//    fitted to the form) never fills a picture it does not show.
// 4. A wheel raises one event per whole notch (120); the rest waits for the
//    next turn in the same direction.
// 5. `picturesMade` counts every backing picture made, and only grows.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cassert>

#include "platform/core/page_memory.h"
#include "platform/gui/gui_registry.h"

namespace platform::detail {
namespace {

std::uint64_t picturesMade = 0;

class SurfaceWidget : public QWidget {
 public:
  SurfaceWidget(std::int32_t id, QWidget* parent, std::int32_t flags)
      : QWidget(parent), id_(id), flags_(flags) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy((flags & TakesKeyboard) ? Qt::StrongFocus : Qt::NoFocus);
  }

  // The picture, made or fitted to the surface's size.
  QImage& Picture() {
    Fit();
    return image_;
  }

 protected:
  bool event(QEvent* e) override {
    // Tab and Shift+Tab are keys of the surface, not focus moves.
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
        keyPressEvent(k);
        return true;
      }
    }
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (image_.isNull())
      p.fillRect(rect(), Qt::white);
    else
      p.drawImage(0, 0, image_);
    if ((flags_ & DrawFocusRect) && hasFocus() && width() > 4 && height() > 4) {
      QPen pen(Qt::black);
      pen.setStyle(Qt::DotLine);
      p.setPen(pen);
      p.drawRect(2, 2, width() - 5, height() - 5);
    }
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (!image_.isNull()) Fit();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Mouse(e, {LeftButtonDown});
    if (e->button() == Qt::RightButton) Mouse(e, {RightButtonDown});
    if (e->button() == Qt::MiddleButton) Mouse(e, {MiddleButtonDown});
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Mouse(e, {LeftButtonUp, LeftClick});
    if (e->button() == Qt::RightButton) Mouse(e, {RightButtonUp, RightClick});
    if (e->button() == Qt::MiddleButton) Mouse(e, {MiddleButtonUp});
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Mouse(e, {LeftButtonDown, LeftDoubleClick});
    if (e->button() == Qt::RightButton) Mouse(e, {RightButtonDown, RightDoubleClick});
  }
  void mouseMoveEvent(QMouseEvent* e) override { Mouse(e, {MouseMove}); }
  void enterEvent(QEnterEvent* e) override {
    Event ev = Base(MouseEnter);
    SetPosition(ev, e->position().toPoint());
    RaiseEvent(std::move(ev));
  }
  void leaveEvent(QEvent*) override { RaiseEvent(Base(MouseLeave)); }
  void wheelEvent(QWheelEvent* e) override {
    wheelRest_ += e->angleDelta().y();
    const int steps = wheelRest_ / 120;
    wheelRest_ -= steps * 120;
    if (steps == 0) return;
    Event ev = Base(MouseWheel);
    SetPosition(ev, e->position().toPoint());
    ev.buttons = ButtonBits(e->buttons());
    ev.modifiers = ModifierBits(e->modifiers());
    ev.wheelSteps = steps;
    RaiseEvent(std::move(ev));
  }
  void keyPressEvent(QKeyEvent* e) override {
    Event ev = Base(KeyDown);
    ev.key = VirtualKeyOfQtKey(e->key());
    ev.modifiers = ModifierBits(e->modifiers());
    RaiseEvent(ev);
    const QString text = e->text();
    if (text.isEmpty() || (ev.modifiers & ModifierControl)) return;
    const char32_t c = text.toUcs4().value(0);
    if (c < 0x20 || c == 0x7F) return;
    Event typed = Base(Input);
    typed.modifiers = ev.modifiers;
    typed.character = c;
    RaiseEvent(std::move(typed));
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    Event ev = Base(KeyUp);
    ev.key = VirtualKeyOfQtKey(e->key());
    ev.modifiers = ModifierBits(e->modifiers());
    RaiseEvent(std::move(ev));
  }
  void focusInEvent(QFocusEvent* e) override {
    QWidget::focusInEvent(e);
    update();
    RaiseEvent(Base(Focus));
  }
  void focusOutEvent(QFocusEvent* e) override {
    QWidget::focusOutEvent(e);
    update();
    RaiseEvent(Base(LostFocus));
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (AcceptsDrop() && e->mimeData()->hasText()) e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (AcceptsDrop() && e->mimeData()->hasText()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    if (!AcceptsDrop() || !e->mimeData()->hasText()) return;
    e->acceptProposedAction();
    ControlRecord* c = FindControl(id_);
    Event ev;
    ev.kind = DropEvent;
    ev.window = c->window;
    ev.control = id_;
    SetPosition(ev, e->position().toPoint());
    ev.dropType = DropText;
    ev.text = FromQString(e->mimeData()->text());
    RaiseEvent(std::move(ev));
  }

 private:
  bool AcceptsDrop() const {
    const ControlRecord* c = FindControl(id_);
    return c != nullptr && c->acceptsDrop;
  }
  Event Base(std::int32_t type) const {
    Event ev;
    ev.kind = ControlEvent;
    const ControlRecord* c = FindControl(id_);
    ev.window = c != nullptr ? c->window : 0;
    ev.control = id_;
    ev.type = type;
    return ev;
  }
  void SetPosition(Event& ev, QPoint p) const {
    ev.x = p.x();
    ev.y = p.y();
    const QPoint w = ToWindowInner(this, p);
    ev.windowX = w.x();
    ev.windowY = w.y();
  }
  void Mouse(QMouseEvent* e, std::initializer_list<std::int32_t> types) {
    for (std::int32_t type : types) {
      Event ev = Base(type);
      SetPosition(ev, e->position().toPoint());
      ev.buttons = ButtonBits(e->buttons());
      ev.modifiers = ModifierBits(e->modifiers());
      RaiseEvent(std::move(ev));
    }
  }

  void Fit() {
    const QSize wanted = size().expandedTo(QSize(1, 1));
    if (image_.size() == wanted) return;
    ++picturesMade;
    QImage grown(wanted, QImage::Format_RGB32);
    // Every pixel is written now: the picture's pages come in one request
    // rather than a fault each (a form's or a grid's picture is hundreds).
    if (!grown.isNull()) platform::MakePagesPresent(grown.bits(), static_cast<std::size_t>(grown.sizeInBytes()));
    grown.fill(Qt::white);
    if (!image_.isNull()) {
      QPainter p(&grown);
      p.drawImage(0, 0, image_);
    }
    image_ = std::move(grown);
    assert((image_.isNull() || image_.size() == wanted) && "the backing picture has the surface's size");
  }

  std::int32_t id_;
  std::int32_t flags_;
  int wheelRest_ = 0;
  QImage image_;
};

}  // namespace

std::unique_ptr<QWidget> MakeSurfaceWidget(std::int32_t id, QWidget* parent, std::int32_t flags) {
  return std::make_unique<SurfaceWidget>(id, parent, flags);
}

QImage* SurfaceImage(std::int32_t surface) {
  ControlRecord* c = FindControl(surface);
  if (c == nullptr || c->kind != ControlKind::Surface) return nullptr;
  return &static_cast<SurfaceWidget*>(c->widget.get())->Picture();
}

std::uint64_t SurfacePicturesMade() { return picturesMade; }

void SurfaceChanged(std::int32_t surface) {
  if (ControlRecord* c = FindControl(surface)) c->widget->update();
}

}  // namespace platform::detail
