// The grid's backend on the windowing layer (platform/gui), and the choice
// of the backend in use.

#include "grid/grid_backend.h"

#include "platform/gui/controls.h"
#include "platform/gui/drawing.h"
#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include "platform/gui/windows.h"

namespace {

// Carries out each grid request by calling the windowing layer straight away; the object has no
// fields, so windows, controls, fonts and the drawing in progress are known only by the numbers
// passed through or by the layer itself. Code such as the cell editor reaches it through
// `CurrentGridBackend`, which prefers a backend set with `SetGridBackend`. Many methods share
// their name with the layer's function, so the `platform::` prefix is needed: without it
// `TextWidth` would call itself. The methods add little beyond reordered arguments, inverted flags
// and controls that start out hidden.
struct WindowingBackend final : GridBackend {
  bool WindowExists(std::int32_t window) override { return platform::IsWindow(window); }
  std::int32_t CreateSurface(std::int32_t window, std::int32_t id, std::int32_t x, std::int32_t y,
                             std::int32_t w, std::int32_t h) override {
    // The layer takes the id before the window, the reverse of this method's order; both are plain
    // integers, so a swap would compile unnoticed.
    return platform::CreateSurface(id, window, x, y, w, h, platform::TakesKeyboard);
  }
  std::int32_t CreateScrollBar(std::int32_t window, bool vertical,
                               std::function<void()> onEvent) override {
    const std::int32_t bar =
        platform::CreateScrollBar(platform::AnyId, window, 0, 0, 0, 0, 0, 19, 20, vertical);
    // With 0 there is no bar to bind to: the callback is dropped and the caller gets the 0.
    if (bar != 0)
      platform::BindControlEvent(bar, [onEvent = std::move(onEvent)](const platform::Event&) {
        // The handler owns its copy of the callback and drops the event's details, so the callback
        // has to read the bar's position itself, and whatever it refers to must live as long as
        // the binding.
        onEvent();
      });
    return bar;
  }
  std::int32_t CreateEditField(std::int32_t window) override {
    const std::int32_t edit =
        platform::CreateEdit(platform::AnyId, window, 0, 0, 0, 0, u"", platform::Borderless);
    // Hidden until an edit begins: `ShowEditor` first places the field and sets its text, then
    // shows it, so the field never appears empty or without a size.
    platform::HideControl(edit, true);
    return edit;
  }
  std::int32_t CreateListControl(std::int32_t window) override {
    const std::int32_t list = platform::CreatePlainList(platform::AnyId, window, 0, 0, 0, 0);
    platform::HideControl(list, true);
    return list;
  }
  bool ControlExists(std::int32_t control) override { return platform::IsControl(control); }
  void FreeControl(std::int32_t control) override { platform::FreeControl(control); }
  void PlaceControl(std::int32_t control, std::int32_t x, std::int32_t y, std::int32_t w,
                    std::int32_t h) override {
    platform::ResizeControl(control, x, y, w, h);
  }
  void SetControlData(std::int32_t control, std::intptr_t data) override {
    platform::SetControlData(control, data);
  }
  void SetScrollRange(std::int32_t bar, std::int32_t min, std::int32_t max,
                      std::int32_t page) override {
    // With min 0, max 99 and page 10 the last position is 99 - 10 + 1 = 90, not 99.
    platform::SetScrollBarRange(bar, min, max, page);
  }
  void SetScrollPosition(std::int32_t bar, std::int32_t position) override {
    // A bar's position is its control state, which `ScrollPosition` reads back.
    platform::SetControlState(bar, position);
  }
  std::int32_t ScrollPosition(std::int32_t bar) override { return platform::GetControlState(bar); }

  std::int32_t LoadFont(std::u16string_view face, std::int32_t points,
                        std::int32_t style) override {
    return platform::LoadFont(platform::AnyId, face, points, style);
  }
  void FreeFont(std::int32_t font) override { platform::FreeFont(font); }
  bool IsFont(std::int32_t font) override { return platform::IsFont(font); }

