#pragma once
// The values and row places in the bytes of a row, for the operators that
// read and build rows without making a FieldValue of every value: a
// table's stored record (StoredRecordBytes of a TableCursor), and a row a
// recordset holds in memory (RowBytes), whose presence bitmap starts at the
// recordset's `bitmapOffset` and whose slots lie at its columns' offsets.
// A Derived row's slot names the record of its source that the column
// reads (a row place); a Materialized row's slot holds the value itself,
// a text as its pool id. Callers outside this layer go through these calls
// and never read or write a byte of a row themselves.
// Inline: they run for every value of every row a query tests, keys,
// copies or folds, and compile to the plain loads and stores.
//
// What must stay true:
// 1. A slot is read or written only where it lies inside the bytes (the
//    calls that say "inside" leave that check to the caller, who makes it
//    once per query where it can).
// 2. A presence bit outside the bytes reads as absent and is never
//    written.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "engine/record/recordset.h"
#include "engine/record/slot_numbers.h"
#include "engine/record/string_pool.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_ref.h"

// --- Presence ---------------------------------------------------------------

// Whether column `column` of a table's stored record holds a value.
inline bool StoredValuePresent(std::span<const std::uint8_t> record, std::int32_t column) {
  return RecordHasValue(record, RecordBitmapAt, column);
}
// Whether column `column` of a row `rs` holds in memory holds a value.
inline bool RowValuePresent(const Recordset& rs, std::span<const std::uint8_t> row, std::int32_t column) {
  return RecordHasValue(row, rs.bitmapOffset, column);
}
inline void SetRowValuePresent(const Recordset& rs, std::span<std::uint8_t> row, std::int32_t column, bool present) {
  SetRecordHasValue(row, rs.bitmapOffset, column, present);
}
// Whether the presence bit of `column` lies inside a row of `rs`.
inline bool RowHasPresenceBit(const Recordset& rs, std::span<const std::uint8_t> row, std::int32_t column) {
  return static_cast<std::size_t>(rs.bitmapOffset) + static_cast<std::size_t>(column / 8) < row.size();
}

// --- Slots ------------------------------------------------------------------

// Whether a slot of `width` bytes at `offset` lies inside the bytes.
inline bool SlotFits(std::span<const std::uint8_t> bytes, std::int32_t offset, int width) {
  return offset >= 0 && static_cast<std::size_t>(offset) + static_cast<std::size_t>(width) <= bytes.size();
}
// The number the slot at `offset` holds (inside), by its type.
inline std::int64_t SlotSignedAt(std::span<const std::uint8_t> bytes, std::int32_t offset, FieldType type) {
  return SignedOf(bytes.data() + offset, type);
}
inline double SlotDoubleAt(std::span<const std::uint8_t> bytes, std::int32_t offset, FieldType type) {
  return DoubleOf(bytes.data() + offset, type);
}
// The reference to the stored text at `offset` (inside) of a stored record.
inline TextRef StoredTextAt(std::span<const std::uint8_t> record, std::int32_t offset) {
  return ReadTextRef(record.data() + offset);
}
// Copies `width` bytes of the slot at `offset` (inside) to `to`: a key made
// of the slot as it stands.
inline void CopySlot(std::span<const std::uint8_t> bytes, std::int32_t offset, std::size_t width, std::uint8_t* to) {
  std::copy_n(bytes.begin() + offset, width, to);
}
// Writes the first `width` bytes of a value's payload into the slot at
// `offset` (inside), and zeros into it.
inline void PutSlot(std::span<std::uint8_t> bytes, std::int32_t offset, const std::array<std::uint8_t, 8>& value,
                    int width) {
  std::copy_n(value.begin(), width, bytes.begin() + offset);
}
inline void ClearSlot(std::span<std::uint8_t> bytes, std::int32_t offset, int width) {
  std::fill_n(bytes.begin() + offset, width, std::uint8_t{0});
}

// --- Row places and pool ids ------------------------------------------------

// The record number (a row place) or pool id held in the 4 bytes at
// `offset`; 0 where they do not lie inside the bytes.
inline std::int32_t RecordNumberAt(std::span<const std::uint8_t> bytes, std::int32_t offset) {
  if (!SlotFits(bytes, offset, 4)) return 0;
  return ReadI32(bytes.data() + offset);
}
// Writes a record number into the 4 bytes at `offset`: false, with nothing
// written, where they do not lie inside the bytes.
inline bool SetRecordNumberAt(std::span<std::uint8_t> bytes, std::int32_t offset, std::int32_t record) {
  if (!SlotFits(bytes, offset, 4)) return false;
  WriteI32(bytes.data() + offset, record);
  return true;
}
// The same where the caller knows the 4 bytes lie inside (a row it builds
// by slots it placed once for the query).
inline void PutRecordNumber(std::span<std::uint8_t> bytes, std::int32_t offset, std::int32_t record) {
  WriteI32(bytes.data() + offset, record);
}
// The stored record of its source that a Derived row's slot of `column`
// names; 0 where it names none.
inline std::int32_t SourceRecordOfRow(const Recordset& rs, std::int32_t column, std::span<const std::uint8_t> row) {
  return RecordNumberAt(row, rs.columns[static_cast<std::size_t>(column)].offset);
}
// The pool id a Materialized row's text slot of `column` holds; 0 where
// it is NULL or lies outside the row.
inline std::int32_t RowPoolId(const Recordset& rs, std::span<const std::uint8_t> row, std::int32_t column) {
  if (!RowValuePresent(rs, row, column)) return 0;
  return RecordNumberAt(row, rs.columns[static_cast<std::size_t>(column)].offset);
}
// Gives back the pool entry of a Materialized row's present text slot of
// `column` (inside), before the slot is written over.
inline void ReleaseRowText(Recordset& rs, std::span<const std::uint8_t> row, std::int32_t column) {
  if (RowValuePresent(rs, row, column)) ReleaseString(rs, ReadI32(row.data() + rs.columns[static_cast<std::size_t>(column)].offset));
}
