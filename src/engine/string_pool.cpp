/*
 * Keeps each distinct text of a recordset once and counts the row slots that use it.
 * `StoreRowText` interns a text and writes its id and length into the row; `PooledText` turns an
 * id back into the text, and the release functions give ids back when rows go. The map from text
 * to id and the table of entries must change together, since an entry points at the key held in
 * the map.
 */
#include "engine/string_pool.h"

#include <algorithm>

#include "engine/le_bytes.h"
#include "engine/table_layout.h"

namespace {
const std::u16string& EmptyText() {
  static const std::u16string empty;
  return empty;
}

// A text slot takes 8 bytes, the id and the length. A negative offset is refused first, as it
// would become a huge number in the unsigned comparison.
bool TextSlotFits(const Recordset& rs, std::span<const std::uint8_t> row, std::int32_t column) {
  const std::int32_t offset = rs.columnOffsets[static_cast<std::size_t>(column)];
  return offset >= 0 && static_cast<std::size_t>(offset) + 8 <= row.size();
}
}  // namespace

// Ids start at 1, so id n lies at index n - 1. With ids 1 to 3 given out and 2 released, the next
// new text gets 2 again, not 4. A text already present keeps its id and its count rises.
std::int32_t InternString(Recordset& rs, std::u16string_view text) {
  StringPool& pool = rs.stringPool;
  auto [it, added] = pool.ids.try_emplace(std::u16string(text), 0);
  if (added) {
    std::int32_t id = 0;
    if (!pool.freeIds.empty()) {
      id = pool.freeIds.back();
      pool.freeIds.pop_back();
    } else {
      pool.entries.emplace_back();
      id = static_cast<std::int32_t>(pool.entries.size());
    }
    it->second = id;
    pool.entries[static_cast<std::size_t>(id - 1)] = PooledString{0, &it->first};
  }
  PooledString& entry = pool.entries[static_cast<std::size_t>(it->second - 1)];
  entry.refCount += 1;
  return it->second;
}

// An unknown or released id reads as the empty text. The reference returned for a live id lasts
// only until the last use of that id is released.
const std::u16string& PooledText(const Recordset& rs, std::int32_t id) {
  const StringPool& pool = rs.stringPool;
  if (id < 1 || static_cast<std::size_t>(id) > pool.entries.size()) return EmptyText();
  const PooledString& entry = pool.entries[static_cast<std::size_t>(id - 1)];
  return entry.text != nullptr ? *entry.text : EmptyText();
}

void ReleaseString(Recordset& rs, std::int32_t id) {
  StringPool& pool = rs.stringPool;
  if (id < 1 || static_cast<std::size_t>(id) > pool.entries.size()) return;
  PooledString& entry = pool.entries[static_cast<std::size_t>(id - 1)];
  if (entry.text == nullptr) return;
  if (--entry.refCount > 0) return;
  // The key is erased while the entry still leads to it; only then is the entry cleared and its id
  // offered again.
  pool.ids.erase(*entry.text);
  entry = PooledString{};
  pool.freeIds.push_back(id);
}

void ReleaseStringsOfRow(Recordset& rs, RowHandle handle) {
  if (rs.kind != Materialized) return;
  const std::span<const std::uint8_t> row = RowBytes(rs, handle);
  if (row.empty()) return;
  // Columns count from 1 and index 0 of the column arrays is unused, hence the size less one.
  const std::int32_t last = std::min<std::int32_t>(rs.totalColumns, static_cast<std::int32_t>(rs.columnTypes.size()) - 1);
  for (std::int32_t i = 1; i <= last; ++i) {
    if (rs.columnTypes[static_cast<std::size_t>(i)] != TypeText || rs.columnLookups[static_cast<std::size_t>(i)] != 0) continue;
    if (!RecordHasValue(row, rs.bitmapOffset, i) || !TextSlotFits(rs, row, i)) continue;
    ReleaseString(rs, ReadI32(row.data() + rs.columnOffsets[static_cast<std::size_t>(i)]));
  }
}

std::int32_t ReleaseRowStrings(Recordset& rs, std::int32_t flag) {
  if (flag != 0 && rs.kind == Materialized && rs.cursor != 0) ReleaseStringsOfRow(rs, rs.cursor);
  return 0;
}

// False means that the slot does not fit the row, and nothing was interned. An id the slot held
// before is not released here.
bool StoreRowText(Recordset& rs, std::span<std::uint8_t> row, std::int32_t column, std::u16string_view text) {
  if (!TextSlotFits(rs, row, column)) return false;
  std::uint8_t* slot = row.data() + rs.columnOffsets[static_cast<std::size_t>(column)];
  WriteI32(slot, InternString(rs, text));
  WriteI32(slot + 4, static_cast<std::int32_t>(text.size()));
  SetRecordHasValue(row, rs.bitmapOffset, column, true);
  return true;
}
