// The designer's own dialogs: the save dialog and the pass around it.

#include "designer/dialogs.h"

#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include "platform/gui/windows.h"
#include "values/property_string.h"

namespace {

// A name of blanks only is no name: the chooser could not offer it.
bool IsBlankName(std::u16string_view name) {
  // An empty name counts as blank too, since the search finds no other character in it either.
  // Only spaces and tabs are skipped, so " a" is a name.
  return name.find_first_not_of(u" \t") == std::u16string_view::npos;
}

}  // namespace

bool AskSaveNameAndComment(const DesignerState& state, NameComment& record) {
  for (;;) {
    // Both texts come from the state again, so whatever was typed before a declined "close without
    // saving" is gone when the dialog reappears.
    record = NameComment{GetProperty(state.formAttributes, u"NAME"), state.formComment,
                         SaveDialogResult::None};
    const std::u16string_view title = record.name.empty() ? u"Neu Speichern" : u"Speichern als";
    // Cancel is left out of the buttons, so the window's close box counts as Discard and leads to
    // the question below instead of ending the designer at once.
    const SaveDialogResult result =
        ShowSaveDialog(record, title, SaveButton | DiscardButton, state.formWindow);
    if (result == SaveDialogResult::Discard) {
      const platform::MessageAnswer answer = platform::MessageRequester(
          u"Achtung", u"Wollen Sie wirklich ohne Speichern schliessen?",
          platform::MessageButtons::YesNo);
      if (answer == platform::MessageAnswer::Yes) return false;
      continue;
    }
    if (result == SaveDialogResult::Save) return true;
  }
}

SaveDialogResult ShowSaveDialog(NameComment& record, std::u16string_view title, std::int32_t buttons,
                                std::int32_t owner) {
  using namespace platform;
  // The font becomes the default before any control is created, because the controls below are
  // given none of their own.
  const std::int32_t font = LoadFont(AnyId, u"Arial", 14);
  const std::int32_t previousFont = SetDefaultControlFont(font);
  const std::int32_t window =
      OpenWindow(AnyId, 0, 0, 440, 270, title, WindowTitleBar | WindowCentered | WindowModal, owner);
  CreateLabel(AnyId, window, 110, 10, 160, 25, title);
  CreateLabel(AnyId, window, 40, 60, 90, 30, u"Name");
  const std::int32_t nameField = CreateEdit(AnyId, window, 140, 60, 240, 30, record.name);
  CreateLabel(AnyId, window, 40, 110, 100, 30, u"Komentar");
  const std::int32_t commentField = CreateEdit(AnyId, window, 40, 150, 370, 30, record.comment);
  // A button that was not asked for keeps the number 0, which the code below reads as "not there".
  const std::int32_t save =
      (buttons & SaveButton) != 0 ? CreateButton(AnyId, window, 40, 200, 110, 40, u"Speichern") : 0;
  const std::int32_t cancel =
      (buttons & CancelButton) != 0 ? CreateButton(AnyId, window, 180, 200, 90, 40, u"Abbruch") : 0;
  const std::int32_t discard =
      (buttons & DiscardButton) != 0
          ? CreateButton(AnyId, window, 310, 200, 110, 40, u"Schliessen ohne Speichern")
          : 0;
  // The default goes back as soon as the controls exist, so that controls made later do not pick
  // up a font that is freed at the end.
  SetDefaultControlFont(previousFont);

  // What a close request (or a window gone without a button) gives.
  const SaveDialogResult closed = cancel != 0    ? SaveDialogResult::Cancel
                                  : discard != 0 ? SaveDialogResult::Discard
                                                 : SaveDialogResult::Save;
  SaveDialogResult result = SaveDialogResult::None;
  while (result == SaveDialogResult::None && IsWindow(window)) {
    const Event event = WaitEvent();
    if (event.window != window) continue;
    // Without the test for 0, an event with no control would match a button that was left out, as
    // its number is 0 too.
    if (event.kind == ControlEvent && event.type == LeftClick && event.control != 0) {
      if (event.control == save) result = SaveDialogResult::Save;
      if (event.control == cancel) result = SaveDialogResult::Cancel;
      if (event.control == discard) result = SaveDialogResult::Discard;
    } else if (event.kind == CloseWindowEvent) {
      result = closed;
    }
    // A form without a name could never be opened again: the dialog stays.
    if (result == SaveDialogResult::Save && IsBlankName(GetControlText(nameField))) {
      // The check follows both event branches, so a close request that stands for Save is refused
      // in the same way as the button.
      MessageRequester(u"Achtung", u"Bitte geben Sie dem Formular einen Namen.");
      SetActiveControl(nameField);
      result = SaveDialogResult::None;
    }
  }
  // Still None here means that the window vanished while the loop was waiting; this is treated
  // like a close request.
  if (result == SaveDialogResult::None) result = closed;
  // The texts are read before the window closes and its fields go with it. This happens for every
  // result, so the record changes on Cancel and Discard as well.
  record.name = GetControlText(nameField);
  record.comment = GetControlText(commentField);
  record.result = result;
  CloseWindow(window);
  if (font != 0) FreeFont(font);
  return result;
}
