// DISTINCT over rows as they are made and over rows in memory.
//
// What must stay true:
// 1. A row is new exactly when the table of byte keys had no content equal
//    to its visible columns; a content is taken into the table once.
// 2. A row that is not new is given back at once (its pooled texts
//    released, its buffer freed); a kept row is never changed.
// 3. The rows held back (at most `HeldRows`, the oldest at `first`) are
//    the keeper's and not in `rows`; each is settled in the order it came
//    and joins `rows` only then, so the rows kept keep their order.
// 4. Once a content cannot be held in a slot, the rows held back are
//    settled and none is held back again.

#include "query/execution/distinct_rows.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/record/field_access.h"
#include "engine/database.h"
#include "engine/record/row_slots.h"
#include "engine/record/string_pool.h"
#include "query/execution/row_order.h"

namespace {

// The record that a row's slots name in a stored source, read once for
// all the row's columns of that source: nothing reads the file between
// them.
struct HeldRecord {
  const Recordset* source = nullptr;
  std::int32_t cursor = 0;
  std::span<const std::uint8_t> bytes;
};

// A number of a stored record as 1 + `s.width` bytes at `to`: its state,
// then its slot's bytes, zero where there is no value, so that every row's
// content of such columns has one length. The field reader gives the same
// bytes (widened with zeros, which a slot of that type never sets), so a
// row whose record cannot be read directly says the same through it.
void WriteStoredColumn(Recordset& rs, RowHandle row, std::span<const std::uint8_t> bytes, std::int32_t c,
                       const StoredSlot& s, HeldRecord& held, std::uint8_t* to) {
  const std::int32_t cursor = StoredCursorOfRow(rs, c, bytes);
  std::memset(to, 0, 1 + static_cast<std::size_t>(s.width));
  if (cursor != 0) {
    if (held.source != s.source || held.cursor != cursor) held = HeldRecord{s.source, cursor, StoredRecordAt(*s.source, cursor)};
    if (!held.bytes.empty()) {
      const bool present = StoredValuePresent(held.bytes, s.column);
      to[0] = static_cast<std::uint8_t>(present ? StatusPresent : StatusNull);
      if (present) CopySlot(held.bytes, s.offset, static_cast<std::size_t>(s.width), to + 1);
      return;
    }
  }
  // The field reader may read the file: no record held stays valid.
  held = HeldRecord{};
  FieldValue v;
  rs.cursor = row;
  rs.endFlag = 0;
  GetFieldValue(rs, c, v);
  to[0] = static_cast<std::uint8_t>(v.state);
  if (v.state == StatusPresent) std::memcpy(to + 1, v.value.data(), static_cast<std::size_t>(s.width));
}

// The exact content of a row's visible columns as bytes: per column its
// state and, when present, its text or its 8 value bytes (a stored
// number: as WriteStoredColumn writes it). A Materialized column without a
// LOOKUP table is read from the row itself: a text by its pool id, which
// stands for exactly one text.
void AppendRowContent(Recordset& rs, RowHandle row, const std::vector<StoredSlot>& stored, std::int32_t visible,
                      std::vector<std::uint8_t>& out) {
  FieldValue v;
  HeldRecord held;
  const std::span<const std::uint8_t> bytes = RowBytes(std::as_const(rs), row);
  for (std::int32_t c = 1; c <= visible; ++c) {
    const auto i = static_cast<std::size_t>(c);
    const FieldType type = rs.columns[i].type;
    if (const StoredSlot& s = stored[i]; s.source != nullptr) {
      const std::size_t at = out.size();
      out.resize(at + 1 + static_cast<std::size_t>(s.width));
      WriteStoredColumn(rs, row, bytes, c, s, held, out.data() + at);
      continue;
    }
    held = HeldRecord{};
    if (rs.kind == Materialized && rs.columns[i].lookup == 0 && rs.columns[i].formula == 0) {
      const bool present = RowValuePresent(rs, bytes, c);
      out.push_back(present ? 1 : 0);
      if (!present) continue;
      const int width = type == TypeText ? 4 : StoredWidth(type);
      const std::int32_t offset = rs.columns[i].offset;
      if (SlotFits(bytes, offset, width)) {
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(width));
        CopySlot(bytes, offset, static_cast<std::size_t>(width), out.data() + at);
      }
      continue;
    }
    rs.cursor = row;
    rs.endFlag = 0;
    const std::u16string text = GetFieldValue(rs, c, v);
    out.push_back(static_cast<std::uint8_t>(v.state));
    if (v.state != StatusPresent) continue;
    AppendValueBytes(out, type, text, v);
  }
}

}  // namespace

// The table of contents seen starts at room for this many and grows as new
// contents come. Sized by the rows to come it would be as large as they are
// even where few of them differ, and a table beyond the processor's caches
// makes every look-up wait on memory.
constexpr std::size_t FirstDistinctContents = std::size_t{1} << 16;

