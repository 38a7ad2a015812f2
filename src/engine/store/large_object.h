#pragma once
// The large-object file beside a database (its path ends in "dbd"): values
// of type 21, addressed by an id from 1 to 1,048,576.
//
// Layout, little-endian: `BigDataHeader` at 0 (16,388 bytes): "PRAX" and
// 2,048 int64 positions of `BigDataPage`s (0 = not created yet). A page
// (17,408 bytes, anywhere behind the header) holds 512 `BigDataSlot`s of 34
// bytes: used (1), compression (1; 0 raw, 1 LZMA block), uncompressed size,
// position, stored size, capacity (int64 each). id = page x 512 + slot + 1.
//
// What must stay true:
// 1. The file only grows: pages and data areas are appended; a freed slot
//    keeps its area (position, capacity) for a later object that fits, which
//    is then stored raw.
// 2. Every operation holds the file's OS lock from opening to closing, so
//    processes and threads use the file one at a time; a busy file is waited
//    for. The header is written only into an empty file, under that lock.
// 3. Nothing read from the file is trusted: page positions, slot positions
//    and sizes are checked against the file before they are used.
// 4. A new file is synced with its header, and its folder, before anything
//    else is written into it. Objects written are not synced here: the lock
//    section whose records name them syncs the file before it commits
//    (NoteBigDataWritten, journal.h), and a freed slot is synced by the next
//    section that writes an object, before anything can rely on it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/stored_format.h"

// Modes of ReadBigData besides 0 (the data itself).
inline constexpr std::int32_t BigDataStoredSizeMode = 124;
inline constexpr std::int32_t BigDataUncompressedSizeMode = 125;

struct BigDataSlot {
  std::uint8_t used = 0;
  std::uint8_t compression = 0;
  std::int64_t uncompressedSize = 0;
  std::int64_t position = 0;
  std::int64_t storedSize = 0;
  std::int64_t capacity = 0;
};

BigDataSlot ReadBigDataSlot(const std::uint8_t* p);
void WriteBigDataSlot(std::uint8_t* p, const BigDataSlot& slot);

// The database path with its last three characters replaced by "dbd".
std::u16string BigDataPathFor(std::u16string_view databasePath);

// Stores a new object; returns its id, 0 on failure (no data, a file that
// cannot be opened or is not a large-object file, all slots in use).
std::int32_t WriteBigData(std::u16string_view path, std::span<const std::uint8_t> data);

// Mode 0: reads the object into `out` and returns its size; mode 124: the
// stored size; mode 125: the uncompressed size. 0 when there is no such
// object or it cannot be read.
std::int64_t ReadBigData(std::u16string_view path, std::int32_t id, std::int32_t mode,
                         std::vector<std::uint8_t>* out);

// Frees the object's slot; its area stays reserved for reuse.
std::int32_t DeleteBigData(std::u16string_view path, std::int32_t id);
