#pragma once
// Comments and default-value texts of a table and its columns, kept in two
// `AttributeBlock`s that the table header points to (`commentBlock`,
// `defaultBlock`).
//
// What must stay true:
// - An attribute block is 257 TextRefs (2,056 bytes): entry 0 the table,
//   entry i column i; {0, 0} means none; entry 256 is never used.
// - A table has a block only while some entry of it is set: clearing the
//   last entry frees the block and sets the header's reference to 0.
// - Entries follow their columns when a column is inserted or deleted.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/store/text_ref.h"

struct Database;

inline constexpr std::int32_t AttributeBlockSize = 2056;
inline constexpr int AttributeEntries = 257;

struct AttributeBlock {
  std::array<TextRef, AttributeEntries> entries{};
};

using AttributeBlockBytes = std::array<std::uint8_t, AttributeBlockSize>;

void DecodeAttributeBlock(const AttributeBlockBytes& bytes, AttributeBlock& block);
void EncodeAttributeBlock(const AttributeBlock& block, AttributeBlockBytes& bytes);
// Reads the block at a PackedBlock reference (0 gives an empty block);
// false when it cannot be unpacked.
bool LoadAttributeBlock(Database& db, std::int32_t reference, AttributeBlock& block);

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
