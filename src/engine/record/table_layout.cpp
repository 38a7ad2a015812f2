/*
 * Turns the catalog bytes of a database file into `TableHeader`, `ColumnBlock` and
 * `LinkedTableBlock` values and back, and judges whether what was read can be used. A load goes
 * from bytes through a decoder to the checks: `LoadTableHeader` yields a plausible header, whose
 * `columnBlock` then leads `LoadColumnBlock` to the raw block bytes. Those bytes are decoded as
 * columns or as link texts, since both layouts share one buffer type. The functions keep no state
 * between calls; everything passes through the caller's structs and the `Database`.
 */
#include "engine/record/table_layout.h"

#include <algorithm>
#include <climits>

#include "engine/database.h"
#include "engine/le_bytes.h"
#include "engine/store/packed_block.h"

// Fields are packed without padding, so `modified` starts at the odd offset 19; reading each
// through its own call keeps alignment and struct layout out of the format. No value is judged
// here, so a header decoded directly still needs `IsPlausibleTableHeader`.
void DecodeTableHeader(std::span<const std::uint8_t, TableHeaderSize> b, TableHeader& h) {
  h.useCount = ReadI16(b.data() + TableUseCountAt);
  h.firstRecord = ReadI32(b.data() + TableFirstRecordAt);
  h.lastRecord = ReadI32(b.data() + TableLastRecordAt);
  h.autoNumber = ReadI32(b.data() + TableAutoNumberAt);
  h.recordCount = ReadI32(b.data() + TableRecordCountAt);
  h.tableKind = b[TableKindAt];
  h.modified = ReadI64(b.data() + TableModifiedAt);
  h.created = ReadI64(b.data() + TableCreatedAt);
  h.columnCount = ReadI16(b.data() + TableColumnCountAt);
  h.recordLength = ReadI32(b.data() + TableRecordLengthAt);
  h.tableName.reference = ReadI32(b.data() + TableNameAt);
  h.tableName.storedLength = ReadI32(b.data() + TableNameAt + 4);
  h.nextTable = ReadI32(b.data() + TableNextAt);
  h.commentBlock = ReadI32(b.data() + TableCommentBlockAt);
  h.defaultBlock = ReadI32(b.data() + TableDefaultBlockAt);
  h.columnBlock = ReadI32(b.data() + TableColumnBlockAt);
}

// The numeric offsets must agree with the named ones `DecodeTableHeader` reads from. The first
// five fields take 2 + 4 * 4 = 18 bytes and must stay in front, because `StoreTableCounters`
// writes just that prefix.
void EncodeTableHeader(const TableHeader& h, std::span<std::uint8_t, TableHeaderSize> b) {
  WriteI16(b.data() + 0, h.useCount);
  WriteI32(b.data() + 2, h.firstRecord);
  WriteI32(b.data() + 6, h.lastRecord);
  WriteI32(b.data() + 10, h.autoNumber);
  WriteI32(b.data() + 14, h.recordCount);
  b[TableKindAt] = h.tableKind;
  WriteI64(b.data() + 19, h.modified);
  WriteI64(b.data() + 27, h.created);
  WriteI16(b.data() + 35, h.columnCount);
  WriteI32(b.data() + 37, h.recordLength);
  WriteI32(b.data() + 41, h.tableName.reference);
  WriteI32(b.data() + 45, h.tableName.storedLength);
  WriteI32(b.data() + 49, h.nextTable);
  WriteI32(b.data() + 53, h.commentBlock);
  WriteI32(b.data() + 57, h.defaultBlock);
  WriteI32(b.data() + 61, h.columnBlock);
}

namespace {

bool IsBlockPosition(std::int32_t position) { return position >= kFileHeaderSize; }

// A reference whose sign only says how the block is stored (a shared text
// node or a packed block when negative): its position must lie behind the
// file header and, when the length is known, begin inside the file.
bool IsStoredReference(std::int32_t reference, std::int64_t fileLength) {
  // INT32_MIN has no positive counterpart in 32 bits, so it is refused before the negation below.
  // A reference of -200 is checked as position 200.
  if (reference == 0 || reference == INT32_MIN) return false;
  const std::int32_t at = reference < 0 ? -reference : reference;
  return IsBlockPosition(at) && (fileLength < 0 || at < fileLength);
}

}  // namespace