  bool StartDrawing(std::int32_t surface) override {
    // Drawing goes to the surface's output, not to its control number. The drawing calls below
    // name no surface, so they depend on the one started here.
    return platform::StartDrawing(platform::SurfaceOutput(surface));
  }
  void StopDrawing() override { platform::StopDrawing(); }
  void FillBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
               std::int32_t color) override {
    platform::FillBox(x, y, w, h, color);
  }
  void OutlineBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  std::int32_t color) override {
    platform::OutlineBox(x, y, w, h, color);
  }
  void BlendBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                std::int32_t rgba) override {
    platform::BlendBox(x, y, w, h, rgba);
  }
  void GradientBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                   std::int32_t y1, std::int32_t color1, std::int32_t y2,
                   std::int32_t color2) override {
    platform::GradientBox(x, y, w, h, y1, color1, y2, color2);
  }
  void DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                std::int32_t color) override {
    platform::DrawLine(x1, y1, x2, y2, color);
  }
  void SetFont(std::int32_t font) override { platform::DrawingFont(font); }
  void DrawText(std::int32_t x, std::int32_t y, std::u16string_view text,
                std::int32_t color) override {
    platform::DrawText(x, y, text, color);
  }
  std::int32_t TextWidth(std::u16string_view text) override { return platform::TextWidth(text); }
  std::int32_t TextHeight(std::u16string_view text) override {
    return platform::TextHeight(text);
  }

  platform::SurfaceInput SurfaceInput(std::int32_t surface) override {
    return platform::GetSurfaceInput(surface);
  }
  std::int32_t WindowMouseX(std::int32_t window) override { return platform::WindowMouseX(window); }
  std::int32_t WindowMouseY(std::int32_t window) override { return platform::WindowMouseY(window); }
  void SetCursor(std::int32_t surface, std::int32_t shape) override {
    // The cast checks nothing: the grid's shape numbers must equal the values of `CursorShape`.
    platform::SetSurfaceCursor(surface, static_cast<platform::CursorShape>(shape));
  }
  std::int32_t Cursor(std::int32_t surface) override { return platform::GetSurfaceCursor(surface); }

  platform::Event WaitEvent() override { return platform::WaitEvent(); }
  void PostEvent(std::int32_t kind, std::int32_t window, std::int32_t control,
                 std::int32_t type) override {
    platform::PostEvent(kind, window, control, type);
  }
  // Passes the whole event on, so a click that ended an edit keeps its window and position; the
  // four numbers of `PostEvent` could not carry them.
  void RepostEvent(const platform::Event& event) override { platform::PostEvent(event); }
  void AddShortcut(std::int32_t window, std::int32_t key, std::int32_t command) override {
    platform::AddKeyboardShortcut(window, key, command);
  }
  // Window and key are enough to remove a shortcut, which is why the editor keeps only the key
  // numbers it added.
  void RemoveShortcut(std::int32_t window, std::int32_t key) override {
    platform::RemoveKeyboardShortcut(window, key);
  }

  void ShowControl(std::int32_t control, bool show) override {
    // The layer's flag means hide, so it is inverted: show true becomes hide false.
    platform::HideControl(control, !show);
  }
  void EnableControl(std::int32_t control, bool enable) override {
    // Inverted in the same way; the editor passes false for the surface while its wait loop runs.
    platform::DisableControl(control, !enable);
  }
  void FocusControl(std::int32_t control) override { platform::SetActiveControl(control); }
  void SetControlText(std::int32_t control, std::u16string_view text) override {
    platform::SetControlText(control, text);
  }
  std::u16string ControlText(std::int32_t control) override {
    return platform::GetControlText(control);
  }
  void SetControlFont(std::int32_t control, std::int32_t font) override {
    platform::SetControlFont(control, font);
  }
  void SetControlColors(std::int32_t control, std::int32_t text, std::int32_t back) override {
    platform::SetControlColor(control, platform::FrontColor, text);
    platform::SetControlColor(control, platform::BackColor, back);
  }
  void ClearListItems(std::int32_t list) override { platform::ClearItems(list); }
  void AddListItem(std::int32_t list, std::u16string_view text) override {
    platform::AddItem(list, -1, text);
  }
  // Position -1 stands for the end, so the text's length need not be asked for.
  void PlaceCaretAtEnd(std::int32_t edit) override { platform::SetCaretPosition(edit, -1); }
};

// Null means that no other backend was set. The pointer does not own its object.
GridBackend* g_backend = nullptr;

}  // namespace

GridBackend& WindowingGridBackend() {
  // Built on the first call and kept until the program ends, so references to it stay valid.
  static WindowingBackend backend;
  return backend;
}

// Looked up anew on each call, while `EditCurrentCell` and its loop hold on to the reference they
// got at their start. A change during an edit would therefore split that edit between two
// backends.
GridBackend& CurrentGridBackend() { return g_backend ? *g_backend : WindowingGridBackend(); }

// The caller keeps ownership and must set null or another backend before destroying this one.
// Change it only while no grid exists, as a grid's record holds control and font numbers given out
// by the backend that made them.
void SetGridBackend(GridBackend* backend) { g_backend = backend; }
