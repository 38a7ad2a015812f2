#pragma once
// Comments and default-value texts of a table and its columns, kept in two
// `AttributeBlock`s that the table header points to (`commentBlock`,
// `defaultBlock`).
//
// What must stay true:
// 1. The block's layout (record/attribute_block.h): entry 0 the table,
//    entry i column i; {0, 0} means none.
// 2. A table has a block only while some entry of it is set: clearing the
//    last entry frees the block and sets the header's reference to 0.
// 3. Entries follow their columns when a column is inserted or deleted.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/record/attribute_block.h"
#include "engine/store/text_ref.h"

struct Database;

// Moves the entries behind `column` up (insert) or down (delete) by one, in
// memory; returns the entry a deletion drops, for the caller to free once
// nothing names it any more.
TextRef ShiftAttributeEntries(AttributeBlock& block, int column, bool insert);

std::int32_t ShiftColumnAttributes(Database& db, std::u16string_view tableName, std::int32_t column,
                                   bool insert);
std::int32_t SetColumnComment(Database& db, std::u16string_view tableName,
                              std::u16string_view columnName, std::u16string_view comment);
std::int32_t SetColumnDefault(Database& db, std::u16string_view tableName,
                              std::u16string_view columnName, std::u16string_view text);
std::u16string GetColumnComment(Database& db, std::u16string_view tableName,
                                std::u16string_view columnName);
std::u16string GetColumnDefault(Database& db, std::u16string_view tableName,
                                std::u16string_view columnName);
