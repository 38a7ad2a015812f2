#pragma once
// BLOB values (type 11) in the database file, behind a `BlobRef`
// {int32 reference, int32 stored length}: reference 0 or length 0 = no
// value; > 0 = the raw data at that position; < 0 = at the negated position
// a uint32 uncompressed size followed by an LZMA block (stored length =
// 4 + the block's length). LZMA is used only when it saves more than 5 bytes.

#include <cstdint>
#include <span>
#include <vector>

struct Database;

struct BlobRef {
  std::int32_t reference = 0;
  std::int32_t storedLength = 0;
};

// A BLOB or large object whose stored form cannot be read sets ErrDamagedData
// (database.h).

// Stores the data in a new area; `out` receives the positive position and
// the stored length. Returns the reference, negative when compressed, 0 for
// no data or when the write failed (then `lastError` is set).
std::int32_t WriteBlob(Database& db, std::span<const std::uint8_t> data, BlobRef& out);

// Mode 0: reads the data into `out` (when given) and returns its size;
// any other mode: returns the data size only. 0 for no value; a damaged
// value also gives 0 and sets `lastError` to ErrDamagedData.
std::int64_t ReadBlob(Database& db, std::int32_t reference, std::int32_t storedLength,
                      std::vector<std::uint8_t>* out, std::int32_t mode);
