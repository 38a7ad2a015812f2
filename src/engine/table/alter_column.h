#pragma once
// Restructuring a table that already has columns or records: inserting a
// column, deleting one or changing a column's type rewrites every record of
// the table into the new layout, under the file lock, while the table's use
// count holds -1 so that no process opens it meanwhile.
//
// What must stay true:
// 1. A refused request leaves the table as it was: the name is checked
//    before the lock is taken, the table and the column before anything but
//    the use count is written, and the use count goes back to 0.
// 2. The old records, the old column block and the old attribute blocks stay
//    untouched until the one write of the whole table header makes the new
//    ones reachable: the new records (chained in the old order), their new
//    texts, BLOBs and large objects, the new column block and the shifted
//    attribute blocks are all written before it, and what the old layout
//    held alone (old records, the values of a deleted or retyped column, the
//    name of a deleted column) is freed after it. A kill at any write leaves
//    the old table or the new one; at worst space leaks.
// 3. A retyped BLOB or large-object column keeps its contents only when the
//    new type is one of the two; to any other type it becomes null, and the
//    old objects are freed.
// 4. The one-record buffer of the handle is forgotten afterwards: a record
//    of the new layout may lie where an old one was read.

#include <cstdint>
#include <string_view>

#include "values/field_value.h"

struct Database;

inline constexpr std::int32_t AlterInsert = 1;
inline constexpr std::int32_t AlterDelete = 2;
inline constexpr std::int32_t AlterChangeType = 3;

// Error code 0, 10 (a type that cannot be stored), 11 (a malformed column
// name), 13 (no such table), 14 (the table is open somewhere, is linked,
// has 255 columns already, lacks the column to delete or change, or has
// the column to insert), 16 (its header or record chain is damaged), or
// the code of a failed write; 0 at once for any other mode. An insert at a
// position below 1 or above the column count appends the column.
std::int32_t AlterColumn(Database& db, std::u16string_view tableName, std::u16string_view columnName,
                         FieldType type, std::int32_t mode, std::int32_t position, bool showProgress);
