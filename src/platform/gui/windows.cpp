// Top-level windows: opening, closing, geometry, state, and the window
// events raised from Qt (close request, size, move, state, activation,
// repaint, clicks on the window itself).
//
// A framed window's top-level widget holds the caption the window draws
// itself (caption.h) and, below it, the inner area with the controls; the
// program's sizes and inner positions are the inner area's.
//
// A close request (the manager's, or the caption's close box) only raises
// `CloseWindowEvent`; the window closes when the
// program calls `CloseWindow`. A window with an owner is transient for it (a
// tool window, or without `WindowTool` a dialog), so the window manager keeps
// it above the owner; the requesters (dialogs.cpp) take their owner from
// `DialogOwner`. Shortcuts are kept per window and matched by
// the input translation before a key reaches any widget of the window.
//
// What must stay true:
// 1. A window number names one record while the window is open; opening a
//    number that is open closes that window first, and AnyId takes the next
//    number not in use from 1,000,000 on.
// 2. A window's owned windows close before it, and its controls before its
//    widget goes: Qt never deletes a widget a record still owns.
// 3. `opening` is true while the window is being built or closed: its
//    widget's events then raise no window events.
// 4. `opened` ranks the windows by their opening and only grows; the owner
//    of a requester without an active window is the visible one ranked last.
// 5. `frameX` and `frameY` are where the frame stands: where the program
//    last put it or the user moved it; a resize keeps it there.
// 6. A window's own drawing (`drawn`) has the inner area's size whenever it
//    is drawn on; growing keeps what was drawn, the rest is transparent.

#include "platform/gui/windows.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <cassert>
#include <optional>

#include "platform/core/page_memory.h"
#include "platform/gui/caption.h"
#include "platform/gui/controls.h"
#include "platform/gui/gui_registry.h"
#include "platform/gui/window_manager_hints.h"

namespace platform {
namespace detail {
namespace {

void RaiseWindowEvent(std::int32_t window, std::int32_t kind) {
  Event ev;
  ev.kind = kind;
  ev.window = window;
  RaiseEvent(std::move(ev));
}

// The window's inner area: below the caption, it holds the controls and the
// window's own drawing, and takes the clicks on the window itself.
class InnerArea : public QWidget {
 public:
  InnerArea(std::int32_t id, QWidget& window) : QWidget(&window), id_(id) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (WindowRecord* w = FindWindow(id_); w != nullptr && !w->drawn.isNull()) {
      QPainter p(this);
      p.drawImage(0, 0, w->drawn);
    }
    RaiseWindowEvent(id_, RepaintEvent);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) RaiseClick(LeftClickEvent, e);
    if (e->button() == Qt::RightButton) RaiseClick(RightClickEvent, e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) RaiseClick(LeftDoubleClickEvent, e);
  }

 private:
  void RaiseClick(std::int32_t kind, QMouseEvent* e) {
    Event ev;
    ev.kind = kind;
    ev.window = id_;
    ev.x = ev.windowX = e->position().toPoint().x();
    ev.y = ev.windowY = e->position().toPoint().y();
    ev.buttons = ButtonBits(e->buttons());
    ev.modifiers = ModifierBits(e->modifiers());
    RaiseEvent(std::move(ev));
  }

  std::int32_t id_;
};

// Gives a shown window's backing store the window's size ahead of the
// toolkit's next painting, and makes the store's new pages present in one
// request: the first painting writes every pixel of them (the window's
// background and its controls), and a fault for each page costs far more
// than the one request. The whole window is marked for painting, as the
// toolkit marks it itself when it finds the store resized.
void PrepareBackingStore(QWidget& window) {
  QBackingStore* store = window.backingStore();
  if (store == nullptr || !window.isVisible() || !window.updatesEnabled()) return;
  const QSize size = window.size();
  if (size.isEmpty() || store->size() == size) return;
  store->resize(size);
  window.update();
  if (const auto* image = dynamic_cast<const QImage*>(store->paintDevice());
      image != nullptr && !image->isNull())
    MakePagesPresent(const_cast<uchar*>(image->constBits()),
                     static_cast<std::size_t>(image->sizeInBytes()));
}

// Paints of a top-level widget start from its native window's expose or
// from an update request to either.
class BackingStorePreparer : public QObject {
 public:
  explicit BackingStorePreparer(QWidget& window) : QObject(&window), window_(window) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Expose || e->type() == QEvent::UpdateRequest)
      PrepareBackingStore(window_);
    return false;
  }

 private:
  QWidget& window_;
};

