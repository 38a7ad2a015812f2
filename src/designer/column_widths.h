#pragma once
// The column-width editor of a table view: a live grid of the first ten
// rows of the element's record source, laid over the element, whose column
// borders the user drags; it ends when the user clicks elsewhere.

#include <string>
#include <string_view>

#include "designer/designer_state.h"

// The new WIDTHS code (4 base-56 characters per column), or the empty text
// when the record source cannot be opened. Runs a wait of its own.
std::u16string EditColumnWidths(DesignerState& state, std::u16string_view attributes);

// The number of grid rows for a result of `recordCount` records, of which
// `counted` could be stepped through: never below 0, also while the record
// count is unknown (-1).
std::int32_t ColumnWidthRows(std::int32_t recordCount, std::int32_t counted);
