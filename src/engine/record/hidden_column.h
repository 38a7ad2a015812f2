#pragma once
// Hidden columns of a query result: columns behind the visible ones that a
// formula, a condition or a sort key reads but the result does not show.

#include <cstdint>

#include "engine/record/recordset.h"

// The most columns, visible and hidden, that a result can hold.
inline constexpr std::int32_t MaxResultColumns = 255;

// Appends one empty column behind the last (totalColumns + 1; visibleColumns
// stays) and gives it an empty column description. Returns the new column
// number, or 0 when the result already holds MaxResultColumns columns.
std::int32_t AppendHiddenColumn(Recordset& rs);
