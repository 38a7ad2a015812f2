/*
 * Writes a byte string to a new area of the database file, compressed or raw, and reads it back
 * from a reference and a stored length. The sign of the reference carries the chosen form from
 * writer to reader. Reading checks the range before it allocates, and its failures go through one
 * helper that records the error on the database.
 */
#include "engine/store/blob.h"

#include <algorithm>
#include <climits>

#include "engine/database.h"
#include "engine/le_bytes.h"
#include "engine/store/lzma_block.h"
#include "engine/stored_format.h"
#include "platform/core/file.h"

namespace {


// Zero also means no value, so a caller tells damage from absence by the error set here.
std::int64_t Damaged(Database& db) {
  SetError(db, ErrDamagedData);
  db.lastErrorText = u"BLOB";
  return 0;
}

}  // namespace

std::int32_t WriteBlob(Database& db, std::span<const std::uint8_t> data, BlobRef& out) {
  out = {};
  if (data.empty() || data.size() > static_cast<std::size_t>(INT32_MAX - BlobSizePrefix)) return 0;
  const std::int32_t size = static_cast<std::int32_t>(data.size());

  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + BlobSizePrefix);
  int compressed = CompressLzmaBlock(data, std::span(buffer).subspan(BlobSizePrefix, static_cast<std::size_t>(size)));
  // For 100 bytes a block of 94 is taken and 98 are stored with the prefix; a block of 95 leaves
  // the data raw.
  bool useCompressed = compressed != 0 && compressed < size - 5;

  std::int32_t position;
  std::int32_t stored;
  if (useCompressed) {
    WriteU32(buffer.data(), static_cast<std::uint32_t>(size));
    stored = compressed + BlobSizePrefix;
    position = WriteAt(db, -1, buffer.data(), stored);
  } else {
    stored = size;
    position = WriteAt(db, -1, data.data(), size);
  }
  if (position <= 0) return 0;
  out = {position, stored};
  // Only this result has the sign: ReadBlob would take the positive position in `out` for raw
  // data.
  return useCompressed ? -position : position;
}

std::int64_t ReadBlob(Database& db, std::int32_t reference, std::int32_t storedLength,
                      std::vector<std::uint8_t>* out, std::int32_t mode) {
  if (out) out->clear();
  if (reference == 0 || storedLength == 0) return 0;
  // INT32_MIN has no positive counterpart, so it must be refused before the negation below.
  if (reference == INT32_MIN || storedLength < 0) return Damaged(db);
  std::int32_t position = reference < 0 ? -reference : reference;
  // The longest length seen answers without asking the file system while the
  // BLOB lies inside it (the file never shrinks).
  if (position < kFileHeaderSize || !ReachesOnlyIntoFile(db, std::int64_t{position} + storedLength))
    return Damaged(db);
  if (reference > 0 && mode != 0) return storedLength;
  if (mode == 0) ++db.store.blobDecodes;

  std::vector<std::uint8_t> stored(static_cast<std::size_t>(storedLength));
  if (ReadAt(db, position, stored.data(), storedLength) != storedLength) return Damaged(db);
  if (reference > 0) {
    if (out) *out = std::move(stored);
    return storedLength;
  }

  if (storedLength < BlobSizePrefix + LzmaPropertiesSize) return Damaged(db);
  std::int64_t size = ReadU32(stored.data());
  std::int64_t blockLength = storedLength - BlobSizePrefix;
  // The size comes from the file, so it is checked before it sets the length of an allocation.
  if (!PlausibleLzmaSize(blockLength, size) || size > INT32_MAX) return Damaged(db);
  if (mode != 0) return size;

  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  if (!DecompressLzmaBlock(std::span(stored).subspan(BlobSizePrefix), data)) return Damaged(db);
  if (out) *out = std::move(data);
  return size;
}