bool IsPlausibleTableHeader(const TableHeader& h, std::int64_t fileLength) {
  // Tested first, so that the head length below is computed only from a count in range.
  if (h.columnCount < 0 || h.columnCount > MaxColumns) return false;
  if (h.recordLength < RecordHeadLength(h.columnCount) || h.recordLength > RecordBufferSize)
    return false;
  // A count of 0 or more marks an ordinary table, which is accepted without a look at its
  // references or chain ends.
  if (h.recordCount >= 0) return true;
  // A link: its rows live in the other database, its name and link texts
  // in this file.
  return h.firstRecord == 0 && h.lastRecord == 0 && h.tableName.storedLength > 0 &&
         IsStoredReference(h.tableName.reference, fileLength) &&
         IsStoredReference(h.columnBlock, fileLength);
}

// A chain with just one end at 0 is refused, as an empty table has both at 0. `recordLength` is
// used as it stands, so the header should have passed `IsPlausibleTableHeader` before.
bool ChainEndsFitFile(const TableHeader& h, std::int64_t fileLength) {
  if (h.firstRecord == 0 || h.lastRecord == 0) return h.firstRecord == h.lastRecord;
  for (const std::int32_t end : {h.firstRecord, h.lastRecord}) {
    if (!IsBlockPosition(end)) return false;
    // Added in 64 bits: an end near 2,147,483,647 plus the record length would overflow 32 bits
    // and could pass as small. A record ending exactly at the file's end fits.
    if (fileLength >= 0 && std::int64_t{end} + h.recordLength > fileLength) return false;
  }
  return true;
}

// True vouches for the header alone; the record chain and the column slots have their own checks
// in `ChainEndsFitFile` and `ColumnsFitRecord`.
bool LoadTableHeader(Database& db, std::int32_t position, TableHeader& header) {
  header = TableHeader{};
  if (!IsBlockPosition(position)) return false;
  std::array<std::uint8_t, TableHeaderSize> bytes{};
  ReadAt(db, position, bytes.data(), TableHeaderSize);
  DecodeTableHeader(bytes, header);
  // The file length is needed only to check a link; nothing another process
  // writes makes a sound link's texts lie past the end the file has now.
  const std::int64_t fileLength = header.recordCount < 0 ? DatabaseFileLength(db) : -1;
  if (!IsPlausibleTableHeader(header, fileLength)) {
    header = TableHeader{};
    return false;
  }
  return true;
}

void StoreTableHeader(Database& db, std::int32_t position, const TableHeader& header) {
  std::array<std::uint8_t, TableHeaderSize> bytes{};
  EncodeTableHeader(header, bytes);
  WriteAt(db, position, bytes.data(), TableHeaderSize);
}

// Encodes the whole header into a local buffer but writes only its front, so the name, links and
// column block in the file stay as they are. The use count is part of that front: the one in
// `header` replaces the one in the file.
bool StoreTableCounters(Database& db, std::int32_t position, const TableHeader& header) {
  std::array<std::uint8_t, TableHeaderSize> bytes{};
  EncodeTableHeader(header, bytes);
  return WriteAt(db, position, bytes.data(), TableCountersSize) != 0;
}

std::int16_t LoadUseCount(Database& db, std::int32_t position) {
  std::array<std::uint8_t, UseCountSize> bytes{};
  ReadAt(db, position, bytes.data(), UseCountSize);
  return ReadI16(bytes.data());
}

void StoreUseCount(Database& db, std::int32_t position, std::int16_t useCount) {
  std::array<std::uint8_t, UseCountSize> bytes{};
  WriteI16(bytes.data(), useCount);
  WriteAt(db, position, bytes.data(), UseCountSize);
}

// Three parallel tables indexed by column number: 256 type bytes, 256 two-byte offsets and 256
// eight-byte name references, 256 + 512 + 2,048 = 2,816 bytes in all. Column 3, for example, has
// its offset at `ColumnOffsetsAt` + 6 and its name at `ColumnNamesAt` + 24.
void DecodeColumnBlock(const ColumnBlockBytes& b, ColumnBlock& block) {
  for (int i = 0; i < 256; ++i) {
    block.types[i] = b[i];
    block.offsets[i] = i == 0 ? 0 : ReadI16(b.data() + ColumnOffsetsAt + 2 * i);
    if (i == 0) {
      block.names[i] = TextRef{};
    } else {
      block.names[i].reference = ReadI32(b.data() + ColumnNamesAt + 8 * i);
      block.names[i].storedLength = ReadI32(b.data() + ColumnNamesAt + 8 * i + 4);
    }
  }
}