DistinctRows::DistinctRows(const Recordset& rs, std::size_t expected) : seen(0) {
  visible = std::min<std::int32_t>(rs.visibleColumns, static_cast<std::int32_t>(rs.columns.size()) - 1);
  stored.resize(static_cast<std::size_t>(std::max(visible, 0)) + 1);
  // Where every visible column is a number of a stored record, each row's
  // content has one length, and a short one is held in the table's slot.
  std::size_t length = visible > 0 ? 0 : SIZE_MAX;
  for (std::int32_t c = 1; c <= visible; ++c) {
    const FieldType type = rs.columns[static_cast<std::size_t>(c)].type;
    StoredSlot& s = stored[static_cast<std::size_t>(c)];
    if (type != TypeText && type != TypeBlob && type != TypeLargeObject) s.source = StoredColumnSource(rs, c, s.column);
    if (s.source == nullptr) {
      length = SIZE_MAX;
      continue;
    }
    s.offset = s.source->columns[static_cast<std::size_t>(s.column)].offset;
    s.width = StoredWidth(type);
    if (length != SIZE_MAX) length += 1 + static_cast<std::size_t>(s.width);
  }
  allStored = length != SIZE_MAX;
  seen = ByteKeys(std::min(expected, FirstDistinctContents), allStored ? length : 0);
}

bool DistinctRows::IsNew(Recordset& rs, RowHandle row) {
  const std::size_t start = seen.bytes.size();
  AppendRowContent(rs, row, stored, visible, seen.bytes);
  return seen.Settle(start).second;
}

bool DistinctRows::Take(Recordset& rs, RowHandle row, ByteKeys::SlotKey& key) {
  // Every column a stored number, the content written where the key is
  // made, not in the table's buffer.
  if (!allStored || !seen.HoldsInSlots()) return false;
  std::uint8_t content[ByteKeys::InlineLength] = {};
  HeldRecord held;
  const std::span<const std::uint8_t> bytes = RowBytes(std::as_const(rs), row);
  std::size_t at = 0;
  for (std::int32_t c = 1; c <= visible; ++c) {
    const StoredSlot& s = stored[static_cast<std::size_t>(c)];
    WriteStoredColumn(rs, row, bytes, c, s, held, content + at);
    at += 1 + static_cast<std::size_t>(s.width);
  }
  key = seen.Take(content);
  return true;
}

std::int32_t RemoveDuplicateRows(Recordset& rs) {
  if (rs.kind == TableCursor) return 0;
  DistinctRows seen(rs, rs.held.rows.size());
  std::vector<RowHandle> kept;
  kept.reserve(rs.held.rows.size());
  std::int32_t removed = 0;
  for (const RowHandle row : rs.held.rows) {
    if (seen.IsNew(rs, row)) {
      kept.push_back(row);
      continue;
    }
    ReleaseStringsOfRow(rs, row);
    FreeRowBuffer(rs, row);
    ++removed;
  }
  rs.held.rows = std::move(kept);
  if (rs.recordCount >= removed) rs.recordCount -= removed;
  rs.cursor = 0;
  rs.endFlag = 255;
  return 0;
}

DistinctKeeper::DistinctKeeper(const Recordset& rs, std::size_t expected, std::int32_t n, bool last)
    : seen(rs, expected), top(n), holdsBack(last && n <= 0 && seen.HoldsInSlots()) {}

void DistinctKeeper::Drop(Recordset& result, RowHandle row) {
  if (result.kind == Materialized) ReleaseStringsOfRow(result, row);
  FreeRowBuffer(result, row);
}

void DistinctKeeper::SettleFirst(Recordset& result) {
  const Held h = held.TakeFirst();
  if (seen.Settle(h.key)) {
    result.held.rows.push_back(h.row);
    ++kept;
  } else {
    Drop(result, h.row);
  }
}

void DistinctKeeper::Finish(Recordset& result) {
  while (held.count > 0) SettleFirst(result);
}

bool DistinctKeeper::Offer(Recordset& result, RowHandle row) {
  assert(RowKeeper::HandedLast(result, row) && "a keeper is handed a whole row that stands last in rows");
  if (holdsBack) {
    ByteKeys::SlotKey key;
    if (seen.Take(result, row, key)) {
      result.held.rows.pop_back();
      if (held.Full()) SettleFirst(result);
      held.Push(Held{row, key});
      return true;
    }
    // A content not held in a slot: the table holds none there from now
    // on, and every row is decided at once, this one after those that came
    // before it.
    result.held.rows.pop_back();
    Finish(result);
    result.held.rows.push_back(row);
    holdsBack = false;
  }
  if (!seen.IsNew(result, row)) {
    result.held.rows.pop_back();
    Drop(result, row);
    return true;
  }
  ++kept;
  return top <= 0 || kept < top;
}
