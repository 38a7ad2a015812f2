// The self-drawn caption of a framed window: title, boxes, moving.
//
// What must stay true:
// 1. The boxes are fixed when the caption is made, from the window's flags,
//    at most one per slot from the right: close, maximise, minimise.
// 2. `pressed_` names a slot only between a left press on that box and the
//    release; a box acts only when the release comes over the box pressed.
// 3. `dragging_` is set only by a left press outside the boxes on a window
//    that is not maximised, and ends with the release or the first move
//    without the button; while it lasts the frame stands where it stood at
//    the press, moved by as much as the pointer moved since.
// 4. The close box only asks the window to close (its close request); the
//    program decides.

#include "platform/gui/caption.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <cassert>
#include <optional>

#include "platform/gui/window_manager_hints.h"
#include "platform/gui/windows.h"

namespace platform::detail {
namespace {

constexpr int TitleIndent = 6;
constexpr int BoxSlots = 3;

// Where the frame of `window` stands now. Qt's copy of the frame's size is
// only as new as the manager's events it has taken (and none yet for a
// window shown maximised and set back), so on X it is the frame the manager
// reports now around the client's place.
QPoint FramePosition(QWidget& window) {
  if (const std::optional<QMargins> frame = ManagerFrame(window))
    return window.geometry().topLeft() - QPoint(frame->left(), frame->top());
  return window.frameGeometry().topLeft();
}

class Caption : public QWidget {
 public:
  Caption(QWidget& window, std::int32_t flags) : QWidget(&window), boxes_(CaptionBoxes(flags)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a button come too, so that one can end a drag whose
    // release went elsewhere.
    setMouseTracking(true);
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // The caption shows whether its window is active, the title and the
    // maximise box's state; each change comes to the window.
    if (watched == parent() &&
        (e->type() == QEvent::ActivationChange || e->type() == QEvent::WindowTitleChange ||
         e->type() == QEvent::WindowStateChange))
      update();
    return false;
  }

  void paintEvent(QPaintEvent*) override {
    const bool active = window()->isActiveWindow();
    const QColor background = active ? QColor(0x3a, 0x5f, 0x8f) : QColor(0x8c, 0x8c, 0x8c);
    const QColor box = active ? QColor(0x5a, 0x80, 0xb0) : QColor(0xaa, 0xaa, 0xaa);
    const QColor pressedBox = active ? QColor(0x27, 0x45, 0x6b) : QColor(0x70, 0x70, 0x70);
    QPainter p(this);
    p.fillRect(rect(), background);
    p.setPen(Qt::white);
    const QRect title = CaptionTitleRect(width());
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, title.width()));
    for (std::size_t slot = 0; slot < boxes_.size(); ++slot) {
      const QRect r = CaptionBoxRect(width(), static_cast<int>(slot));
      p.fillRect(r, static_cast<int>(slot) == pressed_ ? pressedBox : box);
      DrawGlyph(p, boxes_[slot], r.adjusted(5, 5, -5, -5));
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    pressed_ = SlotAt(e->position().toPoint());
    if (pressed_ >= 0) {
      update();
      return;
    }
    // The caption moves its window itself while the button is held, rather
    // than hand the move to the window manager: the manager takes a move
    // only once it holds the pointer, so a release that comes before (a
    // quick click, a touchpad's tap) would leave it moving the window with
    // no button held; and Qt tells it where the move began from the last
    // press on the window's own native window, which is not the caption's
    // when the caption has a native window of its own (Qt gives it one as
    // soon as the inner area needs one). A maximised window stays put.
    if (window()->isMaximized()) return;
    dragging_ = true;
    dragStart_ = e->globalPosition().toPoint();
    frameStart_ = FramePosition(*window());
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    if (!dragging_) return;
    // A release the caption never saw (the pointer taken away meanwhile)
    // ends the drag at the first move without the button.
    if (!(e->buttons() & Qt::LeftButton)) {
      dragging_ = false;
      return;
    }
    const QPoint frame =
        DraggedFramePosition(frameStart_, dragStart_, e->globalPosition().toPoint());
    // The frame's place is asked for as such (the window's gravity is the
    // frame's), so the client's distance to it does not matter.
    if (QWindow* handle = window()->windowHandle()) handle->setFramePosition(frame);
    else window()->move(frame);
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = false;
    const int slot = pressed_;
    assert(slot < static_cast<int>(boxes_.size()) && "a pressed slot names one of the boxes");
    pressed_ = -1;
    update();
    if (slot >= 0 && slot == SlotAt(e->position().toPoint()))
      Press(boxes_[static_cast<std::size_t>(slot)]);
  }

  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    if (SlotAt(e->position().toPoint()) >= 0) {
      mousePressEvent(e);
      return;
    }
    // As on a manager's title bar: a double click maximises or restores,
    // but only a window that has the maximise box.
    for (CaptionBox b : boxes_)
      if (b == CaptionBox::Maximize) Press(b);
  }

