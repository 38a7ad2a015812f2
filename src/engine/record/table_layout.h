#pragma once
// Byte layouts of the catalog structures in a database file: the fields of
// the file header that opening and the catalog use, the 65-byte
// `TableHeader`, the 2,816-byte `ColumnBlock` and the `LinkedTableBlock`
// that takes its place for a linked table, and the head and presence bitmap
// of a stored record.
//
// What must stay true:
// 1. Every field is read and written little-endian, one by one, at the
//    offsets below; nothing here casts a struct over a buffer.
// 2. Decoders never trust what they read: a header whose counts or lengths
//    cannot belong to a well-formed table is reported as damaged, so callers
//    refuse it before they index anything with it.
// 3. The partial header writes stay partial: 2 bytes for a use count, 18 for
//    the counters, so that other processes' use counts are not overwritten.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine/le_bytes.h"
#include "engine/store/text_ref.h"
#include "engine/stored_format.h"
#include "values/field_value.h"

struct Database;

// (The offsets and sizes of every structure: stored_format.h.)

// --- TableHeader ------------------------------------------------------------

struct TableHeader {
  std::int16_t useCount = 0;
  std::int32_t firstRecord = 0;
  std::int32_t lastRecord = 0;
  std::int32_t autoNumber = 0;
  std::int32_t recordCount = 0;
  std::uint8_t tableKind = 0;
  std::int64_t modified = 0;
  std::int64_t created = 0;
  std::int16_t columnCount = 0;
  std::int32_t recordLength = 0;
  TextRef tableName;
  std::int32_t nextTable = 0;
  std::int32_t commentBlock = 0;
  std::int32_t defaultBlock = 0;
  std::int32_t columnBlock = 0;
};

void DecodeTableHeader(std::span<const std::uint8_t, TableHeaderSize> bytes, TableHeader& header);
void EncodeTableHeader(const TableHeader& header, std::span<std::uint8_t, TableHeaderSize> bytes);

// Whether the header can describe a table: 0..255 columns and a record
// length from the record head up to the shared record buffer. A linked
// table (negative record count) is held to that too, as it was written, and
// must also be a link: no records, a table name stored behind the file
// header, and a column block (its link texts) behind the file header. With
// a known `fileLength` (not -1), the name and the link texts must also begin
// inside the file. A stray record count read out of other bytes is thus no
// reason to take them for a table.
bool IsPlausibleTableHeader(const TableHeader& header, std::int64_t fileLength = -1);

// Whether the ends of the header's record chain can be records: both 0, or
// both behind the file header with a whole record of `recordLength` bytes
// inside the file (when `fileLength` is known, not -1).
bool ChainEndsFitFile(const TableHeader& header, std::int64_t fileLength);

// Reads the 65 bytes at `position`; false (header zeroed) when the position
// cannot hold a table header or the header read is not plausible in a file
// of the database's length.
bool LoadTableHeader(Database& db, std::int32_t position, TableHeader& header);
// Writes all 65 bytes.
void StoreTableHeader(Database& db, std::int32_t position, const TableHeader& header);
// Writes only `useCount` .. `recordCount` (18 bytes); false when the write
// failed.
bool StoreTableCounters(Database& db, std::int32_t position, const TableHeader& header);
// Reads / writes only the 2-byte use count.
std::int16_t LoadUseCount(Database& db, std::int32_t position);
void StoreUseCount(Database& db, std::int32_t position, std::int16_t useCount);

// --- ColumnBlock ------------------------------------------------------------

using ColumnBlockBytes = std::array<std::uint8_t, ColumnBlockSize>;

struct ColumnBlock {
  std::array<FieldType, 256> types{};      // entry 0 unused
  std::array<std::int16_t, 256> offsets{};
  std::array<TextRef, 256> names{};
};

void DecodeColumnBlock(const ColumnBlockBytes& bytes, ColumnBlock& block);
void EncodeColumnBlock(const ColumnBlock& block, ColumnBlockBytes& bytes);

// Reads the table's column block (raw or packed); false when it cannot be
// unpacked, the bytes then zero.
bool LoadColumnBlock(Database& db, const TableHeader& header, ColumnBlockBytes& bytes);

// Whether columns 1..columnCount of the block fit the header's record: known
// stored types, each slot behind the record head and inside recordLength.
bool ColumnsFitRecord(const TableHeader& header, const ColumnBlock& block);

// --- LinkedTableBlock -------------------------------------------------------

struct LinkedTableBlock {
  std::string path;        // UTF-8 as stored (may begin with "@")
  std::string tableName;   // UTF-8
  std::string sourceKind;  // ASCII
};

// Each text is taken up to its first NUL, never past its field.
void DecodeLinkedTableBlock(const ColumnBlockBytes& bytes, LinkedTableBlock& block);
// False (bytes untouched) when a text and its NUL do not fit its field.
bool EncodeLinkedTableBlock(const LinkedTableBlock& block, ColumnBlockBytes& bytes);

// --- Stored record ----------------------------------------------------------

// Inline: they run for every value of every row a query reads or builds.
inline std::int32_t RecordNextPosition(std::span<const std::uint8_t> record) {
  return record.size() < 4 ? 0 : ReadI32(record.data());
}
inline void SetRecordNextPosition(std::span<std::uint8_t> record, std::int32_t next) {
  if (record.size() >= 4) WriteI32(record.data(), next);
}
inline bool RecordIsDeleted(std::span<const std::uint8_t> record) {
  return record.size() > RecordBitmapAt && (record[RecordBitmapAt] & 1) != 0;
}
// Bit `column` of the bitmap that starts at `bitmapAt`.
inline bool RecordHasValue(std::span<const std::uint8_t> row, std::int32_t bitmapAt, int column) {
  const std::size_t at = static_cast<std::size_t>(bitmapAt) + static_cast<std::size_t>(column / 8);
  return at < row.size() && ((row[at] >> (column % 8)) & 1) != 0;
}
inline void SetRecordHasValue(std::span<std::uint8_t> row, std::int32_t bitmapAt, int column, bool has) {
  const std::size_t at = static_cast<std::size_t>(bitmapAt) + static_cast<std::size_t>(column / 8);
  if (at >= row.size()) return;
  const auto mask = static_cast<std::uint8_t>(1u << (column % 8));
  row[at] = has ? static_cast<std::uint8_t>(row[at] | mask) : static_cast<std::uint8_t>(row[at] & ~mask);
}
