#pragma once
// The byte layout of an attribute block: the comments or the default-value
// texts of a table and its columns, one block each, that the table header
// points to (`commentBlock`, `defaultBlock`). Adding a record reads the
// defaults from it; table/column_attributes.h sets and clears the entries.
//
// What must stay true:
// 1. An attribute block is 257 TextRefs (2,056 bytes): entry 0 the table,
//    entry i column i; {0, 0} means none; entry 256 is never used.
// 2. It is stored as a packed block, and a reference that cannot be one is
//    refused before anything is read.

#include <array>
#include <cstdint>

#include "engine/store/text_ref.h"
#include "engine/stored_format.h"

struct Database;

struct AttributeBlock {
  std::array<TextRef, AttributeEntries> entries{};
};

using AttributeBlockBytes = std::array<std::uint8_t, AttributeBlockSize>;

void DecodeAttributeBlock(const AttributeBlockBytes& bytes, AttributeBlock& block);
void EncodeAttributeBlock(const AttributeBlock& block, AttributeBlockBytes& bytes);
// Reads the block at a PackedBlock reference (0 gives an empty block);
// false when it cannot be unpacked.
bool LoadAttributeBlock(Database& db, std::int32_t reference, AttributeBlock& block);
