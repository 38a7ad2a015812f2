#pragma once
// `InfoWindow`: the small progress window of long storage operations (the
// restructuring of a table, a query being run). The engine builds without a
// user interface: the window itself is drawn by whatever the program put
// into the platform's UI hooks (platform/core/ui_hooks.h; the Qt layer fills
// them with `InstallGuiUiHooks`).
//
// What must stay true:
// 1. Without a registered user interface the calls show nothing and never
//    cancel; what a window was told is then kept in a short log that tests
//    read with `TakeInfoWindowNotes`.
// 2. `UpdateInfoWindow` sets a label only when its text differs from what
//    the last update of any window put there (line 2, the counter and the
//    button also when another window was updated last).
// 3. Once the button closed the window (`closed`), updates change nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct InfoWindow {
  std::int32_t window = 0;          // the platform's window number, 0: none shown
  std::int32_t cancelAllowed = 0;   // non-zero: the button "ABBRUCH"
  std::u16string buttonText;        // put on the button by updates when not empty
  std::int32_t cancelled = 0;       // 1 once the button was pressed
  std::u16string line1;
  std::u16string title;
  std::u16string line2;
  std::int32_t counter = 0;         // shown as a decimal number; 0 shows nothing
  std::int32_t closed = 0;          // 1 once the button closed the window
  std::int32_t serial = 0;          // which window this is, from its opening on
};

std::int32_t OpenInfoWindow(InfoWindow& info);
std::int32_t UpdateInfoWindow(InfoWindow& info);
std::int32_t CloseInfoWindow(InfoWindow& info);

// The progress window of a query being run: titled "Abfrage läuft", line 1
// naming the SQL text, no cancel button.
InfoWindow QueryInfoWindow(std::u16string_view sql);

// What a window that was not shown was told, in order.
enum class InfoWindowCall : std::int8_t { Open, Update, Close };
struct InfoWindowNote {
  InfoWindowCall call = InfoWindowCall::Open;
  std::u16string title;
  std::u16string line1;
  std::u16string line2;
  std::int32_t counter = 0;
};

// The notes since the last call (at most the last 4,096 are kept).
std::vector<InfoWindowNote> TakeInfoWindowNotes();
