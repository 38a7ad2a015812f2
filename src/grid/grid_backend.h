#pragma once
// Everything the grid asks of the windowing layer: its controls, scroll
// bars, fonts and 2D drawing. The program uses the layer's own backend
// (`WindowingGridBackend`); tests put in one of their own, which need not
// draw at all, so that layout and painting logic can be checked call by call.
//
// What must stay true:
// 1. Drawing calls are made only between a successful `StartDrawing` and its
//    `StopDrawing`; `TextWidth` and `TextHeight` may also be called outside a
//    drawing and then measure in the font set last.
// 2. Changes the grid makes (scroll ranges and positions, texts, items,
//    visibility, focus) raise no events.
// 3. `WaitEvent` is the user-interface thread's blocking wait: handlers bound
//    to events run inside it. `RepostEvent` hands an event that the grid took
//    back to the owner's loop without running its handlers again.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/gui/controls.h"
#include "platform/gui/events.h"

struct GridBackend {
  virtual ~GridBackend() = default;

  // Windows and controls. Creation gives the control's number, 0 on failure.
  virtual bool WindowExists(std::int32_t window) = 0;
  // A surface that takes the keyboard focus; `id` -1 lets the layer choose.
  virtual std::int32_t CreateSurface(std::int32_t window, std::int32_t id, std::int32_t x,
                                     std::int32_t y, std::int32_t w, std::int32_t h) = 0;
  // Made with no size; `onEvent` runs for every event of the bar.
  virtual std::int32_t CreateScrollBar(std::int32_t window, bool vertical,
                                       std::function<void()> onEvent) = 0;
  virtual std::int32_t CreateEditField(std::int32_t window) = 0;  // borderless, empty, hidden
  virtual std::int32_t CreateListControl(std::int32_t window) = 0;  // plain list, hidden
  virtual bool ControlExists(std::int32_t control) = 0;
  virtual void FreeControl(std::int32_t control) = 0;
  virtual void PlaceControl(std::int32_t control, std::int32_t x, std::int32_t y, std::int32_t w,
                            std::int32_t h) = 0;
  virtual void SetControlData(std::int32_t control, std::intptr_t data) = 0;
  // Positions run from min to max - page + 1.
  virtual void SetScrollRange(std::int32_t bar, std::int32_t min, std::int32_t max,
                              std::int32_t page) = 0;
  virtual void SetScrollPosition(std::int32_t bar, std::int32_t position) = 0;
  virtual std::int32_t ScrollPosition(std::int32_t bar) = 0;

  // Fonts: points at 96 pixels per inch; 0 on failure.
  virtual std::int32_t LoadFont(std::u16string_view face, std::int32_t points,
                                std::int32_t style) = 0;
  virtual void FreeFont(std::int32_t font) = 0;
  virtual bool IsFont(std::int32_t font) = 0;

  // Drawing on a surface; colours 0xBBGGRR, blends 0xAABBGGRR.
  virtual bool StartDrawing(std::int32_t surface) = 0;
  virtual void StopDrawing() = 0;
  virtual void FillBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                       std::int32_t color) = 0;
  virtual void OutlineBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                          std::int32_t color) = 0;
  virtual void BlendBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                        std::int32_t rgba) = 0;
  // Vertical gradient from color1 at row y1 to color2 at row y2.
  virtual void GradientBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           std::int32_t y1, std::int32_t color1, std::int32_t y2,
                           std::int32_t color2) = 0;
  virtual void DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                        std::int32_t color) = 0;
  // An invalid font keeps the current one.
  virtual void SetFont(std::int32_t font) = 0;
  // Text on a transparent background, its top-left corner at the point.
  virtual void DrawText(std::int32_t x, std::int32_t y, std::u16string_view text,
                        std::int32_t color) = 0;
  virtual std::int32_t TextWidth(std::u16string_view text) = 0;
  virtual std::int32_t TextHeight(std::u16string_view text) = 0;

  // Input of the surface as of its event taken last, and the mouse position
  // in the window (NoPosition when unknown).
  virtual platform::SurfaceInput SurfaceInput(std::int32_t surface) = 0;
  virtual std::int32_t WindowMouseX(std::int32_t window) = 0;
  virtual std::int32_t WindowMouseY(std::int32_t window) = 0;
  // Cursor shapes: 0 arrow, 1 cross, 7 left-right, 8 up-down arrows.
  virtual void SetCursor(std::int32_t surface, std::int32_t shape) = 0;
  virtual std::int32_t Cursor(std::int32_t surface) = 0;

  // Events.
  virtual platform::Event WaitEvent() = 0;
  virtual void PostEvent(std::int32_t kind, std::int32_t window, std::int32_t control,
                         std::int32_t type) = 0;
  virtual void RepostEvent(const platform::Event& event) = 0;
  // Shortcut codes are virtual-key codes; the command is raised as a
  // `ShortcutEvent` of the window.
  virtual void AddShortcut(std::int32_t window, std::int32_t key, std::int32_t command) = 0;
  virtual void RemoveShortcut(std::int32_t window, std::int32_t key) = 0;

  // The editor's controls.
  virtual void ShowControl(std::int32_t control, bool show) = 0;
  virtual void EnableControl(std::int32_t control, bool enable) = 0;
  virtual void FocusControl(std::int32_t control) = 0;
  // An edit field's text, or a plain list's selected item (setting selects
  // the first item equal to the text, case ignored; none selected gives "").
  virtual void SetControlText(std::int32_t control, std::u16string_view text) = 0;
  virtual std::u16string ControlText(std::int32_t control) = 0;
  virtual void SetControlFont(std::int32_t control, std::int32_t font) = 0;
  virtual void SetControlColors(std::int32_t control, std::int32_t text,
                                std::int32_t back) = 0;
  virtual void ClearListItems(std::int32_t list) = 0;
  virtual void AddListItem(std::int32_t list, std::u16string_view text) = 0;
  virtual void PlaceCaretAtEnd(std::int32_t edit) = 0;
};

// The windowing layer's backend (platform/gui).
GridBackend& WindowingGridBackend();
// The backend every grid uses; the windowing layer's unless a test set another.
GridBackend& CurrentGridBackend();
// Null restores the windowing layer's backend.
void SetGridBackend(GridBackend* backend);
