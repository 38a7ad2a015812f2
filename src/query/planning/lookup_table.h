#pragma once
// The key-to-text table of a LOOKUP column and its reads and writes. The
// planner fills the table when it makes the column; the column's slot
// holds the key as the key column stores it, and readers see the text. The
// record layer hands a LOOKUP column's reads and writes here
// (engine/record/lookup_column.h).
//
// What must stay true:
// - `entries` are ascending by key (signed 64-bit); the first entry of a key
//   is the one shown.
// - The reads and writes here detach the table and give the column its key
//   type only for the length of one call; both are restored before return.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/record/lookup_column.h"
#include "engine/record/recordset.h"
#include "values/field_value.h"

struct LookupEntry {
  std::int64_t key = 0;
  std::u16string text;
};

struct LookupTable {
  std::vector<LookupEntry> entries;
  std::int8_t keyType = 0;  // the FieldType of the key column
};

// The type the column's slot holds: the key type of a LOOKUP column, else
// the column's own type.
FieldType SlotType(const Recordset& rs, std::int32_t column);

// The text of the entry whose key is the column's key value; without one,
// what the key column read gave (empty for a numeric key). `value` is the
// key value read, typed as a text.
std::u16string ReadLookupText(Recordset& rs, std::int32_t column, FieldValue& value);
// Writes the key of the first entry whose text equals `text` (key 0 when
// none does). 0.
std::int32_t WriteLookupByText(Recordset& rs, std::int32_t column, FieldValue& value, std::u16string_view text);
// Every entry's text in key order, each followed by a line feed; for a text
// column of a Derived recordset, the same of its source column.
std::u16string GetLookupTexts(Recordset& rs, std::int32_t column);
