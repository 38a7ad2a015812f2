#pragma once
// The property sheet: a grid in the window "ATTRIBUTE" with one row per
// property of the selected element (or of the form): its label, its value
// and, for fonts, colours, pictures and column widths, a ">" button.
//
// What must stay true:
// 1. The grid is made afresh on every refill; only its three column widths
//    carry over.
// 2. The grid is never freed while its own event handling or editor runs
//    further up the stack: a refill asked for meanwhile waits until the
//    editor has returned (`RunDeferredPropertyRefill`).
// 3. An edit that waits (a dialog, the column-width editor) is stored into
//    the element it was started for, and dropped when that element is gone.

#include <cstdint>
#include <string>
#include <string_view>

#include "designer/designer_state.h"

// Rebuilds the sheet for the selected element or the form. Result 0.
std::int32_t FillPropertyGrid(DesignerState& state);
// Runs a refill that was asked for while the grid was busy. Result 1 when
// one ran.
std::int32_t RunDeferredPropertyRefill(DesignerState& state);
// Takes a changed cell (mode 0) or a pressed ">" button (mode 1) back into
// the element's or the form's properties. Result 0.
std::int32_t ApplyPropertyEdit(DesignerState& state, std::int32_t mode);

// The label of a stored choice value, or empty.
std::u16string GetChoiceLabel(std::u16string_view choices, std::u16string_view key,
                              std::int32_t value);
// The labels of a choice key, each followed by ";".
std::u16string GetChoiceLabels(std::u16string_view choices, std::u16string_view key);

// The column-width code shown as widths: "YB!!B-!!" gives "80;-1;".
std::u16string DecodeColumnWidths(std::u16string_view code);
// The widths typed as "100;50;" coded, up to the first empty field.
std::u16string EncodeColumnWidths(std::u16string_view text);
