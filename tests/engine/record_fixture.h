#pragma once
// Stored records laid down by hand for the cursor and field-access tests:
// a record's bytes built field by field (next position, presence bitmap,
// value slots at offsets the test computes from the column types), and a
// record appended to a table's chain by writing it and the links around it
// directly, the way the file format lays them out.

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/database.h"
#include "engine/le_bytes.h"
#include "engine/record/table_layout.h"

namespace record_test {

struct RecordBytes {
  std::vector<uint8_t> bytes;
  explicit RecordBytes(int recordLength) : bytes(static_cast<size_t>(recordLength), 0) {}
  RecordBytes& Bit(int column) {
    bytes[4 + column / 8] |= static_cast<uint8_t>(1u << (column % 8));
    return *this;
  }
  RecordBytes& Deleted() { return Bit(0); }
  RecordBytes& Next(int32_t position) {
    WriteI32(bytes.data(), position);
    return *this;
  }
  RecordBytes& I8(int column, int offset, int8_t v) {
    bytes[offset] = static_cast<uint8_t>(v);
    return Bit(column);
  }
  RecordBytes& I16(int column, int offset, int16_t v) {
    WriteI16(bytes.data() + offset, v);
    return Bit(column);
  }
  RecordBytes& I32(int column, int offset, int32_t v) {
    WriteI32(bytes.data() + offset, v);
    return Bit(column);
  }
  RecordBytes& I64(int column, int offset, int64_t v) {
    WriteI64(bytes.data() + offset, v);
    return Bit(column);
  }
  RecordBytes& Pair(int column, int offset, int32_t first, int32_t second) {
    WriteI32(bytes.data() + offset, first);
    WriteI32(bytes.data() + offset + 4, second);
    return Bit(column);
  }
  RecordBytes& F32(int column, int offset, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    WriteU32(bytes.data() + offset, bits);
    return Bit(column);
  }
  RecordBytes& F64(int column, int offset, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    WriteU64(bytes.data() + offset, bits);
    return Bit(column);
  }
};

// Writes the record behind the table's last record (or as its first) and
// counts it in the header, as an append does. Returns its position.
inline int32_t AppendByHand(Database& db, int32_t tablePosition, RecordBytes record) {
  LockDatabase(db);
  TableHeader h;
  LoadTableHeader(db, tablePosition, h);
  WriteI32(record.bytes.data(), 0);
  const int32_t at = WriteNewBlock(db, record.bytes.data(), static_cast<int32_t>(record.bytes.size()));
  if (h.lastRecord != 0) {
    uint8_t next[4];
    WriteI32(next, at);
    WriteAt(db, h.lastRecord, next, 4);
  }
  if (h.firstRecord == 0) h.firstRecord = at;
  h.lastRecord = at;
  h.recordCount += 1;
  StoreTableCounters(db, tablePosition, h);
  UnlockDatabase(db);
  return at;
}

// Writes bytes somewhere behind the header, outside any chain.
inline int32_t WriteLoose(Database& db, const RecordBytes& record) {
  return WriteNewBlock(db, record.bytes.data(), static_cast<int32_t>(record.bytes.size()));
}

inline void SetNext(Database& db, int32_t record, int32_t next) {
  uint8_t bytes[4];
  WriteI32(bytes, next);
  WriteAt(db, record, bytes, 4);
}

}  // namespace record_test
