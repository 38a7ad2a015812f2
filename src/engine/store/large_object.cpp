/*
 * Keeps large values in a file of their own, each reached by an id that picks a page and a slot in
 * it. Storing, reading and deleting each open the file, wait for its lock and work with the header
 * and length taken under it. Storing takes the first free slot that fits and writes the bytes
 * before the slot that points to them; reading and deleting go from the id to the slot and stop if
 * it holds no object.
 */
#include "engine/store/large_object.h"

#include <algorithm>
#include <memory>

#include "engine/le_bytes.h"
#include "engine/store/lzma_block.h"
#include "platform/core/file.h"

namespace {

constexpr std::uint8_t BigDataMagic[4] = {'P', 'R', 'A', 'X'};
// The whole-file lock that serialises every use of a large-object file.
constexpr std::int64_t BigDataLockOffset = platform::kFirstCallerLockOffset;

// An open, locked file. The lock lasts as long as the file stays open, so this object must outlive
// all reads and writes of an operation. The length is counted forward by hand when a page is
// appended.
struct BigDataFile {
  std::unique_ptr<platform::File> file;
  std::int64_t length = 0;
  std::vector<std::uint8_t> header;
};

// Opens the file and waits for its lock. With `create`, a missing or empty
// file gets its header; without, a missing file is not created.
bool OpenBigDataFile(std::u16string_view path, bool create, BigDataFile& out) {
  if (path.empty()) return false;
  if (!create && !platform::FileExists(path)) return false;
  out.file = platform::OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
  if (!out.file) return false;
  if (!platform::LockFileRange(*out.file, BigDataLockOffset, 1, platform::RangeLockKind::Exclusive, true))
    return false;
  out.length = platform::FileLength(*out.file);
  if (out.length < 0) return false;
  out.header.assign(BigDataHeaderSize, 0);
  if (out.length == 0) {
    if (!create) return false;
    std::copy(BigDataMagic, BigDataMagic + 4, out.header.begin());
    // The file is on the disk by its name, header and all, before any
    // object goes into it: the syncs of the sections that name its objects
    // reach only the file's own bytes.
    if (!platform::WriteFileAt(*out.file, 0, out.header) || !platform::FlushFile(*out.file) ||
        !platform::FlushFolder(platform::FolderPart(path)))
      return false;
    out.length = BigDataHeaderSize;
    return true;
  }
  // A file cut short inside its header is refused even with create, because only an empty file
  // gets a header.
  if (out.length < BigDataHeaderSize) return false;
  if (platform::ReadFileAt(*out.file, 0, out.header) != BigDataHeaderSize) return false;
  return std::equal(BigDataMagic, BigDataMagic + 4, out.header.begin());
}

std::int64_t PagePosition(const BigDataFile& f, int page) {
  // The positions follow the 4 magic bytes: page 2 is read at offset 20, and the last page, 2,047,
  // at 16,380.
  return ReadI64(f.header.data() + 4 + 8 * page);
}

bool ValidArea(const BigDataFile& f, std::int64_t position, std::int64_t length) {
  // The subtraction cannot overflow, whereas adding a length to a damaged position near the int64
  // maximum would.
  return position >= BigDataHeaderSize && length >= 0 && position <= f.length - length;
}

// The slot of `id` with its file position; false for an id, page or slot
// that does not hold an object.
bool FindUsedSlot(BigDataFile& f, std::int32_t id, BigDataSlot& slot, std::int64_t& slotPos) {
  if (id < 1 || id > BigDataMaxId) return false;
  // Ids start at 1, so 512 is the last slot of page 0 (index 511) and 513 the first of page 1
  // (index 0).
  int page = (id - 1) / BigDataSlotsPerPage;
  int index = (id - 1) % BigDataSlotsPerPage;
  std::int64_t pagePos = PagePosition(f, page);
  if (pagePos == 0 || !ValidArea(f, pagePos, BigDataPageSize)) return false;
  slotPos = pagePos + std::int64_t{index} * BigDataSlotSize;
  std::uint8_t bytes[BigDataSlotSize];
  if (platform::ReadFileAt(*f.file, slotPos, bytes) != BigDataSlotSize) return false;
  slot = ReadBigDataSlot(bytes);
  // A used byte other than 0 or 1 counts as no object here, and the writer passes over it too, so
  // such a slot is neither read nor reused.
  return slot.used == 1 && slot.storedSize != 0;
}

}  // namespace

