#pragma once
// The database file's format details: every offset, size and limit of the
// bytes the engine stores, in the ".dbs" file and in the large-object file
// beside it. Each number stands here once; code names it, never writes it.
//
// A database file is one 65,584-byte header followed by blocks. The header
// holds the lock bytes of the processes that share the file, the catalog's
// fields and the table of free areas; a block behind it is a table header,
// a column or attribute block, a record, a text node or text, a packed
// block, a BLOB or a large object's reference. A position is a signed
// 32-bit byte offset from the start of the file; 0 stands for none, since no
// block lies inside the header.
//
// What must stay true:
// 1. Every field is read and written little-endian, one by one, at these
//    offsets; a struct is never cast over the bytes.
// 2. A number here changes only together with a new format version and its
//    conversion: files written by older programs must still open.

#include <array>
#include <cstddef>
#include <cstdint>

#include "values/field_value.h"

// ---- The file and its pages ------------------------------------------------

inline constexpr std::int32_t kPageSize = 16384;        // a page of the page cache
inline constexpr std::int32_t kPageCount = 131072;      // pages of a 2 GiB file
inline constexpr std::int64_t kMaxFilePosition = 0x7FFFFFFF;  // no byte lies beyond it
inline constexpr std::int32_t kFileHeaderSize = 65584;  // the first block lies behind it
// The header's last byte, reserved: a file shorter than this holds no
// header, a text stored below it is lost, and no free area begins at it.
inline constexpr std::int32_t kHeaderReservedByte = kFileHeaderSize - 1;

// ---- The file header -------------------------------------------------------

inline constexpr std::int32_t HeaderMagicOffset = 0;
inline constexpr std::uint32_t HeaderMagic = 0x4D4C4F4B;  // "KOLM"
// The lock protocol (file/file_lock.cpp).
inline constexpr std::int32_t kHeaderUserMask = 4;     // 8 bytes, bit s-1 = slot s
inline constexpr std::int32_t kHeaderLockOwner = 12;
inline constexpr std::int32_t kHeaderLastHolder = 13;
inline constexpr std::int32_t kHeaderLockHeartbeat = 14;
inline constexpr std::int32_t kHeaderWriteGeneration = 15;
inline constexpr std::int32_t kHeaderWaitRequest = 16;
// The commit number (u32): moved on by every section of several users, odd
// while the section writes, even once its journal is committed, so that a
// reader without the lock can tell a read that no section overlapped. A
// file only ever used by one process at a time keeps it 0.
inline constexpr std::int32_t kHeaderCommitNumber = 17;
inline constexpr std::int32_t kHeaderCommitNumberSize = 4;
inline constexpr std::int32_t kHeaderLockBytesRead = 25;  // bytes 0..24 read at once
inline constexpr std::int32_t MaxUserSlots = 64;
// The catalog version: the journal's write-back raises it, so that every
// reader refreshes what it knew of the catalogs.
inline constexpr std::int32_t HeaderCatalogVersionOffset = 21;
inline constexpr std::int32_t HeaderFirstTableOffset = 25;
inline constexpr std::int32_t HeaderUncleanOpenOffset = 29;
inline constexpr std::int32_t HeaderCompressTextsOffset = 33;
inline constexpr std::int32_t HeaderDirectTextsOffset = 34;
// The root of the shared-string tree; a write over it makes a handle forget
// the root it knew.
inline constexpr std::int32_t HeaderTextTreeRootOffset = 39;
inline constexpr std::int32_t HeaderFormatVersionOffset = 43;
inline constexpr std::int32_t HeaderSettingsOffset = 44;
inline constexpr std::uint8_t CurrentFormatVersion = 4;
// The free-area table: 8,192 entries {int32 position, int32 length}.
inline constexpr std::int32_t kHeaderFreeAreaTable = 47;
inline constexpr std::int32_t kFreeAreaTableEntries = 8192;

// ---- Table header ----------------------------------------------------------

inline constexpr std::int32_t TableHeaderSize = 65;
inline constexpr std::int32_t TableUseCountAt = 0;      // int16
inline constexpr std::int32_t TableFirstRecordAt = 2;
inline constexpr std::int32_t TableLastRecordAt = 6;
inline constexpr std::int32_t TableAutoNumberAt = 10;
inline constexpr std::int32_t TableRecordCountAt = 14;
inline constexpr std::int32_t TableKindAt = 18;         // one byte
inline constexpr std::int32_t TableModifiedAt = 19;     // int64
inline constexpr std::int32_t TableCreatedAt = 27;      // int64
inline constexpr std::int32_t TableColumnCountAt = 35;  // int16
inline constexpr std::int32_t TableRecordLengthAt = 37;
inline constexpr std::int32_t TableNameAt = 41;         // TextRef
inline constexpr std::int32_t TableNextAt = 49;
inline constexpr std::int32_t TableCommentBlockAt = 53;
inline constexpr std::int32_t TableDefaultBlockAt = 57;
inline constexpr std::int32_t TableColumnBlockAt = 61;
inline constexpr std::int32_t TableCountersSize = 18;  // useCount .. recordCount
inline constexpr std::int32_t UseCountSize = 2;
inline constexpr std::int32_t LinkedTableRecordCount = -42;
inline constexpr int MaxColumns = 255;  // of a table, and of a query result

