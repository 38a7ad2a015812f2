// A query file that reads a record's bytes itself, for the check of
// scripts/check_query_row_bytes.sh; never built. A comment may name
// ReadI32 and RecordBitmapAt.
#include "engine/le_bytes.h"
#include "engine/record/row_slots.h"

std::int32_t CursorOf(std::span<const std::uint8_t> row) { return ReadI32(row.data() + 4); }
bool Present(std::span<const std::uint8_t> record) { return RecordHasValue(record, 4, 1); }
int HeaderBytes() { return TableHeaderSize; }
int Width() { return StoredWidth(TypeInt32) + MaxColumns; }  // allowed
bool Through(std::span<const std::uint8_t> record) { return StoredValuePresent(record, 1); }
