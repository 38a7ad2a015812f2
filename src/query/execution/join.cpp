// Joining two sources on a key: a Derived recordset over its two sources.
//
// What must stay true:
// 1. The sources are the join's, left then right (RIGHTJOIN is LEFTJOIN
//    with the sides exchanged): closing the join closes them, and a join
//    that fails closes the sources opened so far and keeps the error.
// 2. Its columns are the left source's visible columns, then the right
//    one's; every column of a side reads its side's slot.
// 3. Each row holds two 4-byte slots, the left side's cursor and the right
//    side's (0 on the empty side of an outer join), so a row is as small as
//    the two cursors it names, however wide the sides are. The right side
//    of an outer join is not editable.
// 4. The right side is read once into the hash of its present keys
//    (KeyedRows), each key listing its rows in the right source's order;
//    every left row then finds its partners in one lookup. Keys match only
//    when equal: texts by UTF-16 code unit with case, other keys by their
//    value bytes. A NULL key never matches.
// 5. The rows of one left row follow each other, one per partner, in the
//    left source's order; the record count is the number of rows made.

#include "query/execution/join.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <utility>
#include <vector>

#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/record/row_slots.h"
#include "platform/core/case_map.h"
#include "query/execution/keyed_rows.h"
#include "query/stage_calls.h"
#include "query/parsing/parsed_query.h"

namespace {

// The last visible column of that name (any case), 0 when none.
std::int32_t KeyColumn(const Recordset& rs, std::u16string_view key) {
  const std::u16string want = platform::ToLower(key);
  std::int32_t found = 0;
  for (std::int32_t c = 1; c <= rs.visibleColumns; ++c) {
    if (platform::ToLower(rs.columns[static_cast<std::size_t>(c)].name) == want) found = c;
  }
  return found;
}

bool Joinable(FieldType a, FieldType b) {
  if (a == TypeBlob || a == TypeLargeObject) return false;
  if (a == b) return true;
  return (a == TypeInt32 && b == TypeAutoNumber) || (a == TypeAutoNumber && b == TypeInt32);
}

Recordset* Fail(Database& db, Recordset* join) {
  const std::int32_t error = db.lastError;
  const std::u16string text = db.lastErrorText;
  CloseRecordset(join);  // closes the sources opened so far
  db.lastError = error;
  db.lastErrorText = text;
  return nullptr;
}

// The sides' columns into the join: left ones first.
bool AddColumns(Recordset& join, const Recordset& side, std::int32_t entry, bool editable, std::int32_t& next,
                std::u16string_view sideText) {
  for (std::int32_t c = 1; c <= side.visibleColumns; ++c, ++next) {
    const auto i = static_cast<std::size_t>(next);
    const auto s = static_cast<std::size_t>(c);
    assert(i < join.columns.size() && s < side.columns.size() && "a side's column has its place in the join");
    join.columns[i].name = side.columns[s].name;
    join.columns[i].type = side.columns[s].type;
    join.columns[i].table = std::u16string(sideText);
    join.columns[i].sourceColumn = c;
    join.columns[i].source = entry;
    join.columns[i].editable = editable && s < side.columns.size() ? side.columns[s].editable : 0;
    join.columns[i].offset = (entry - 1) * 4;
  }
  return true;
}

// The join's kind and columns: the left side's, then the right side's,
// each row two row places. False, with the error set, where they are too many.
bool LayOutJoin(Database& db, Recordset& join, const Recordset& left, const Recordset& right, bool outer,
                std::u16string_view leftSource, std::u16string_view rightSource) {
  join.kind = Derived;
  join.canAdd = 0;
  join.canEdit = 0;
  if (outer) join.name = u"OUTERJOIN";
  const std::int32_t columns = left.visibleColumns + right.visibleColumns;
  if (!GrowColumns(join, columns)) {
    db.lastError = ErrFieldNotFound;
    db.lastErrorText = u"mehr als 255 Spalten";
    return false;
  }
  join.totalColumns = join.visibleColumns = columns;
  std::int32_t next = 1;
  AddColumns(join, left, 1, true, next, leftSource);
  AddColumns(join, right, 2, !outer, next, rightSource);
  assert(next == columns + 1 && "every visible column of both sides is in the join");
  join.rowSize = 8;
  join.bitmapOffset = 0;
  return true;
}

// The right side's rows by their key; a row without a key has no partner.
KeyedRows PartnersByKey(Recordset& right, std::int32_t rightColumn, FieldType rightType) {
  KeyedRows partners;
  if (right.recordCount > 0) partners.Reserve(static_cast<std::size_t>(right.recordCount));
  FieldValue v;
  right.cursor = 0;
  while (MoveNext(right) != 0) {
    std::u16string text = GetFieldValue(right, rightColumn, v);
    if (v.state != StatusPresent) continue;
    partners.Add(KeyOfValue(v, std::move(text), rightType), right.cursor);
  }
  return partners;
}

}  // namespace