// ---- Column block and the linked-table block in its place ------------------

inline constexpr std::int32_t ColumnBlockSize = 2816;
inline constexpr std::int32_t ColumnOffsetsAt = 256;  // int16 at 256 + 2i
inline constexpr std::int32_t ColumnNamesAt = 768;    // TextRef at 768 + 8i
inline constexpr std::int32_t LinkPathAt = 776;
inline constexpr std::int32_t LinkPathField = 1024;
inline constexpr std::int32_t LinkTableAt = 1800;
inline constexpr std::int32_t LinkTableField = 128;
inline constexpr std::int32_t LinkSourceKindAt = 1928;
inline constexpr std::int32_t LinkSourceKindField = 128;

// ---- Attribute block (comments, default texts) -----------------------------

inline constexpr std::int32_t AttributeBlockSize = 2056;
inline constexpr int AttributeEntries = 257;

// ---- Stored record ---------------------------------------------------------

inline constexpr std::int32_t RecordHeadSize = 5;  // next position + first bitmap byte
inline constexpr std::int32_t RecordBitmapAt = 4;
// The longest record; the record cache and a record read whole hold this much.
inline constexpr std::int32_t RecordBufferSize = 4096;

// n / 8 + 5: where the first value slot may begin.
constexpr std::int32_t RecordHeadLength(int columnCount) { return columnCount / 8 + 5; }

// ---- Value slots -----------------------------------------------------------

// Bytes a value of each FieldType takes in a stored record, and in a row of
// a query result laid out like one. Codes 0 and 1 are no value types, 22 and
// 23 are never stored, and no code above them is a type: all have no width,
// and a table with a column of such a type is damaged.
inline constexpr std::array<std::int8_t, 22> StoredWidths = {
    // 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21
       0, 0, 1, 1, 2, 4, 8, 4, 8, 8, 8, 8, 4, 8, 8, 8, 8, 8, 8, 8, 8, 4};
constexpr int StoredWidth(FieldType t) { return t < StoredWidths.size() ? StoredWidths[t] : 0; }

// ---- Stored texts and the shared-string tree -------------------------------

inline constexpr int TextRefSize = 8;  // {int32 reference, int32 stored length}
// A node of the shared-string tree: {int32 left, int32 text position, int8
// stored length, int16 reference count, int32 right}.
inline constexpr int TextNodeSize = 15;
inline constexpr int TextNodeLeftAt = 0;
inline constexpr int TextNodeTextAt = 4;
inline constexpr int TextNodeLengthAt = 8;
inline constexpr int TextNodeCountAt = 9;
inline constexpr int TextNodeRightAt = 11;
inline constexpr int TextNodeLinkSize = 4;
inline constexpr int TextNodeCountSize = 2;
inline constexpr int MaxInternedLength = 31;
inline constexpr int MinCompressedLength = 16;
inline constexpr std::int32_t PermanentCount = -1;  // a node's count that never falls
inline constexpr std::int16_t MaxCountingReferences = 32765;
inline constexpr int HuffmanMinLength = 10;
inline constexpr int HuffmanMaxLength = 32767;
inline constexpr int HuffmanEscapeSymbol = 256;

// ---- Packed blocks, BLOBs and LZMA blocks ----------------------------------

inline constexpr std::size_t MaxRunPerItem = 32768;  // n = 32,767 further zeros
inline constexpr std::int32_t BlobSizePrefix = 4;    // a BLOB's int32 length
inline constexpr int LzmaPropertiesSize = 5;

// ---- The large-object file -------------------------------------------------

inline constexpr std::int32_t BigDataHeaderSize = 16388;
inline constexpr std::int32_t BigDataPageCount = 2048;
inline constexpr std::int32_t BigDataSlotsPerPage = 512;
// A slot: {u8 used, u8 compression, int64 uncompressed size, int64 position,
// int64 stored size, int64 capacity}.
inline constexpr std::int32_t BigDataSlotSize = 34;
inline constexpr std::int32_t BigDataSlotUsedAt = 0;
inline constexpr std::int32_t BigDataSlotCompressionAt = 1;
inline constexpr std::int32_t BigDataSlotUncompressedSizeAt = 2;
inline constexpr std::int32_t BigDataSlotPositionAt = 10;
inline constexpr std::int32_t BigDataSlotStoredSizeAt = 18;
inline constexpr std::int32_t BigDataSlotCapacityAt = 26;
inline constexpr std::int32_t BigDataPageSize = BigDataSlotsPerPage * BigDataSlotSize;  // 17,408
inline constexpr std::int32_t BigDataMaxId = BigDataPageCount * BigDataSlotsPerPage;    // 1,048,576