// The top-level widget: the caption at its top, the inner area below it.
class WindowWidget : public QWidget {
 public:
  WindowWidget(std::int32_t id, std::int32_t flags, QWidget* owner, Qt::WindowFlags qtFlags)
      : QWidget(owner, qtFlags), id_(id), captionHeight_(CaptionHeightOf(flags)) {
    setProperty("varnioWindow", id);
    caption_ = CreateCaption(*this, flags);
    inner_ = new InnerArea(id, *this);
    Place();
  }
  QWidget* inner() const { return inner_; }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::UpdateRequest) PrepareBackingStore(*this);
    // The native window exists once the widget is shown.
    if (e->type() == QEvent::Show && preparer_ == nullptr && windowHandle() != nullptr) {
      preparer_ = new BackingStorePreparer(*this);  // owned by this widget
      windowHandle()->installEventFilter(preparer_);
    }
    return QWidget::event(e);
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    Raise(CloseWindowEvent);
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    Place();
    Raise(SizeWindowEvent);
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    // A move by the user (or the window manager) once the frame is known.
    if (e->spontaneous() && isVisible() && !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) &&
        frameGeometry() != geometry()) {
      if (WindowRecord* w = FindWindow(id_); w != nullptr && !w->opening) {
        w->frameX = frameGeometry().x();
        w->frameY = frameGeometry().y();
      }
    }
    Raise(MoveWindowEvent);
  }
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
      const auto old = static_cast<QWindowStateChangeEvent*>(e)->oldState();
      const auto now = windowState();
      if ((now & Qt::WindowMinimized) && !(old & Qt::WindowMinimized)) {
        Raise(MinimizeWindowEvent);
      } else if ((now & Qt::WindowMaximized) && !(old & Qt::WindowMaximized)) {
        Raise(MaximizeWindowEvent);
      } else if (!(now & (Qt::WindowMinimized | Qt::WindowMaximized)) &&
                 (old & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        Raise(RestoreWindowEvent);
      }
    } else if (e->type() == QEvent::ActivationChange) {
      Raise(isActiveWindow() ? ActivateWindowEvent : DeactivateWindowEvent);
    }
  }

 private:
  // The inner area's size is the window's, less the caption, at once: the
  // size event raised next reports it.
  void Place() {
    if (caption_ != nullptr) caption_->setGeometry(0, 0, width(), captionHeight_);
    inner_->setGeometry(0, captionHeight_, width(), std::max(height() - captionHeight_, 0));
  }
  void Raise(std::int32_t kind) { RaiseWindowEvent(id_, kind); }

  std::int32_t id_;
  int captionHeight_;
  QWidget* caption_ = nullptr;
  InnerArea* inner_ = nullptr;
  BackingStorePreparer* preparer_ = nullptr;
};

// Qt sets the owner as transient parent only for tool and dialog windows.
Qt::WindowFlags QtFlags(std::int32_t flags, bool owned) {
  Qt::WindowFlags f = (flags & WindowTool) ? Qt::Tool : owned ? Qt::Dialog : Qt::Window;
  if (flags & WindowBorderless) {
    f |= Qt::FramelessWindowHint;
  } else {
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (flags & WindowCloseBox) f |= Qt::WindowCloseButtonHint;
    if (flags & WindowMinimizeBox) f |= Qt::WindowMinimizeButtonHint;
    if (flags & WindowMaximizeBox) f |= Qt::WindowMaximizeButtonHint;
  }
  if (flags & WindowStayOnTop) f |= Qt::WindowStaysOnTopHint;
  return f;
}

void ApplyInnerSize(WindowRecord& w, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1) + CaptionHeightOf(w.flags);
  if (w.flags & WindowSizeable) {
    w.widget->setMinimumSize(0, 0);
    w.widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w.widget->resize(width, height);
  } else {
    w.widget->setFixedSize(width, height);
  }
}

}  // namespace

void FreeWindowControls(std::int32_t window) {
  // Controls inside containers first, so that no container takes a control
  // that a record still owns down with it.
  for (;;) {
    std::int32_t victim = 0;
    for (const auto& [id, c] : Gui().controls) {
      if (c->window != window) continue;
      victim = id;
      if (c->container != 0) break;
    }
    if (victim == 0) return;
    FreeControl(victim);
  }
}

}  // namespace detail

using detail::FindWindow;
using detail::Gui;
using detail::WindowRecord;

