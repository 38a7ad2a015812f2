#pragma once
// A column that a query can name, as the query's executor lists them and
// the formula compiler binds names to them.

#include <cstdint>
#include <string>

// One per column of every source, and one more per alias. Filled by the
// executor, read by the formula compiler.
struct AvailableColumn {
  std::u16string outputName;  // empty for an entry made for an alias
  std::u16string columnName;
  std::u16string tableName;
  std::int16_t type = 0;          // the column's FieldType
  std::int16_t sourceColumn = 0;  // -1 for a computed column
  std::int16_t outputColumn = 0;  // 0 while the column is not in the result
  std::uint8_t visible = 0;       // 255 when visible
  std::int32_t sourceEntry = -1;  // 1-based element of the result's sources (0: none)
};