 private:
  int SlotAt(QPoint point) const {
    for (std::size_t slot = 0; slot < boxes_.size(); ++slot)
      if (CaptionBoxRect(width(), static_cast<int>(slot)).contains(point))
        return static_cast<int>(slot);
    return -1;
  }

  void Press(CaptionBox b) {
    QWidget* w = window();
    switch (b) {
      case CaptionBox::Close: w->close(); break;  // the window's close request
      case CaptionBox::Minimize: w->showMinimized(); break;
      case CaptionBox::Maximize:
        if (w->isMaximized()) w->showNormal();
        else w->showMaximized();
        break;
    }
  }

  void DrawGlyph(QPainter& p, CaptionBox b, const QRect& r) const {
    p.setPen(QPen(Qt::white, 2));
    switch (b) {
      case CaptionBox::Close:
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
        break;
      case CaptionBox::Minimize: p.drawLine(r.bottomLeft(), r.bottomRight()); break;
      case CaptionBox::Maximize:
        if (window()->isMaximized()) {
          p.setPen(QPen(Qt::white, 1));
          p.drawRect(r.adjusted(0, 3, -3, 0));
          p.drawLine(r.left() + 3, r.top(), r.right(), r.top());
          p.drawLine(r.right(), r.top(), r.right(), r.bottom() - 3);
        } else {
          p.drawRect(r.adjusted(1, 1, -1, -1));
        }
        break;
    }
  }

  std::vector<CaptionBox> boxes_;
  int pressed_ = -1;
  bool dragging_ = false;
  QPoint dragStart_;   // the pointer on the screen at the press
  QPoint frameStart_;  // the frame's top-left then
};

}  // namespace

QPoint DraggedFramePosition(QPoint frameAtPress, QPoint pointerAtPress, QPoint pointer) {
  return frameAtPress + (pointer - pointerAtPress);
}

int CaptionHeightOf(std::int32_t flags) { return (flags & WindowBorderless) ? 0 : CaptionHeight; }

std::vector<CaptionBox> CaptionBoxes(std::int32_t flags) {
  std::vector<CaptionBox> boxes;
  if (flags & WindowBorderless) return boxes;
  if (flags & WindowCloseBox) boxes.push_back(CaptionBox::Close);
  if (flags & WindowMaximizeBox) boxes.push_back(CaptionBox::Maximize);
  if (flags & WindowMinimizeBox) boxes.push_back(CaptionBox::Minimize);
  assert(boxes.size() <= static_cast<std::size_t>(BoxSlots) && "each box has a slot of its own");
  return boxes;
}

QRect CaptionBoxRect(int width, int slot) {
  const int right = width - CaptionBoxGap - slot * (CaptionBoxSize + CaptionBoxGap);
  return {right - CaptionBoxSize, (CaptionHeight - CaptionBoxSize) / 2, CaptionBoxSize,
          CaptionBoxSize};
}

QRect CaptionTitleRect(int width) {
  const int end = CaptionBoxRect(width, BoxSlots - 1).left() - CaptionBoxGap;
  return {TitleIndent, 0, std::max(end - TitleIndent, 0), CaptionHeight};
}

QWidget* CreateCaption(QWidget& window, std::int32_t flags) {
  if (CaptionHeightOf(flags) == 0) return nullptr;
  return new Caption(window, flags);
}

}  // namespace platform::detail