std::int32_t OpenWindow(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height, std::u16string_view title, std::int32_t flags,
                        std::int32_t owner) {
  if (QCoreApplication::instance() == nullptr) return 0;
  if (id == AnyId) {
    while (FindWindow(Gui().nextWindowId) != nullptr) ++Gui().nextWindowId;
    id = Gui().nextWindowId++;
  } else if (id <= 0) {
    return 0;
  } else if (FindWindow(id) != nullptr) {
    CloseWindow(id);
  }
  WindowRecord* ownerRecord = owner != 0 ? FindWindow(owner) : nullptr;
  auto record = std::make_unique<WindowRecord>();
  record->id = id;
  record->flags = flags;
  record->owner = ownerRecord != nullptr ? owner : 0;
  record->opening = true;
  auto widget = std::make_unique<detail::WindowWidget>(
      id, flags, ownerRecord != nullptr ? ownerRecord->widget.get() : nullptr,
      detail::QtFlags(flags, ownerRecord != nullptr));
  record->inner = widget->inner();
  record->widget = std::move(widget);
  record->opened = ++Gui().windowsOpened;
  assert(FindWindow(id) == nullptr && "a number names one open window");
  WindowRecord& w = *record;
  Gui().windows[id] = std::move(record);

  w.widget->setWindowTitle(detail::ToQString(title));
  w.widget->setAttribute(Qt::WA_DeleteOnClose, false);
  if (flags & WindowModal) w.widget->setWindowModality(Qt::ApplicationModal);
  detail::ApplyInnerSize(w, width, height);
  if (flags & WindowCentered) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    x = area.x() + (area.width() - width) / 2;
    y = area.y() + (area.height() - height - detail::CaptionHeightOf(flags)) / 2;
  }
  w.widget->move(x, y);
  w.frameX = x;
  w.frameY = y;
  detail::ApplyWindowManagerHints(*w.widget, flags);
  if (!(flags & WindowInvisible)) {
    if (flags & WindowMaximized)
      w.widget->showMaximized();
    else
      w.widget->show();
  }
  w.opening = false;
  return id;
}

void CloseWindow(std::int32_t window) {
  if (FindWindow(window) == nullptr) return;
  // Owned tool windows go first: Qt would delete them with their owner.
  for (;;) {
    std::int32_t owned = 0;
    for (const auto& [id, w] : Gui().windows)
      if (w->owner == window) owned = id;
    if (owned == 0) break;
    CloseWindow(owned);
  }
  detail::FreeWindowControls(window);
  WindowRecord* w = FindWindow(window);
  assert(w != nullptr &&
         std::none_of(Gui().controls.begin(), Gui().controls.end(),
                      [window](const auto& c) { return c.second->window == window; }) &&
         "a window's controls are freed before its widget goes");
  w->opening = true;  // hiding raises nothing
  w->widget->hide();
  Gui().windows.erase(window);
}

bool IsWindow(std::int32_t window) { return FindWindow(window) != nullptr; }

void ResizeWindow(std::int32_t window, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height) {
  WindowRecord* w = FindWindow(window);
  if (w == nullptr) return;
  if (x != Ignore) w->frameX = x;
  if (y != Ignore) w->frameY = y;
  if (width != Ignore || height != Ignore)
    detail::ApplyInnerSize(*w, width == Ignore ? w->inner->width() : width,
                           height == Ignore ? w->inner->height() : height);
  // The frame goes where it belongs. A size change alone would place the
  // inner area at the position Qt last knew for it, which right after the
  // window was shown (before the window manager framed it) is the frame's
  // own position, and the title bar would end up off the screen.
  if (w->widget->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) return;
  QWindow* handle = w->widget->windowHandle();
  if (handle == nullptr || !w->widget->isVisible()) {
    w->widget->move(w->frameX, w->frameY);
    return;
  }
  // Once the manager has framed the window, the client's own place is asked
  // for, worked out from the frame the manager reports now. Qt's copy of the
  // frame is only as new as the manager's events it has taken, and right
  // after the window was shown (the form window: maximised, without a
  // border, and set back) it can still be none: then the size change above
  // goes out with the client where the frame belongs, and a frame position
  // asked for afterwards names the client's present place, which openbox
  // takes for a confused application's request and ignores, so the frame
  // stayed a border's width up and to the left for good.
  if (const std::optional<QMargins> frame = detail::ManagerFrame(*w->widget)) {
    w->widget->setGeometry(QRect(QPoint(w->frameX + frame->left(), w->frameY + frame->top()),
                                 w->widget->size()));
    return;
  }
  handle->setFramePosition(QPoint(w->frameX, w->frameY));
}

void SetWindowTitle(std::int32_t window, std::u16string_view title) {
  if (WindowRecord* w = FindWindow(window)) w->widget->setWindowTitle(detail::ToQString(title));
}

std::u16string GetWindowTitle(std::int32_t window) {
  WindowRecord* w = FindWindow(window);
  return w == nullptr ? std::u16string() : detail::FromQString(w->widget->windowTitle());
}

