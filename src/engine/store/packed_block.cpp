/*
 * Stores blocks whose size the caller knows, packed when that saves enough room, and returns a
 * reference whose sign tells the form. Writing packs in memory, picks the form, writes it and then
 * frees an old area it did not reuse; reading and freeing choose their path by the sign. The size
 * passed in must be the one the block was written with, because a raw block records none.
 */
#include "engine/store/packed_block.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "engine/database.h"
#include "engine/le_bytes.h"
#include "engine/stored_format.h"


int PackZeroRuns(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination) {
  std::size_t out = 0;
  std::size_t i = 0;
  while (i < source.size()) {
    // The longest item takes 3 bytes, so this one test covers both branches below. It also refuses
    // some exact fits: the two bytes 1, 2 do not go into a destination of 3.
    if (destination.size() - out < 3) return 0;
    if (source[i] != 0) {
      destination[out++] = source[i++];
      continue;
    }
    std::size_t run = 1;
    while (i + run < source.size() && source[i + run] == 0 && run < MaxRunPerItem) ++run;
    i += run;
    std::size_t n = run - 1;
    destination[out++] = 0;
    // The count leaves out the first zero: a run of 301 gives n = 300, stored as 0, 0x81, 44, and
    // unpacks as 1 * 256 + 44 + 1 = 301.
    if (n < 128) {
      destination[out++] = static_cast<std::uint8_t>(n);
    } else {
      destination[out++] = static_cast<std::uint8_t>((n / 256) | 0x80);
      destination[out++] = static_cast<std::uint8_t>(n % 256);
    }
  }
  return static_cast<int>(out);
}

int UnpackZeroRuns(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination) {
  std::size_t out = 0;
  std::size_t i = 0;
  while (i < source.size()) {
    std::uint8_t byte = source[i++];
    if (byte != 0) {
      if (out >= destination.size()) return 0;
      destination[out++] = byte;
      continue;
    }
    if (i >= source.size()) return 0;  // a zero without its count
    std::size_t n = source[i++];
    if (n & 0x80) {
      if (i >= source.size()) return 0;
      n = (n & 0x7F) * 256 + source[i++];
    }
    std::size_t run = n + 1;
    // Comparing with the room left, which is never below 0, stops a damaged count before it fills
    // past the destination.
    if (run > destination.size() - out) return 0;
    std::fill_n(destination.begin() + static_cast<std::ptrdiff_t>(out), run, std::uint8_t{0});
    out += run;
  }
  return 1;
}

namespace {

// Keeps a bad reference from leading a write or a freeing into the file header.
bool ValidPosition(std::int32_t position) { return position >= kFileHeaderSize; }

}  // namespace

std::int32_t StoredPackedLength(Database& db, std::int32_t position, std::int32_t size) {
  std::uint8_t head[2] = {0, 0};
  if (ReadAt(db, position, head, 2) != 2) return 0;
  std::int32_t length = ReadI16(head);
  if (length < 2 || length > size) return 0;
  return length;
}

std::int32_t WritePackedBlock(Database& db, std::span<const std::uint8_t> block, std::int32_t old) {
  const std::int32_t size = static_cast<std::int32_t>(block.size());
  if (size <= 0) return 0;
  LockDatabase(db);

  std::int32_t oldPosition = 0, oldLength = 0;
  // INT32_MIN is left out because its negation does not fit an int32.
  if (old < 0 && old != INT32_MIN && ValidPosition(-old)) {
    oldPosition = -old;
    oldLength = StoredPackedLength(db, oldPosition, size);
    if (oldLength == 0) oldPosition = 0;  // damaged: leave its area alone rather than free a guess
  } else if (old > 0 && ValidPosition(old)) {
    oldPosition = old;
    oldLength = size;
  }

  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
  int packed = size > 2 ? PackZeroRuns(block, std::span(buffer).subspan(2)) : 0;
  std::int32_t total = packed != 0 ? packed + 2 : size;

  // A block of the old length is written over the old one in one write; any
  // other goes to a new place first, and the old area is freed only after
  // that, so that the new block can never land in the bytes the caller's
  // header still names.
  const bool inPlace = oldPosition != 0 && total == oldLength;
  const std::int32_t target = inPlace ? oldPosition : -1;

  std::int32_t result;
  // For a block of 100 bytes a total of 97 is stored packed, but 98 is stored raw, as it saves
  // only 2 bytes.
  if (total < size - 2) {
    WriteI16(buffer.data(), static_cast<std::int16_t>(total));
    std::int32_t position = WriteAt(db, target, buffer.data(), total);
    result = position > 0 ? -position : 0;
  } else {
    std::int32_t position = WriteAt(db, target, block.data(), size);
    result = position > 0 ? position : 0;
  }
  // After a failed write the old area is kept, since the caller's reference still leads to it.
  if (result != 0 && oldPosition != 0 && !inPlace) AddFreeArea(db, oldPosition, oldLength);
  UnlockDatabase(db);
  return result;
}

int ReadPackedBlock(Database& db, std::int32_t reference, std::span<std::uint8_t> buffer) {
  const std::int32_t size = static_cast<std::int32_t>(buffer.size());
  // The zeros are the whole answer for reference 0, and they fill the tail when the packed data
  // yields fewer bytes than the block has.
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  if (reference == 0) return 1;
  if (reference > 0) {
    if (!ValidPosition(reference)) return 0;
    return ReadAt(db, reference, buffer.data(), size) == size ? 1 : 0;
  }
  if (reference == INT32_MIN || !ValidPosition(-reference)) return 0;
  std::int32_t length = StoredPackedLength(db, -reference, size);
  if (length == 0) return 0;
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(length));
  if (ReadAt(db, -reference, stored.data(), length) != length) return 0;
  return UnpackZeroRuns(std::span(stored).subspan(2), buffer);
}

int FreePackedBlock(Database& db, std::int32_t reference, std::int32_t size) {
  if (reference == 0 || reference == INT32_MIN) return 0;
  if (reference > 0) {
    if (ValidPosition(reference)) AddFreeArea(db, reference, size);
    return 0;
  }
  if (!ValidPosition(-reference)) return 0;
  // With an implausible stored length nothing is freed, because a wrong length could put a
  // neighbouring block's bytes on the free list.
  std::int32_t length = StoredPackedLength(db, -reference, size);
  if (length != 0) AddFreeArea(db, -reference, length);
  return 0;
}
