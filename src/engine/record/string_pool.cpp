// The string pool of a Materialized recordset (string_pool.h says what its
// slots hold).
//
// What must stay true:
// 1. `slots` is an open-addressed table of a power-of-two size, at most half
//    of it taken by live ids and once-used slots (-1), so that a probe ends
//    at an empty slot; a live id stands in exactly one slot.
// 2. `live` counts the entries whose `refCount` is above 0; an entry at 0 is
//    free, holds no text and its id waits in `freeIds`.
// 3. An id handed out names a live entry until as many releases as interns
//    of it have come.

#include "engine/record/string_pool.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <utility>

#include "engine/le_bytes.h"
#include "engine/record/table_layout.h"

namespace {

const std::u16string& EmptyText() {
  static const std::u16string empty;
  return empty;
}

bool TextSlotFits(const Recordset& rs, std::span<const std::uint8_t> row, std::int32_t column) {
  const std::int32_t offset = rs.columns[static_cast<std::size_t>(column)].offset;
  return offset >= 0 && static_cast<std::size_t>(offset) + 8 <= row.size();
}

std::uint64_t HashOf(std::u16string_view text) { return std::hash<std::u16string_view>{}(text); }

// The slot that holds `text`, or the empty slot where it would go.
std::size_t FindSlot(const StringPool& pool, std::u16string_view text, std::uint64_t hash) {
  const std::size_t mask = pool.slots.size() - 1;
  std::size_t reuse = pool.slots.size();
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    const std::int32_t id = pool.slots[i];
    if (id == 0) return reuse < pool.slots.size() ? reuse : i;
    if (id < 0) {
      if (reuse == pool.slots.size()) reuse = i;
      continue;
    }
    const PooledString& e = pool.entries[static_cast<std::size_t>(id - 1)];
    if (e.hash == hash && e.text == text) return i;
  }
}

// Keeps the table at most half full, once-used slots counted.
void GrowSlots(StringPool& pool) {
  if (!pool.slots.empty() && static_cast<std::size_t>(pool.usedSlots + 1) * 2 <= pool.slots.size()) return;
  std::size_t size = 16;
  while (size < static_cast<std::size_t>(pool.live + 1) * 4) size *= 2;
  pool.slots.assign(size, 0);
  pool.usedSlots = 0;
  const std::size_t mask = size - 1;
  for (std::size_t k = 0; k < pool.entries.size(); ++k) {
    const PooledString& e = pool.entries[k];
    if (e.refCount <= 0) continue;
    std::size_t i = static_cast<std::size_t>(e.hash) & mask;
    while (pool.slots[i] != 0) i = (i + 1) & mask;
    pool.slots[i] = static_cast<std::int32_t>(k + 1);
    ++pool.usedSlots;
  }
}

}  // namespace

std::int32_t InternString(Recordset& rs, std::u16string_view text) {
  StringPool& pool = rs.held.strings;
  GrowSlots(pool);
  const std::uint64_t hash = HashOf(text);
  const std::size_t slot = FindSlot(pool, text, hash);
  std::int32_t id = pool.slots[slot];
  if (id <= 0) {
    if (id == 0) ++pool.usedSlots;
    if (!pool.freeIds.empty()) {
      id = pool.freeIds.back();
      pool.freeIds.pop_back();
    } else {
      pool.entries.emplace_back();
      id = static_cast<std::int32_t>(pool.entries.size());
    }
    PooledString& e = pool.entries[static_cast<std::size_t>(id - 1)];
    e.hash = hash;
    e.text.assign(text);
    e.refCount = 0;
    pool.slots[slot] = id;
    ++pool.live;
  }
  pool.entries[static_cast<std::size_t>(id - 1)].refCount += 1;
  assert(static_cast<std::size_t>(pool.usedSlots) * 2 <= pool.slots.size() && pool.live >= 1 &&
         pool.live <= static_cast<std::int32_t>(pool.entries.size()) &&
         "the pool's table stays at most half full and counts its live entries");
  return id;
}

const std::u16string& PooledText(const Recordset& rs, std::int32_t id) {
  const StringPool& pool = rs.held.strings;
  if (id < 1 || static_cast<std::size_t>(id) > pool.entries.size()) return EmptyText();
  const PooledString& entry = pool.entries[static_cast<std::size_t>(id - 1)];
  return entry.refCount > 0 ? entry.text : EmptyText();
}

void ReleaseString(Recordset& rs, std::int32_t id) {
  StringPool& pool = rs.held.strings;
  if (id < 1 || static_cast<std::size_t>(id) > pool.entries.size()) return;
  PooledString& entry = pool.entries[static_cast<std::size_t>(id - 1)];
  if (entry.refCount <= 0) return;
  if (--entry.refCount > 0) return;
  const std::size_t slot = FindSlot(pool, entry.text, entry.hash);
  if (pool.slots[slot] == id) pool.slots[slot] = -1;
  entry.text.clear();
  entry.text.shrink_to_fit();
  pool.freeIds.push_back(id);
  --pool.live;
  assert(pool.live >= 0 && "an entry is freed once");
}

std::int32_t PoolEntryCount(const Recordset& rs) { return rs.held.strings.live; }

std::int32_t PooledReferences(const Recordset& rs, std::u16string_view text) {
  const StringPool& pool = rs.held.strings;
  if (pool.slots.empty()) return 0;
  const std::int32_t id = pool.slots[FindSlot(pool, text, HashOf(text))];
  return id > 0 ? pool.entries[static_cast<std::size_t>(id - 1)].refCount : 0;
}

void ReleaseStringsOfRow(Recordset& rs, RowHandle handle) {
  if (rs.kind != Materialized) return;
  const std::span<const std::uint8_t> row = RowBytes(std::as_const(rs), handle);
  if (row.empty()) return;
  const std::int32_t last = std::min<std::int32_t>(rs.totalColumns, static_cast<std::int32_t>(rs.columns.size()) - 1);
  for (std::int32_t i = 1; i <= last; ++i) {
    if (rs.columns[static_cast<std::size_t>(i)].type != TypeText || rs.columns[static_cast<std::size_t>(i)].lookup != 0) continue;
    if (!RecordHasValue(row, rs.bitmapOffset, i) || !TextSlotFits(rs, row, i)) continue;
    ReleaseString(rs, ReadI32(row.data() + rs.columns[static_cast<std::size_t>(i)].offset));
  }
}

std::int32_t ReleaseRowStrings(Recordset& rs, std::int32_t flag) {
  if (flag != 0 && rs.kind == Materialized && rs.cursor != 0) ReleaseStringsOfRow(rs, rs.cursor);
  return 0;
}

bool StoreRowText(Recordset& rs, std::span<std::uint8_t> row, std::int32_t column, std::u16string_view text) {
  if (!TextSlotFits(rs, row, column)) return false;
  std::uint8_t* slot = row.data() + rs.columns[static_cast<std::size_t>(column)].offset;
  WriteI32(slot, InternString(rs, text));
  WriteI32(slot + 4, static_cast<std::int32_t>(text.size()));
  SetRecordHasValue(row, rs.bitmapOffset, column, true);
  return true;
}
