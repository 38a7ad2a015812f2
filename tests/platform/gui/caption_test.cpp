// A framed window's own caption: the inner area below it holds the controls
// and takes the window's clicks at the program's coordinates; a borderless
// window has none; where no window manager takes a move, dragging the
// caption moves the window itself.

#include "gui_fixture.h"

#include <QApplication>
#include <QMouseEvent>

#include "platform/gui/caption.h"
#include "platform/gui/gui_registry.h"

using namespace platform;
namespace h = platform::harness;

namespace {

using Caption = GuiTest;
using platform::detail::CaptionHeight;

QWidget* CaptionOf(std::int32_t window) {
  detail::WindowRecord* w = detail::FindWindow(window);
  if (w == nullptr) return nullptr;
  for (QWidget* child : w->widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child != w->inner) return child;
  return nullptr;
}

void SendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  const QPointF global = target->mapToGlobal(QPointF(local));
  QMouseEvent e(type, QPointF(local), QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &e);
}

TEST_F(Caption, controls_sizes_and_clicks_are_those_of_the_inner_area_below_the_caption) {
  struct Case {
    const char* what;
    std::int32_t flags;
    int caption;
  };
  for (const Case& c : {Case{"tool window", WindowTool | WindowTitleBar | WindowSizeable, CaptionHeight},
                        Case{"close box", WindowCloseBox, CaptionHeight},
                        Case{"borderless", WindowBorderless, 0}}) {
    SCOPED_TRACE(c.what);
    const std::int32_t window = OpenWindow(AnyId, 50, 60, 300, 200, u"FORM", c.flags);
    ASSERT_NE(window, 0);
    const std::int32_t button = CreateButton(AnyId, window, 0, 0, 80, 20, u"OK");
    Drain();
    detail::WindowRecord* w = detail::FindWindow(window);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->widget->height(), 200 + c.caption);
    EXPECT_EQ(WindowWidth(window), 300);
    EXPECT_EQ(WindowHeight(window), 200);
    const QPoint top = w->widget->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(WindowInnerScreenX(window), top.x());
    EXPECT_EQ(WindowInnerScreenY(window), top.y() + c.caption);
    const QPoint control = detail::FindControl(button)->widget->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(control, QPoint(WindowInnerScreenX(window), WindowInnerScreenY(window)));
    EXPECT_EQ(CaptionOf(window) != nullptr, c.caption > 0);

    h::InjectWindowClick(window, 100, 150, 1);
    std::vector<Event> clicks;
    for (const Event& e : Drain())
      if (e.kind == LeftClickEvent) clicks.push_back(e);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].windowX, 100);
    EXPECT_EQ(clicks[0].windowY, 150);

    // A size change keeps the caption over the new inner size.
    ResizeWindow(window, Ignore, Ignore, 320, 240);
    Drain();
    EXPECT_EQ(WindowHeight(window), 240);
    EXPECT_EQ(w->widget->height(), 240 + c.caption);
    if (QWidget* caption = CaptionOf(window)) EXPECT_EQ(caption->geometry(), QRect(0, 0, 320, CaptionHeight));
    CloseWindow(window);
  }
}

TEST_F(Caption, a_press_on_the_caption_moves_the_window_with_the_pointer_and_raises_no_click) {
  const std::int32_t window = OpenWindow(AnyId, 50, 60, 300, 200, u"FORM", WindowTool | WindowTitleBar);
  Drain();
  QWidget* caption = CaptionOf(window);
  ASSERT_NE(caption, nullptr);
  const int x = WindowX(window), y = WindowY(window);
  SendMouse(caption, QEvent::MouseButtonPress, QPoint(100, 10), Qt::LeftButton);
  SendMouse(caption, QEvent::MouseMove, QPoint(130, 30), Qt::LeftButton);
  SendMouse(caption, QEvent::MouseButtonRelease, QPoint(130, 30), Qt::NoButton);
  for (const Event& e : Drain()) EXPECT_NE(e.kind, LeftClickEvent);
  EXPECT_EQ(WindowX(window), x + 30);
  EXPECT_EQ(WindowY(window), y + 20);
  // Without a close box no place of the caption asks to close.
  for (int px = 0; px < 300; px += 4) {
    SendMouse(caption, QEvent::MouseButtonPress, QPoint(px, CaptionHeight / 2), Qt::LeftButton);
    SendMouse(caption, QEvent::MouseButtonRelease, QPoint(px, CaptionHeight / 2), Qt::NoButton);
  }
  for (const Event& e : Drain()) EXPECT_NE(e.kind, CloseWindowEvent);
  CloseWindow(window);
}

// The frame moves by the pointer's way from the press, wherever on the
// caption the press was: never to the pointer itself.
TEST(CaptionDrag, the_frame_moves_by_the_pointers_way_from_the_press) {
  struct Case {
    QPoint frame, press, pointer, expected;
  };
  const Case cases[] = {
      {{0, 0}, {211, 12}, {211, 62}, {0, 50}},          // the form window's caption, 50 down
      {{1000, 100}, {1130, 112}, {1170, 142}, {1040, 130}},
      {{300, 200}, {420, 210}, {420, 210}, {300, 200}},  // no way, no move
      {{5, 5}, {100, 15}, {40, 0}, {-55, -10}},          // up and left past the screen's edge
  };
  for (const Case& c : cases)
    EXPECT_EQ(detail::DraggedFramePosition(c.frame, c.press, c.pointer), c.expected)
        << c.press.x() << "," << c.press.y();
}

// A quick click (press and release taken together) leaves the window where
// it was, and so does a move without the button after a press whose release
// the caption never saw; the next drag starts afresh from where the window
// stands.
TEST_F(Caption, the_window_follows_the_pointer_only_while_the_button_is_held) {
  const std::int32_t window =
      OpenWindow(AnyId, 50, 60, 300, 200, u"FORM", WindowCloseBox | WindowSizeable);
  Drain();
  QWidget* caption = CaptionOf(window);
  ASSERT_NE(caption, nullptr);
  const int x = WindowX(window), y = WindowY(window);
  SendMouse(caption, QEvent::MouseButtonPress, QPoint(100, 10), Qt::LeftButton);
  SendMouse(caption, QEvent::MouseButtonRelease, QPoint(100, 10), Qt::NoButton);
  SendMouse(caption, QEvent::MouseMove, QPoint(160, 70), Qt::NoButton);
  Drain();
  EXPECT_EQ(WindowX(window), x);
  EXPECT_EQ(WindowY(window), y);

  SendMouse(caption, QEvent::MouseButtonPress, QPoint(100, 10), Qt::LeftButton);
  SendMouse(caption, QEvent::MouseMove, QPoint(110, 15), Qt::LeftButton);
  SendMouse(caption, QEvent::MouseMove, QPoint(160, 70), Qt::NoButton);
  SendMouse(caption, QEvent::MouseMove, QPoint(200, 90), Qt::LeftButton);
  Drain();
  EXPECT_EQ(WindowX(window), x + 10);
  EXPECT_EQ(WindowY(window), y + 5);

  SendMouse(caption, QEvent::MouseButtonPress, QPoint(20, 5), Qt::LeftButton);
  SendMouse(caption, QEvent::MouseMove, QPoint(20, 55), Qt::LeftButton);
  SendMouse(caption, QEvent::MouseButtonRelease, QPoint(20, 55), Qt::NoButton);
  Drain();
  EXPECT_EQ(WindowX(window), x + 10);
  EXPECT_EQ(WindowY(window), y + 55);
  CloseWindow(window);
}

}  // namespace