Recordset* JoinRecordsets(Database& db, std::int32_t kind, std::u16string_view leftSource,
                          std::u16string_view rightSource, std::u16string_view leftKey,
                          std::u16string_view rightKey, std::u16string_view alias, std::int32_t structureOnly) {
  Recordset* join = AddRecordset(db);
  join->name = std::u16string(alias);
  join->source = std::u16string(leftSource) + std::u16string(rightSource) + std::u16string(leftKey) +
                 std::u16string(rightKey);
  if (kind == FromRightJoin) {
    std::swap(leftSource, rightSource);
    std::swap(leftKey, rightKey);
  }
  const bool outer = kind == FromLeftJoin || kind == FromRightJoin;

  Recordset* left = OpenNestedQuery(db, leftSource, leftSource, 0, structureOnly);
  if (left == nullptr) return Fail(db, join);
  join->derived.sources.push_back(left);
  Recordset* right = OpenNestedQuery(db, rightSource, rightSource, 0, structureOnly);
  if (right == nullptr) return Fail(db, join);
  join->derived.sources.push_back(right);

  if (!LayOutJoin(db, *join, *left, *right, outer, leftSource, rightSource)) return Fail(db, join);

  const std::int32_t leftColumn = KeyColumn(*left, leftKey);
  const std::int32_t rightColumn = KeyColumn(*right, rightKey);
  if (leftColumn == 0 || rightColumn == 0) return Fail(db, join);
  const FieldType leftType = left->columns[static_cast<std::size_t>(leftColumn)].type;
  const FieldType rightType = right->columns[static_cast<std::size_t>(rightColumn)].type;
  if (!Joinable(leftType, rightType)) {
    db.lastError = ErrJoinKeyTypes;
    db.lastErrorText.clear();
    return Fail(db, join);
  }
  KeyedRows partners = PartnersByKey(*right, rightColumn, rightType);
  FieldValue v;

  const auto addRow = [&](std::int32_t rightCursor) {
    const RowHandle handle = AppendRow(*join);
    std::span<std::uint8_t> row = RowBytes(*join, handle);
    if (row.empty()) {
      db.lastError = ErrOutOfMemory;
      db.lastErrorText.clear();
      return false;
    }
    join->cursor = handle;
    assert(row.size() >= 8 && left->cursor != 0 && "a join row names a left row and holds both slots");
    PutRecordNumber(row, 0, left->cursor);
    PutRecordNumber(row, 4, rightCursor);
    return true;
  };
  // About one row per left row: an inner join of a key the right side
  // holds once, or an outer join. More rows grow the lists as they come.
  if (left->recordCount > 0) ReserveRows(*join, static_cast<std::size_t>(left->recordCount));
  // A left key that is a number in a stored table's record is taken from
  // the record's bytes, as a read of it gives it: every left row is read
  // for its key, and a number needs no value made.
  const int keyWidth = StoredWidth(leftType);
  const StoredNumberPlace keyPlace = PlaceStoredNumber(*left, leftColumn, leftType, keyWidth);
  const auto leftKeyValue = [&]() -> std::u16string {
    if (keyPlace.column == 0) return GetFieldValue(*left, leftColumn, v);
    // A deleted record gives no value, a NULL none either.
    ReadStoredNumber(*left, keyPlace, leftType, v);
    return std::u16string();
  };
  left->cursor = 0;
  while (MoveNext(*left) != 0) {
    std::u16string text = leftKeyValue();
    const std::span<const std::int32_t> found =
        v.state == StatusPresent ? partners.Find(KeyOfValue(v, std::move(text), leftType)) : std::span<const std::int32_t>();
    if (found.empty() && outer && !addRow(0)) return Fail(db, join);
    for (const std::int32_t partner : found) {
      right->cursor = partner;
      if (!addRow(right->cursor)) return Fail(db, join);
    }
  }
  // The rows of one left row follow each other, one per partner.
  ReadSourceInRuns(*join, 1);
  join->recordCount = static_cast<std::int32_t>(join->held.rows.size());
  join->cursor = 0;
  join->endFlag = 255;
  return join;
}
