/*
 * Shows progress texts in a platform window and keeps repeated updates cheap by comparing them
 * with one shared record of what was last sent. Opening gives an InfoWindow its serial, by which
 * an update sees whether that record stems from the same window. Where there is no platform
 * window, the calls are kept as notes until TakeInfoWindowNotes collects them. One mutex guards
 * the record, the serial counter and the notes.
 */
#include "engine/table/info_window.h"

#include <deque>
#include <mutex>

#include "platform/core/ui_hooks.h"
#include "values/number_text.h"

namespace {

constexpr std::size_t MaxNotes = 4096;

// What the last update put on screen, for all progress windows together.
struct ShownTexts {
  std::u16string line1;
  std::u16string line2;
  std::u16string counter;
  std::u16string button;
  std::int32_t lastSerial = 0;
  std::int32_t nextSerial = 0;
};

struct InfoWindowState {
  std::mutex mutex;
  ShownTexts shown;
  std::deque<InfoWindowNote> notes;
};

InfoWindowState& State() {
  static InfoWindowState state;
  return state;
}

std::u16string CounterText(std::int32_t counter) {
  return counter == 0 ? std::u16string() : FormatIntegerText(counter);
}

void Note(const InfoWindow& info, InfoWindowCall call) {
  InfoWindowState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The oldest note makes room, so the newest 4096 remain when nobody collects them.
  if (s.notes.size() >= MaxNotes) s.notes.pop_front();
  s.notes.push_back({call, info.title, info.line1, info.line2, info.counter});
}

}  // namespace

std::int32_t OpenInfoWindow(InfoWindow& info) {
  {
    // The lock must end with this block: Note locks the same std::mutex, which a thread cannot
    // take twice.
    std::lock_guard<std::mutex> lock(State().mutex);
    // Serials start at 1, so 0 can mean "not open" in CloseInfoWindow.
    info.serial = ++State().shown.nextSerial;
  }
  info.cancelled = 0;
  info.closed = 0;
  platform::ProgressWindowTexts texts;
  texts.title = info.title;
  texts.line1 = info.line1;
  texts.line2 = info.line2;
  texts.counter = CounterText(info.counter);
  texts.cancelAllowed = info.cancelAllowed != 0;
  info.window = platform::OpenProgressWindow(texts);
  if (info.window == 0) Note(info, InfoWindowCall::Open);
  return 0;
}

std::int32_t UpdateInfoWindow(InfoWindow& info) {
  if (info.closed != 0) return 0;
  const std::u16string counter = CounterText(info.counter);
  std::vector<std::pair<platform::ProgressLine, std::u16string>> changes;
  {
    InfoWindowState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ShownTexts& shown = s.shown;
    // Another serial resends Line2 and the counter even when equal: if window 1 showed counter 5,
    // window 2 still sends its own 5.
    const bool sameWindow = shown.lastSerial == info.serial;
    if (info.line2 != shown.line2 || !sameWindow) {
      changes.emplace_back(platform::ProgressLine::Line2, info.line2);
      shown.line2 = info.line2;
    }
    if (info.line1 != shown.line1) {
      changes.emplace_back(platform::ProgressLine::Line1, info.line1);
      shown.line1 = info.line1;
    }
    if (counter != shown.counter || !sameWindow) {
      changes.emplace_back(platform::ProgressLine::Counter, counter);
      shown.counter = counter;
    }
    if (info.cancelAllowed != 0 && !info.buttonText.empty() &&
        (info.buttonText != shown.button || !sameWindow)) {
      changes.emplace_back(platform::ProgressLine::Button, info.buttonText);
      shown.button = info.buttonText;
    }
    shown.lastSerial = info.serial;
  }
  if (info.window == 0) {
    Note(info, InfoWindowCall::Update);
    return 0;
  }
  for (const auto& [line, text] : changes) platform::SetProgressText(info.window, line, text);
  // The pump takes every pending event; the button's click closes the window.
  if (platform::PumpProgressWindow(info.window)) {
    // With `closed` set and `window` zero, later updates return at once and CloseInfoWindow does
    // nothing.
    info.cancelled = 1;
    info.closed = 1;
    info.window = 0;
  }
  return 0;
}

std::int32_t CloseInfoWindow(InfoWindow& info) {
  if (info.window != 0) {
    platform::CloseProgressWindow(info.window);
    info.window = 0;
  } else if (info.serial != 0 && info.closed == 0) {
    Note(info, InfoWindowCall::Close);
    // Without this, a second close would add another Close note.
    info.serial = 0;
  }
  return 0;
}

InfoWindow QueryInfoWindow(std::u16string_view sql) {
  InfoWindow info;
  info.title = u"Abfrage läuft";
  info.line1 = u"Abfrage wird ausgeführt " + std::u16string(sql);
  return info;
}

std::vector<InfoWindowNote> TakeInfoWindowNotes() {
  InfoWindowState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Copying and clearing under one lock loses no note that another thread adds meanwhile.
  std::vector<InfoWindowNote> out(s.notes.begin(), s.notes.end());
  s.notes.clear();
  return out;
}
