#pragma once
// Forms in the database: making the system tables, loading one form into the
// designer's state at start, and writing it back at the end after the save
// dialog.
//
// What must stay true:
// 1. Loading and writing run under the file lock, so other processes see a
//    form before or after the whole change; the save dialog runs outside it.
// 2. Loading looks the name up as a LIKE pattern ("*", "?", case ignored) and
//    the first TYP 0 row in table order wins. Saving looks for the row whose
//    NAME equals the entered name without regard to case, so that a name
//    with "*" or "?" never overwrites another form.
// 3. Saving writes over stored rows only while they hold what the user
//    expects there: under the loaded form's name (or onto its row) the
//    version this designer loaded (`loadedForm`); under the name of another
//    stored form, nothing without asking; under a new name nothing is
//    replaced and nothing is asked. A form started empty overwrites the
//    form of the entered name without a question. Otherwise the user is
//    asked once, about what would be replaced, and a Yes holds for the
//    version asked about. Check and write run under one hold of the lock,
//    the question is asked with the lock released. A form is never saved
//    under an empty name.
// 4. Saving rewrites the form's element rows in place, in drawing order;
//    surplus rows go from the end, missing ones are appended.
// 5. The database's compress-texts flag is on while the rows are written and
//    has its old value again on every way out of SaveForm.
// 6. A form name or a typed text never becomes query text: rows are selected
//    in the designer from the whole table.

#include <cstdint>
#include <string>
#include <string_view>

#include "designer/designer_state.h"

struct Database;

// The largest stored picture that loading decodes, in bytes.
inline constexpr std::int64_t MaxStoredPictureBytes = 16LL * 1024 * 1024;

// Makes whatever is missing of SysForms, SysFormElements and SysMacroElements:
// a missing table with all its columns, a missing column of an existing table
// by adding it. Errors are not reported. Result 0.
std::int32_t CreateFormTables(Database* db);

// "*" starts an empty form (nothing is read). Otherwise the first form
// whose NAME matches the name as a LIKE pattern is appended to the state's
// elements and its properties, comment and creation date are taken; no match
// shows "Formular <name> nicht gefunden". Posts RedrawFormEvent on success.
// Result 1 when loaded or "*", 0 when no form matches.
std::int32_t LoadForm(DesignerState& state, std::u16string_view name);

// Asks for name and comment in the save dialog (designer/dialogs.h) and
// writes the form. Result 1 (also when the user closes without saving or the
// table cannot be opened).
std::int32_t SaveForm(DesignerState& state);

// The current local date and time as a date value of whole seconds.
FieldValue CurrentDateValue();