BigDataSlot ReadBigDataSlot(const std::uint8_t* p) {
  BigDataSlot slot;
  slot.used = p[BigDataSlotUsedAt];
  slot.compression = p[BigDataSlotCompressionAt];
  slot.uncompressedSize = ReadI64(p + BigDataSlotUncompressedSizeAt);
  slot.position = ReadI64(p + BigDataSlotPositionAt);
  slot.storedSize = ReadI64(p + BigDataSlotStoredSizeAt);
  slot.capacity = ReadI64(p + BigDataSlotCapacityAt);
  return slot;
}

void WriteBigDataSlot(std::uint8_t* p, const BigDataSlot& slot) {
  p[BigDataSlotUsedAt] = slot.used;
  p[BigDataSlotCompressionAt] = slot.compression;
  WriteI64(p + BigDataSlotUncompressedSizeAt, slot.uncompressedSize);
  WriteI64(p + BigDataSlotPositionAt, slot.position);
  WriteI64(p + BigDataSlotStoredSizeAt, slot.storedSize);
  WriteI64(p + BigDataSlotCapacityAt, slot.capacity);
}

std::u16string BigDataPathFor(std::u16string_view databasePath) {
  // The cut goes by characters, not by a dot: "data.xyz" gives "data.dbd", and a path shorter than
  // three characters gives just "dbd".
  std::size_t keep = databasePath.size() >= 3 ? databasePath.size() - 3 : 0;
  return std::u16string(databasePath.substr(0, keep)) + u"dbd";
}

std::int32_t WriteBigData(std::u16string_view path, std::span<const std::uint8_t> data) {
  if (data.empty()) return 0;
  BigDataFile f;
  if (!OpenBigDataFile(path, true, f)) return 0;
  const std::int64_t size = static_cast<std::int64_t>(data.size());

  std::vector<std::uint8_t> page(BigDataPageSize);
  // The search starts at page 0 each time, so a page is created only when the pages before it had
  // no fitting slot.
  for (int p = 0; p < BigDataPageCount; ++p) {
    std::int64_t pagePos = PagePosition(f, p);
    if (pagePos == 0) {
      pagePos = f.length;
      std::fill(page.begin(), page.end(), std::uint8_t{0});
      // The page is written before the header points to it; in the other order a failed write
      // could leave a position past the end of the file.
      if (!platform::WriteFileAt(*f.file, pagePos, page)) return 0;
      f.length += BigDataPageSize;
      WriteI64(f.header.data() + 4 + 8 * p, pagePos);
      if (!platform::WriteFileAt(*f.file, 0, f.header)) return 0;
    } else if (!ValidArea(f, pagePos, BigDataPageSize)) {
      return 0;  // a damaged header: adding pages could overwrite objects
    }
    if (platform::ReadFileAt(*f.file, pagePos, page) != BigDataPageSize) return 0;

    for (int s = 0; s < BigDataSlotsPerPage; ++s) {
      std::uint8_t* slotBytes = page.data() + s * BigDataSlotSize;
      BigDataSlot slot = ReadBigDataSlot(slotBytes);
      if (slot.used != 0) continue;
      if (slot.capacity != 0 && (slot.capacity < size || !ValidArea(f, slot.position, slot.capacity))) continue;

      std::vector<std::uint8_t> compressed;
      std::span<const std::uint8_t> stored = data;
      if (slot.capacity == 0) {
        compressed.resize(data.size());
        int c = CompressLzmaBlock(data, compressed);
        // The buffer is only as long as the data, so a block that does not fit comes back as 0.
        // Compression is kept only when it saves at least one byte.
        if (c != 0 && c < size) {
          stored = std::span<const std::uint8_t>(compressed.data(), static_cast<std::size_t>(c));
          slot.compression = 1;
        } else {
          slot.compression = 0;
        }
        slot.position = f.length;
        // The area is as long as what is stored now: 1,000 bytes compressed to 400 leave room for
        // a later raw object of at most 400. Reuse by a smaller object does not reduce the
        // capacity.
        slot.capacity = static_cast<std::int64_t>(stored.size());
      } else {
        slot.compression = 0;
      }
      slot.used = 1;
      slot.uncompressedSize = size;
      slot.storedSize = static_cast<std::int64_t>(stored.size());
      // The data goes first: if this write fails, the slot on the disk is still free and no id
      // leads to a partly written object.
      if (!platform::WriteFileAt(*f.file, slot.position, stored)) return 0;
      WriteBigDataSlot(slotBytes, slot);
      if (!platform::WriteFileAt(*f.file, pagePos, page)) return 0;
      return p * BigDataSlotsPerPage + s + 1;
    }
  }
  return 0;  // all 1,048,576 slots hold objects
}

