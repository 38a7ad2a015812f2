#pragma once
// The LZMA block of BLOBs and large objects: 5 property bytes (lc 3, lp 0,
// pb 2, dictionary 16 MiB: 5D 00 00 00 01) followed by the raw LZMA stream,
// without end marker and without size. The uncompressed size travels beside
// the block (a BLOB's 4-byte prefix, a large-object slot).

#include <cstdint>
#include <span>

#include "engine/stored_format.h"

// Compresses `data` into `block`; returns the block's length (properties
// included), or 0 when it does not fit `block` or the coder fails.
int CompressLzmaBlock(std::span<const std::uint8_t> data, std::span<std::uint8_t> block);

// Decodes `block` into exactly `data.size()` bytes (a stream with or without
// an end marker). False when the properties are invalid, the stream is
// damaged or yields any other number of bytes.
bool DecompressLzmaBlock(std::span<const std::uint8_t> block, std::span<std::uint8_t> data);

// LZMA cannot code more than about 7,050 bytes into one byte (a longest match
// costs at least 0.3 bits). A stored size beyond this bound belongs to a
// damaged file and is refused before any buffer is allocated for it.
inline constexpr std::int64_t LzmaMaxExpansion = 8192;
inline bool PlausibleLzmaSize(std::int64_t blockLength, std::int64_t size) {
  return size >= 0 && blockLength >= LzmaPropertiesSize && size <= blockLength * LzmaMaxExpansion + 4096;
}