void EncodeColumnBlock(const ColumnBlock& block, ColumnBlockBytes& b) {
  // Clears entry 0 too, which the loop skips, so the same block always encodes to the same bytes.
  std::fill(b.begin(), b.end(), std::uint8_t{0});
  for (int i = 1; i < 256; ++i) {
    b[i] = block.types[i];
    WriteI16(b.data() + ColumnOffsetsAt + 2 * i, block.offsets[i]);
    WriteI32(b.data() + ColumnNamesAt + 8 * i, block.names[i].reference);
    WriteI32(b.data() + ColumnNamesAt + 8 * i + 4, block.names[i].storedLength);
  }
}

bool LoadColumnBlock(Database& db, const TableHeader& header, ColumnBlockBytes& bytes) {
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  // A table without a column block is no failure: the caller gets true and all zeros.
  if (header.columnBlock == 0) return true;
  std::int32_t at = header.columnBlock < 0 ? -header.columnBlock : header.columnBlock;
  if (header.columnBlock == INT32_MIN || !IsBlockPosition(at)) return false;
  // Takes the signed reference, not `at`, because the sign tells how the block is stored.
  if (ReadPackedBlock(db, header.columnBlock, bytes) == 0) {
    // Cleared again, so that nothing a failed read left behind can be decoded as columns.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    return false;
  }
  return true;
}

bool ColumnsFitRecord(const TableHeader& header, const ColumnBlock& block) {
  if (header.columnCount < 0 || header.columnCount > MaxColumns) return false;
  const std::int32_t head = RecordHeadLength(header.columnCount);
  for (int i = 1; i <= header.columnCount; ++i) {
    const int width = StoredWidth(block.types[i]);
    // Width 0 stands for a type that cannot be stored, and one such column refuses the whole
    // block.
    if (width == 0) return false;
    // The slot's end may equal the record length: with a length of 14, a 4-byte slot at 10 fits
    // and one at 11 does not.
    if (block.offsets[i] < head || block.offsets[i] + width > header.recordLength) return false;
  }
  return true;
}

namespace {
std::string DecodeField(const ColumnBlockBytes& b, std::int32_t at, std::int32_t width) {
  const auto* first = b.data() + at;
  // Without a NUL in the field, `last` is the field's end and the text takes the full width.
  const auto* last = std::find(first, first + width, std::uint8_t{0});
  return std::string(first, last);
}

bool EncodeField(std::string_view text, ColumnBlockBytes& b, std::int32_t at, std::int32_t width) {
  // A text as long as the field is refused too, since its closing NUL needs a byte: a field of 8
  // takes at most 7.
  if (static_cast<std::int32_t>(text.size()) >= width) return false;
  // Zeroing the whole field supplies the NUL and removes the tail of a longer text held there
  // before.
  std::fill(b.begin() + at, b.begin() + at + width, std::uint8_t{0});
  std::copy(text.begin(), text.end(), b.begin() + at);
  return true;
}
}  // namespace

void DecodeLinkedTableBlock(const ColumnBlockBytes& b, LinkedTableBlock& block) {
  block.path = DecodeField(b, LinkPathAt, LinkPathField);
  block.tableName = DecodeField(b, LinkTableAt, LinkTableField);
  block.sourceKind = DecodeField(b, LinkSourceKindAt, LinkSourceKindField);
}

bool EncodeLinkedTableBlock(const LinkedTableBlock& block, ColumnBlockBytes& b) {
  // All three lengths are checked before the first write, so a refusal leaves no half-written
  // link. This is also why the results of the `EncodeField` calls below can be ignored. Bytes
  // outside the three fields keep what the caller had in them.
  if (block.path.size() >= LinkPathField || block.tableName.size() >= LinkTableField ||
      block.sourceKind.size() >= LinkSourceKindField)
    return false;
  EncodeField(block.path, b, LinkPathAt, LinkPathField);
  EncodeField(block.tableName, b, LinkTableAt, LinkTableField);
  EncodeField(block.sourceKind, b, LinkSourceKindAt, LinkSourceKindField);
  return true;
}