std::int64_t ReadBigData(std::u16string_view path, std::int32_t id, std::int32_t mode,
                         std::vector<std::uint8_t>* out) {
  if (out) out->clear();
  if (id < 1 || id > BigDataMaxId) return 0;
  if (mode != 0 && mode != BigDataStoredSizeMode && mode != BigDataUncompressedSizeMode) return 0;
  BigDataFile f;
  if (!OpenBigDataFile(path, false, f)) return 0;
  BigDataSlot slot;
  std::int64_t slotPos;
  if (!FindUsedSlot(f, id, slot, slotPos)) return 0;
  // This comes before the size modes, so they too return 0 for an object whose area leaves the
  // file. It also bounds the buffer below by the file's length.
  if (slot.storedSize < 0 || !ValidArea(f, slot.position, slot.storedSize)) return 0;
  if (mode == BigDataStoredSizeMode) return static_cast<std::int32_t>(slot.storedSize);
  if (mode == BigDataUncompressedSizeMode) return static_cast<std::int32_t>(slot.uncompressedSize);

  if (slot.compression > 1) return 0;
  // The claimed size is tested before its buffer is allocated: 100 stored bytes may claim at most
  // 100 * 8,192 + 4,096 = 823,296.
  if (slot.compression == 1 && (!PlausibleLzmaSize(slot.storedSize, slot.uncompressedSize) ||
                                slot.uncompressedSize == 0))
    return 0;
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(slot.storedSize));
  if (platform::ReadFileAt(*f.file, slot.position, stored) != slot.storedSize) return 0;
  if (slot.compression == 0) {
    std::int64_t size = slot.storedSize;
    if (out) *out = std::move(stored);
    return size;
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(slot.uncompressedSize));
  if (!DecompressLzmaBlock(stored, data)) return 0;
  if (out) *out = std::move(data);
  return slot.uncompressedSize;
}

std::int32_t DeleteBigData(std::u16string_view path, std::int32_t id) {
  if (id < 1 || id > BigDataMaxId) return 0;
  BigDataFile f;
  if (!OpenBigDataFile(path, false, f)) return 0;
  BigDataSlot slot;
  std::int64_t slotPos;
  if (!FindUsedSlot(f, id, slot, slotPos)) return 0;
  // Position and capacity keep the values just read from the slot; clearing them would lose the
  // area for good, since a capacity of 0 makes the writer append a new one.
  slot.used = 0;
  slot.compression = 0;
  slot.uncompressedSize = 0;
  slot.storedSize = 0;
  std::uint8_t bytes[BigDataSlotSize];
  WriteBigDataSlot(bytes, slot);
  platform::WriteFileAt(*f.file, slotPos, bytes);
  return 0;
}