std::int32_t WindowX(std::int32_t window) {
  WindowRecord* w = FindWindow(window);
  return w == nullptr ? 0 : w->widget->pos().x();
}
std::int32_t WindowY(std::int32_t window) {
  WindowRecord* w = FindWindow(window);
  return w == nullptr ? 0 : w->widget->pos().y();
}
std::int32_t WindowWidth(std::int32_t window) {
  WindowRecord* w = FindWindow(window);
  return w == nullptr ? 0 : w->inner->width();
}
std::int32_t WindowHeight(std::int32_t window) {
  WindowRecord* w = FindWindow(window);
  return w == nullptr ? 0 : w->inner->height();
}
std::int32_t WindowInnerScreenX(std::int32_t window) {
  WindowRecord* w = FindWindow(window);
  return w == nullptr ? 0 : w->inner->mapToGlobal(QPoint(0, 0)).x();
}
std::int32_t WindowInnerScreenY(std::int32_t window) {
  WindowRecord* w = FindWindow(window);
  return w == nullptr ? 0 : w->inner->mapToGlobal(QPoint(0, 0)).y();
}

void SetWindowState(std::int32_t window, WindowState state) {
  WindowRecord* w = FindWindow(window);
  if (w == nullptr) return;
  switch (state) {
    case WindowMaximize: w->widget->showMaximized(); break;
    case WindowMinimize: w->widget->showMinimized(); break;
    case WindowNormal: w->widget->showNormal(); break;
  }
}

WindowState GetWindowState(std::int32_t window) {
  WindowRecord* w = FindWindow(window);
  if (w == nullptr) return WindowNormal;
  const auto s = w->widget->windowState();
  if (s & Qt::WindowMinimized) return WindowMinimize;
  if (s & Qt::WindowMaximized) return WindowMaximize;
  return WindowNormal;
}

void HideWindow(std::int32_t window, bool hide) {
  if (WindowRecord* w = FindWindow(window)) w->widget->setVisible(!hide);
}

void SetActiveWindow(std::int32_t window) {
  if (WindowRecord* w = FindWindow(window)) {
    w->widget->raise();
    w->widget->activateWindow();
  }
}

std::int32_t WindowMouseX(std::int32_t window) {
  WindowRecord* w = FindWindow(window);
  return w == nullptr ? NoPosition : w->mouseX;
}
std::int32_t WindowMouseY(std::int32_t window) {
  WindowRecord* w = FindWindow(window);
  return w == nullptr ? NoPosition : w->mouseY;
}

void AddKeyboardShortcut(std::int32_t window, std::int32_t shortcut, std::int32_t command) {
  WindowRecord* w = FindWindow(window);
  if (w == nullptr) return;
  for (detail::Shortcut& s : w->shortcuts) {
    if (s.code == shortcut) {
      s.command = command;
      return;
    }
  }
  w->shortcuts.push_back({shortcut, command});
}

void RemoveKeyboardShortcut(std::int32_t window, std::int32_t shortcut) {
  if (WindowRecord* w = FindWindow(window))
    std::erase_if(w->shortcuts, [&](const detail::Shortcut& s) { return s.code == shortcut; });
}

namespace detail {

QWidget* DialogOwner() {
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible())
    return modal;
  if (QWidget* active = QApplication::activeWindow(); active != nullptr && active->isVisible())
    return active;
  // No window has the focus yet (or any more): the one opened last.
  WindowRecord* latest = nullptr;
  for (const auto& [id, w] : Gui().windows)
    if (w->widget->isVisible() && (latest == nullptr || w->opened > latest->opened))
      latest = w.get();
  return latest != nullptr ? latest->widget.get() : nullptr;
}

QImage* WindowImage(std::int32_t window) {
  WindowRecord* w = FindWindow(window);
  if (w == nullptr) return nullptr;
  const QSize size = w->inner->size();
  if (w->drawn.isNull()) {
    w->drawn = QImage(size, QImage::Format_ARGB32);
    w->drawn.fill(Qt::transparent);
  } else if (w->drawn.size() != size) {
    QImage bigger(size, QImage::Format_ARGB32);
    bigger.fill(Qt::transparent);
    QPainter p(&bigger);
    p.drawImage(0, 0, w->drawn);
    p.end();
    w->drawn = std::move(bigger);
  }
  assert((w->drawn.isNull() || w->drawn.size() == size) && "a window's drawing has its inner area's size");
  return &w->drawn;
}

void WindowImageChanged(std::int32_t window) {
  if (WindowRecord* w = FindWindow(window)) w->inner->update();
}

}  // namespace detail
}  // namespace platform
