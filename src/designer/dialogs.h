#pragma once
// The designer's own dialogs: the save dialog, which asks for the form's
// name and comment when the designer ends, and the pass around it that
// confirms closing without saving.
//
// What must stay true:
// 1. The dialog is modal and, given an owner window, stays above it; its wait
//    takes only its own window's events.
// 2. "Speichern" with a name of blanks only is refused with a message and the
//    dialog stays open, so a form is never saved under an empty name.
// 3. The designer ends without saving only after the user has confirmed it.

#include <cstdint>
#include <string>
#include <string_view>

#include "designer/designer_state.h"

// Which button ended the save dialog.
enum class SaveDialogResult : std::int32_t {
  None = 0,     // the dialog has not ended yet
  Save = 1,     // "Speichern"
  Cancel = 2,   // "Abbruch"
  Discard = 3,  // "Schliessen ohne Speichern"
};

// The record the save dialog edits.
struct NameComment {
  std::u16string name;
  std::u16string comment;
  SaveDialogResult result = SaveDialogResult::None;
};

// Button bits of the save dialog.
inline constexpr std::int32_t SaveButton = 4;     // "Speichern"
inline constexpr std::int32_t CancelButton = 2;   // "Abbruch"
inline constexpr std::int32_t DiscardButton = 1;  // "Schliessen ohne Speichern"

// Shows the save dialog with the given buttons; the result is also stored in
// `record.result`, whose texts receive what the fields hold. The dialog is
// modal and, given an `owner` window, stays above it. "Speichern" with a
// name of blanks only is refused with a message, and the dialog stays open.
// A close request gives Cancel when that button is there, else Discard,
// else Save.
SaveDialogResult ShowSaveDialog(NameComment& record, std::u16string_view title, std::int32_t buttons,
                                std::int32_t owner = 0);

// The save dialog for the state's form ("Speichern als" for a named form,
// "Neu Speichern" otherwise), filled afresh on every pass with the form's
// NAME and comment, until "Speichern" (true, `record` holding what was
// entered) or until closing without saving has been confirmed (false).
bool AskSaveNameAndComment(const DesignerState& state, NameComment& record);
