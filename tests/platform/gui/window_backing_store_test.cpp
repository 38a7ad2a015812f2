// A window's first painting writes into a backing store whose pages are
// present already: they come in one request, not in a fault each.

#include "gui_fixture.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QWidget>
#include <QWindow>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

using namespace platform;

namespace {

using BackingStore = GuiTest;

QWidget* WidgetOf(std::int32_t window) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->property("varnioWindow").toInt() == window) return w;
  return nullptr;
}

// The share of the image's whole pages that are resident, 0 to 1.
double ResidentShare(const QImage& image) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(image.constBits());
  const std::uintptr_t first = (from + page - 1) / page * page;
  const std::uintptr_t end = (from + static_cast<std::uintptr_t>(image.sizeInBytes())) / page * page;
  if (end <= first) return 0;
  std::vector<unsigned char> present((end - first) / page);
  if (mincore(reinterpret_cast<void*>(first), end - first, present.data()) != 0) return 0;
  std::size_t resident = 0;
  for (unsigned char p : present) resident += p & 1;
  return static_cast<double>(resident) / static_cast<double>(present.size());
}

// Looks at the backing store when the native window's expose arrives,
// after the window's own handling of it and before the toolkit paints.
struct ExposeProbe : QObject {
  QWidget* window = nullptr;
  bool seen = false;
  QSize storeSize;
  double resident = -1;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Expose || seen) return false;
    seen = true;
    QBackingStore* store = window->backingStore();
    storeSize = store != nullptr ? store->size() : QSize();
    if (store != nullptr)
      if (const auto* image = dynamic_cast<const QImage*>(store->paintDevice()))
        resident = ResidentShare(*image);
    return false;
  }
};

TEST_F(BackingStore, a_window_is_exposed_with_its_store_sized_and_present_before_it_paints) {
  // Large enough that its pages are fresh from the system, not reused heap.
  const std::int32_t window =
      OpenWindow(AnyId, 0, 0, 1200, 900, u"FORM", WindowCloseBox | WindowInvisible);
  QWidget* widget = WidgetOf(window);
  ASSERT_NE(widget, nullptr);
  widget->winId();  // the native window, so that the probe sees its first expose
  ASSERT_NE(widget->windowHandle(), nullptr);
  // Filters installed later run first: the window's own, installed when it
  // is shown, runs before this one.
  ExposeProbe probe;
  probe.window = widget;
  widget->windowHandle()->installEventFilter(&probe);
  HideWindow(window, false);
  Drain();
  ASSERT_TRUE(probe.seen);
  EXPECT_EQ(probe.storeSize, widget->size());
  EXPECT_EQ(probe.resident, 1.0);
  widget->windowHandle()->removeEventFilter(&probe);
  CloseWindow(window);
}

}  // namespace
