#pragma once
// Zero-run packing of the mostly empty catalog blocks, and the stored
// `PackedBlock` (an int32 reference to a block whose size the caller knows).
//
// Packed data: a byte other than 0 stands for itself; a 0 byte is followed by
// the count n of further zeros, one byte below 128, else two bytes (n / 256
// with bit 7 set, then n mod 256), so one item covers at most 32,768 zeros.
// Reference > 0: the block raw at that position; 0: all zeros, not stored;
// < 0: at the negated position an int16 total length L (these 2 bytes
// included) and L - 2 bytes of packed data. A block is stored packed only
// when that saves more than 2 bytes.

#include <cstdint>
#include <span>

struct Database;

// Returns the packed length, or 0 when the packed form does not fit.
int PackZeroRuns(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination);
// Returns 1, or 0 when the data is cut short or would not fit. Destination
// bytes after the unpacked data stay unchanged.
int UnpackZeroRuns(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination);

// Stores `block` (its size is block.size()) in place of the block at `old`
// (0 for a new block); returns the new reference.
std::int32_t WritePackedBlock(Database& db, std::span<const std::uint8_t> block, std::int32_t old);
// Fills `buffer` (block size bytes); 1, or 0 for a damaged stored block.
int ReadPackedBlock(Database& db, std::int32_t reference, std::span<std::uint8_t> buffer);
// The stored total length (its 2 length bytes included) of the packed block
// at `position`, or 0 when it cannot be one that the writer made for a block
// of `size` bytes.
std::int32_t StoredPackedLength(Database& db, std::int32_t position, std::int32_t size);
// Gives the block's area to the free list.
int FreePackedBlock(Database& db, std::int32_t reference, std::int32_t size);
