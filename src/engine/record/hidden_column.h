#pragma once
// Hidden columns of a query result: columns behind the visible ones that a
// formula, a condition or a sort key reads but the result does not show.

#include <cstdint>

#include "engine/record/recordset.h"
#include "engine/stored_format.h"

// Appends one empty column behind the last (totalColumns + 1; visibleColumns
// stays) and gives it an empty column description. Returns the new column
// number, or 0 when the result already holds MaxColumns columns, visible
// and hidden: a result holds no more columns than a table.
std::int32_t AppendHiddenColumn(Recordset& rs);
