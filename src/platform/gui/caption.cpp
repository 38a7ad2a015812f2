// The self-drawn caption of a framed window: title, boxes, moving.

#include "platform/gui/caption.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "platform/gui/windows.h"

namespace platform::detail {
namespace {

constexpr int TitleIndent = 6;
constexpr int BoxSlots = 3;

class Caption : public QWidget {
 public:
  Caption(QWidget& window, std::int32_t flags) : QWidget(&window), boxes_(CaptionBoxes(flags)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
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
    // The manager moves the window (so that it keeps it on its screen and
    // knows where the frame went); where no manager takes the move, the
    // caption follows the pointer itself.
    QWindow* handle = window()->windowHandle();
    if (handle != nullptr && handle->startSystemMove()) return;
    dragging_ = true;
    dragOffset_ = e->globalPosition().toPoint() - window()->pos();
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    if (dragging_) window()->move(e->globalPosition().toPoint() - dragOffset_);
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = false;
    const int slot = pressed_;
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
  QPoint dragOffset_;
};

}  // namespace

int CaptionHeightOf(std::int32_t flags) { return (flags & WindowBorderless) ? 0 : CaptionHeight; }

std::vector<CaptionBox> CaptionBoxes(std::int32_t flags) {
  std::vector<CaptionBox> boxes;
  if (flags & WindowBorderless) return boxes;
  if (flags & WindowCloseBox) boxes.push_back(CaptionBox::Close);
  if (flags & WindowMaximizeBox) boxes.push_back(CaptionBox::Maximize);
  if (flags & WindowMinimizeBox) boxes.push_back(CaptionBox::Minimize);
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
