// The row producer: the odometer over the sources, the byte filter, the
// hashed equality and WHERE, and the building of each row.
//
// What must stay true:
// 1. A row is built only for a combination that passed the conditions
//    tested on the sources; a built row that fails WHERE on itself gives
//    its pooled texts back, leaves `rows`, and its buffer is the spare that
//    the next row is built in.
// 2. A row handed to the keeper is whole and stands last in `rows`; from
//    then on it is the keeper's, and the producer never touches it again.
// 3. The hashed source's rows are read once, in its own order; a row found
//    under a present key is taken to meet the equality only while the file
//    stands as it stood when the last of them was read.
// 4. A Derived row's cursor slots cover every byte of the row, or the
//    buffer is cleared before the row is built.

#include "query/execution/row_production.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "engine/database.h"
#include "engine/record/field_access.h"
#include "query/planning/lookup_table.h"
#include "engine/record/row_slots.h"
#include "engine/record/string_pool.h"
#include "engine/store/text_store.h"
#include "formula/computed_column.h"
#include "formula/formula_evaluator.h"
#include "formula/formula_program.h"
#include "query/planning/condition_ops.h"
#include "query/planning/condition_order.h"
#include "query/execution/grouping.h"
#include "query/execution/keyed_rows.h"
#include "query/parsing/parsed_query.h"
#include "engine/engine_errors.h"
#include "query/execution/source_filter.h"
#include "values/convert_value.h"
#include "values/like_pattern.h"

// A condition compares the tested column's value with a literal, another
// column (converted to the tested column's type first) or a formula, by
// the tested column's type: integers, dates and fixed decimals as signed
// integers of their width, floats and doubles by value, texts by UTF-16
// code unit with case. A comparison holds only when the two states are
// equal too: NULL = NULL is true, and "<>" with one NULL is false.
//
// Groups are evaluated one level at a time; a group's close item carries
// the connector that joins the group to what follows, negative when the
// group is negated. A connector decides between its condition and all that
// follow: AND stops on false, OR on true, and the running result is always
// the value of the last condition evaluated.

namespace {

Recordset* SourceOf(Recordset& result, std::int32_t column) {
  const std::int32_t s = result.columns[static_cast<std::size_t>(column)].source;
  if (s < 1 || static_cast<std::size_t>(s) > result.derived.sources.size()) return nullptr;
  return result.derived.sources[static_cast<std::size_t>(s - 1)];
}

bool IsComputed(const Recordset& result, std::int32_t column) {
  return column >= 1 && column <= result.totalColumns && result.columns[static_cast<std::size_t>(column)].formula != 0;
}

// A column's value where its source stands now, converted to `type` (the
// empty side of an outer join reads as a text); without a type, in the
// column's own.
std::u16string ReadFromSource(Recordset& result, std::int32_t column, FieldValue& v, FieldType type) {
  // Emptied field by field: this runs for every value of every row.
  v.value.fill(0);
  v.state = StatusNull;
  v.type = 0;
  v.data.clear();
  v.dataSize = 0;
  Recordset* source = SourceOf(result, column);
  const auto i = static_cast<std::size_t>(column);
  if (source == nullptr || result.columns[i].sourceColumn < 1) return {};
  // A join tests the rows of its inner sources again and again.
  if (result.derived.sources.size() > 1) KeepDecodedValues(*source);
  std::u16string text = GetFieldValue(*source, result.columns[i].sourceColumn, v);
  if (v.state == StatusPresent && v.type != type) text = ConvertValue(v, type, text);
  return text;
}

std::u16string ReadFromSource(Recordset& result, std::int32_t column, FieldValue& v) {
  return ReadFromSource(result, column, v, result.columns[static_cast<std::size_t>(column)].type);
}

std::u16string ReadTested(Recordset& result, std::int32_t column, ConditionSide side, FieldValue& v) {
  if (side == ConditionSide::Sources) return ReadFromSource(result, column, v);
  v = FieldValue{};
  std::u16string text = GetFieldValue(result, column, v);
  const FieldType type = result.columns[static_cast<std::size_t>(column)].type;
  if (v.state == StatusPresent && v.type != type) text = ConvertValue(v, type, text);
  return text;
}

bool Compare(FieldType type, const FieldValue& a, const std::u16string& ta, const FieldValue& b,
             const std::u16string& tb, ConditionOp op) {
  if (a.state != b.state) return false;
  switch (type) {
    case TypeInt8:
    case TypeInt8Alt:
      return Holds(static_cast<std::int8_t>(SignedOf(a.value, type)), static_cast<std::int8_t>(SignedOf(b.value, type)), op);
    case TypeInt16:
      return Holds(static_cast<std::int16_t>(SignedOf(a.value, type)), static_cast<std::int16_t>(SignedOf(b.value, type)), op);
    case TypeInt32:
    case TypeAutoNumber:
      return Holds(static_cast<std::int32_t>(SignedOf(a.value, type)), static_cast<std::int32_t>(SignedOf(b.value, type)), op);
    case TypeFloat: return Holds(PayloadFloat(a), PayloadFloat(b), op);
    case TypeDouble: return Holds(PayloadDouble(a), PayloadDouble(b), op);
    case TypeText: return Holds<std::u16string_view>(ta, tb, op);
    case TypeBlob:
    case TypeLargeObject: return false;
    default: return Holds(SignedOf(a.value, TypeInt64), SignedOf(b.value, TypeInt64), op);
  }
}

bool InList(const QueryCondition& q, FieldType type, const FieldValue& v, const std::u16string& text) {
  if (v.state != StatusPresent) return false;
  if (q.textList.empty() && q.numberList.empty()) return false;
  if (StoredWidth(type) != StoredWidth(q.valueType)) return false;
  if (type == TypeText) return std::binary_search(q.textList.begin(), q.textList.end(), text);
  const std::int64_t key = ConditionOrderKey(v.value.data(), q.valueType);
  const auto at = std::lower_bound(q.numberList.begin(), q.numberList.end(), key,
                                   [&q](const NumberEntry& e, std::int64_t k) {
                                     return ConditionOrderKey(e.value.data(), q.valueType) < k;
                                   });
  return at != q.numberList.end() && ConditionOrderKey(at->value.data(), q.valueType) == key;
}

struct Evaluator {
  Evaluator(Recordset& r, std::vector<QueryCondition>& l, ConditionSide s, SourceFilter* f)
      : result(r), list(l), side(s), filter(f) {}
  Recordset& result;
  std::vector<QueryCondition>& list;
  ConditionSide side;
  // The leading conditions it tests on the stored bytes, in place of
  // reading their values.
  SourceFilter* filter;
  // A condition known to hold for the row (the hashed equality that found
  // it), not tested again.
  std::size_t known = SIZE_MAX;
  std::size_t pos = 0;
  FieldValue compared;  // kept from one condition to the next
  std::u16string comparedText;

  Database& db() { return *result.database; }

  void ComparedValue(const QueryCondition& q, FieldType type) {
    if (q.valueColumn != 0) {
      if (IsComputed(result, q.valueColumn)) {
        if (side == ConditionSide::Sources) {
          db().lastError = ErrComputedColumnInRow;
          db().lastErrorText =
              u"Kann berechnetes Feld nicht in Abfrage benutzen, bitte SQL um weitere Ebene erweitern";
          return;
        }
        comparedText = GetFieldValue(result, q.valueColumn, compared);
      } else if (side == ConditionSide::GroupRow) {
        // A group row holds its own values; its sources are gone.
        comparedText = GetFieldValue(result, q.valueColumn, compared);
      } else {
        comparedText = ReadFromSource(result, q.valueColumn, compared);
      }
      if (compared.state == StatusPresent && compared.type != type)
        comparedText = ConvertValue(compared, type, comparedText);
      return;
    }
    if (q.value.type == TypeExpression && q.formula != nullptr) {
      FormulaValue r;
      const bool fixed = IsFixedType(type) && q.formula->fixedMode == FixedMode;
      // WHERE reads the formula's columns through the sources, HAVING from
      // the group row.
      const int rowMode = side == ConditionSide::GroupRow ? 0 : -1;
      EvaluateFormula(*q.formula, r, fixed ? 0 : -1, rowMode, fixed ? FixedDecimals(type) : 0);
      compared = FieldValue{};
      comparedText.clear();
      compared.state = r.error == 0 ? StatusPresent : StatusNull;
      if (r.type == FormulaTextValue) {
        compared.type = TypeText;
        comparedText = r.text;
      } else {
        compared.type = fixed ? type : q.formula->fixedMode == FixedMode ? TypeInt64 : TypeDouble;
        SetPayloadInt64(compared, r.value);
      }
      if (compared.state != StatusPresent) compared.value.fill(0);
      if (compared.state == StatusPresent && compared.type != type)
        comparedText = ConvertValue(compared, type, comparedText);
      return;
    }
    compared = q.value;
    comparedText = q.value.state == StatusPresent ? q.valueText : std::u16string();
  }

  bool Test(const QueryCondition& q, std::size_t at) {
    if (filter != nullptr && filter->Covers(at)) return filter->Test(at);
    if (at == known) return true;
    if (q.operator_ == ConditionOp::GroupClose || q.column == 0) return true;
    const FieldType type = result.columns[static_cast<std::size_t>(q.column)].type;
    FieldValue tested;
    const std::u16string testedText = ReadTested(result, q.column, side, tested);
    if (q.operator_ == ConditionOp::In) return InList(q, type, tested, testedText);
    ComparedValue(q, type);
    if (q.operator_ == ConditionOp::Like) return type == TypeText && MatchCompiledLike(testedText, q.like.For(comparedText)) != 0;
    return Compare(type, tested, testedText, compared, comparedText, q.operator_);
  }

  // The conditions from `pos` on at `depth` and deeper; stops at the first
  // shallower one (the close item of this group) or at the end.
  bool Level(std::int16_t depth) {
    bool running = true;
    while (pos < list.size()) {
      const QueryCondition& q = list[pos];
      bool value = false;
      std::int16_t connector = ConnectorAnd;
      if (q.depth > depth) {
        value = Level(static_cast<std::int16_t>(depth + 1));
        if (pos < list.size() && list[pos].depth == depth && list[pos].operator_ == ConditionOp::GroupClose) {
          connector = list[pos].connector;
          ++pos;
        } else if (pos < list.size() && list[pos].depth < depth) {
          return value;
        }
      } else if (q.depth < depth) {
        return running;
      } else {
        value = Test(q, pos);
        connector = q.connector;
        ++pos;
      }
      if (connector < 0) value = !value;
      running = value;
      const bool stop = std::abs(connector) == ConnectorOr ? value : !value;
      if (stop) {
        // Past the rest of this group, to its close item.
        if (depth > 0)
          while (pos < list.size() && list[pos].depth >= depth) ++pos;
        return running;
      }
    }
    return running;
  }
};

// The value a hashed equality looks up, as the comparison sees it.
ValueKey KeyOf(Recordset& result, std::int32_t column) {
  FieldValue v;
  std::u16string text = ReadFromSource(result, column, v);
  return KeyOfValue(v, std::move(text), result.columns[static_cast<std::size_t>(column)].type);
}

bool Hashable(FieldType t) { return IsIntegerClass(t) || IsFixedType(t) || t == TypeText; }

// Where the hashed source is itself Derived (a join) and the hashed column
// names a plain column of one of its own sources, the key of a row is the
// value of the record that row's slot names: the same for every row naming
// that record. The offset of that slot in the source's rows, -1 where the
// key may depend on more (a computed or LOOKUP column, a source that is no
// stored table).
// `inRuns` tells whether the rows naming one record of it follow each other
// (a join's outer side).
std::int32_t KeySlotOffset(const Recordset& result, std::int32_t column, bool& inRuns) {
  const RecordsetColumn& c = result.columns[static_cast<std::size_t>(column)];
  if (c.formula != 0 || c.lookup != 0 || c.source < 1 ||
      static_cast<std::size_t>(c.source) > result.derived.sources.size())
    return -1;
  const Recordset& source = *result.derived.sources[static_cast<std::size_t>(c.source - 1)];
  if (source.kind != Derived || c.sourceColumn < 1 || c.sourceColumn > source.totalColumns ||
      static_cast<std::size_t>(c.sourceColumn) >= source.columns.size())
    return -1;
  const RecordsetColumn& inner = source.columns[static_cast<std::size_t>(c.sourceColumn)];
  if (inner.formula != 0 || inner.lookup != 0 || inner.source < 1 ||
      static_cast<std::size_t>(inner.source) > source.derived.sources.size())
    return -1;
  const Recordset& stored = *source.derived.sources[static_cast<std::size_t>(inner.source - 1)];
  if (stored.kind != TableCursor || inner.sourceColumn < 1 || inner.sourceColumn > stored.totalColumns ||
      static_cast<std::size_t>(inner.sourceColumn) >= stored.columns.size() ||
      stored.columns[static_cast<std::size_t>(inner.sourceColumn)].lookup != 0)
    return -1;
  if (inner.offset < 0 || inner.offset + 4 > source.rowSize) return -1;
  const auto s = static_cast<std::size_t>(inner.source - 1);
  inRuns = s < source.derived.inRuns.size() && source.derived.inRuns[s] != 0;
  return inner.offset;
}

// The key number of each record read so far, by the record's position,
// while a stamp of the reads (StampOfReads) holds: once it stops, they are
// all forgotten. Where
// the rows naming one record follow each other, only the last record's:
// each record is named by one run of rows, and a table of them all would
// only grow.
struct SlotKeys {
  explicit SlotKeys(bool r) : runs(r) {}
  bool runs;
  FileStamp stamp;
  std::int32_t lastPosition = 0;
  std::int32_t lastKey = -1;
  // Open-addressed by position: 0 empty; its size a power of two, at most
  // half full.
  std::vector<std::pair<std::int32_t, std::int32_t>> slots;
  std::size_t used = 0;

  void Follow(Database& db) {
    if (ReadsStand(db, stamp)) return;
    stamp = TakeFileStamp(db.file, StampKind::Reads);
    std::fill(slots.begin(), slots.end(), std::pair<std::int32_t, std::int32_t>{0, 0});
    used = 0;
    lastPosition = 0;
  }
  static std::size_t Spread(std::int32_t position) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(position)) * 0x9E3779B97F4A7C15ULL) >> 20);
  }
  std::int32_t Find(std::int32_t position) const {
    if (position == lastPosition) return lastKey;
    if (runs || slots.empty()) return -1;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = Spread(position) & mask;; at = (at + 1) & mask) {
      if (slots[at].first == position) return slots[at].second;
      if (slots[at].first == 0) return -1;
    }
  }
  void Note(std::int32_t position, std::int32_t key) {
    lastPosition = position;
    lastKey = key;
    if (!runs) Place(position, key);
  }
  void Place(std::int32_t position, std::int32_t key) {
    if ((used + 1) * 2 > slots.size()) {
      std::vector<std::pair<std::int32_t, std::int32_t>> old = std::move(slots);
      slots.assign(old.empty() ? 256 : old.size() * 2, {0, 0});
      used = 0;
      for (const auto& [p, k] : old)
        if (p != 0) Place(p, k);
    }
    const std::size_t mask = slots.size() - 1;
    std::size_t at = Spread(position) & mask;
    while (slots[at].first != 0 && slots[at].first != position) at = (at + 1) & mask;
    if (slots[at].first == 0) ++used;
    slots[at] = {position, key};
  }
};

// A top-level equality of two columns of one type from two sources that
// every passing combination must meet: the first in the leading run of
// AND-connected top-level conditions. -1 when there is none.
std::int32_t FindHashedEquality(const Recordset& result, const std::vector<QueryCondition>& where) {
  for (std::size_t k = 0; k < where.size(); ++k) {
    const QueryCondition& q = where[k];
    if (q.depth != 0 || std::abs(q.connector) != ConnectorAnd) return -1;
    if (q.connector != ConnectorAnd || q.operator_ != ConditionOp::Equal || q.column == 0 || q.valueColumn == 0) continue;
    if (q.column > result.totalColumns || q.valueColumn > result.totalColumns) continue;
    const auto a = static_cast<std::size_t>(q.column);
    const auto b = static_cast<std::size_t>(q.valueColumn);
    if (result.columns[a].type != result.columns[b].type || !Hashable(result.columns[a].type)) continue;
    if (result.columns[a].formula != 0 || result.columns[b].formula != 0) continue;
    const std::int32_t sa = result.columns[a].source;
    const std::int32_t sb = result.columns[b].source;
    const auto n = static_cast<std::int32_t>(result.derived.sources.size());
    if (sa < 1 || sb < 1 || sa > n || sb > n || sa == sb) continue;
    if (result.columns[a].sourceColumn < 1 || result.columns[b].sourceColumn < 1) continue;
    return static_cast<std::int32_t>(k);
  }
  return -1;
}

bool EvaluateWhereKnowing(Recordset& result, QueryPlan& plan, ConditionSide side, SourceFilter* filter,
                          std::size_t known);

struct Producer {
  Producer(Recordset& r, QueryPlan& p, std::int32_t l, RowKeeper* k) : result(r), plan(p), limit(l), keeper(k) {}
  Recordset& result;
  QueryPlan& plan;
  std::int32_t limit;
  RowKeeper* keeper;
  // The leading conditions tested on the stored bytes.
  SourceFilter filter;
  bool filtered = false;
  bool filterOnly = false;  // the filter covers the whole WHERE list
  ConditionSide side = ConditionSide::Sources;
  bool test = false;
  RowHandle spare = 0;
  bool spareUsed = false;  // the spare buffer holds a refused row
  std::int32_t outcome = 0;
  // The hashed source (0-based, -1 none), the column read from it and the
  // column of the slower source whose value it looks up.
  std::int32_t hashed = -1;
  std::int32_t hashedColumn = 0;
  std::int32_t lookupColumn = 0;
  KeyedRows rowsByKey;
  // The hashed equality's place in the WHERE list, and how the file stood
  // when the last of the hashed rows was read. A row found under a present
  // key meets the equality as long as the file stands so: the key equals
  // exactly where the comparison does, for the values both sides read.
  std::size_t hashedAt = SIZE_MAX;
  FileStamp hashedStamp;
  bool foundUnderPresentKey = false;

  std::size_t KnownCondition() {
    if (hashedAt == SIZE_MAX || !foundUnderPresentKey) return SIZE_MAX;
    return ReadsStand(db(), hashedStamp) ? hashedAt : SIZE_MAX;
  }

  Database& db() { return *result.database; }

  // Where a Derived row notes the cursor of each source column's source,
  // found once for the query: every row writes the same slots. A computed
  // column has none (it is computed when it is read).
  struct CursorSlot {
    std::int32_t offset;
    const Recordset* source;
  };
  std::vector<CursorSlot> cursorSlots;
  // The cursor slots cover every byte of a row: its buffer is not cleared.
  bool slotsFillRows = false;

  void FindCursorSlots() {
    for (std::int32_t c = 1; c <= result.totalColumns; ++c) {
      const auto i = static_cast<std::size_t>(c);
      if (result.columns[i].formula != 0) continue;
      const Recordset* source = SourceOf(result, c);
      if (source == nullptr || result.columns[i].sourceColumn < 1) continue;
      const std::int32_t offset = result.columns[i].offset;
      if (offset >= 0 && offset + 4 <= result.rowSize) cursorSlots.push_back({offset, source});
    }
    std::vector<std::uint8_t> written(static_cast<std::size_t>(std::max(result.rowSize, 0)), 0);
    for (const CursorSlot& slot : cursorSlots)
      std::fill_n(written.begin() + slot.offset, 4, std::uint8_t{1});
    slotsFillRows = std::find(written.begin(), written.end(), std::uint8_t{0}) == written.end();
  }

  // How a Materialized row gets each column, found once for the query. A
  // number stored in a table's record in the slot type itself is copied
  // from the record's bytes (the value a read of it gives, with no value
  // made); every other column is read and converted as a value.
  struct ColumnSlot {
    std::int32_t column;
    FieldType type;  // the slot's type (a LOOKUP column keeps its key)
    Recordset* source = nullptr;  // set for a copied number
    StoredNumberPlace place;      // of the number in the source's records
    std::int32_t offset = 0;
  };
  std::vector<ColumnSlot> columnSlots;
  bool copiesNumbers = false;

  void FindColumnSlots() {
    for (std::int32_t c = 1; c <= result.totalColumns; ++c) {
      const auto i = static_cast<std::size_t>(c);
      ColumnSlot slot{c, SlotType(result, c), nullptr, {}, 0};
      Recordset* source = result.columns[i].formula != 0 ? nullptr : SourceOf(result, c);
      const std::int32_t sc = result.columns[i].sourceColumn;
      const int width = StoredWidth(slot.type);
      const bool number = width > 0 && slot.type != TypeText && slot.type != TypeBlob &&
                          slot.type != TypeLargeObject;
      if (source != nullptr && number && result.columns[i].lookup == 0) {
        const StoredNumberPlace place = PlaceStoredNumber(*source, sc, slot.type, width);
        const std::int32_t offset = result.columns[i].offset;
        if (place.column != 0 && offset >= 0 && offset + width <= result.rowSize) {
          slot.source = source;
          slot.place = place;
          slot.offset = offset;
          copiesNumbers = true;
        }
      }
      columnSlots.push_back(slot);
    }
  }

  // The current combination as the row at `handle`.
  void BuildRow(std::span<std::uint8_t> row) {
    if (result.kind == Derived) {
      for (const CursorSlot& slot : cursorSlots) PutRecordNumber(row, slot.offset, slot.source->cursor);
      return;
    }
    Database& d = db();
    // The record of the last source whose numbers were copied: it stays in
    // the record buffer until the next value is read.
    const Recordset* held = nullptr;
    std::span<const std::uint8_t> record;
    // A commit of another process since the move is seen before the first
    // copy, as the read of a value sees it: the row's values all come from
    // the records as they stand after it.
    if (copiesNumbers) LookForCommitsBeforeCopies(d);
    for (const ColumnSlot& slot : columnSlots) {
      const std::int32_t c = slot.column;
      if (slot.source != nullptr && slot.source->cursor != 0) {
        if (slot.source != held) {
          record = StoredRecordBytes(*slot.source);
          held = slot.source;
        }
        // A deleted record gives no value, a NULL leaves the slot empty.
        if (!CopyStoredNumber(record, slot.place, row, slot.offset)) continue;
        SetRowValuePresent(result, row, c, true);
        continue;
      }
      held = nullptr;
      const auto i = static_cast<std::size_t>(c);
      const FieldType type = slot.type;
      FieldValue v;
      std::u16string text;
      if (result.columns[i].formula != 0) {
        text = EvaluateComputedColumn(result, c, v, FromSourceRows);
      } else {
        Recordset* source = SourceOf(result, c);
        if (source == nullptr || result.columns[i].sourceColumn < 1) continue;
        text = ReadFromSource(result, c, v, type);
      }
      if (v.state != StatusPresent) continue;
      if (type == TypeText) {
        StoreRowText(result, row, c, text);
        continue;
      }
      const int width = StoredWidth(type);
      const std::int32_t offset = result.columns[i].offset;
      if (!SlotFits(row, offset, width)) continue;
      PutSlot(row, offset, v.value, width);
      SetRowValuePresent(result, row, c, true);
    }
  }

  // One combination; false ends the walk.
  bool Visit() {
    if (db().lastError != 0) return false;
    if (filterOnly) {
      // Every condition is tested on the stored bytes: a rejected row costs
      // its tests alone.
      if (!filter.TestAll()) return true;
    } else if (test && side == ConditionSide::Sources &&
               !EvaluateWhereKnowing(result, plan, ConditionSide::Sources, filtered ? &filter : nullptr,
                                     KnownCondition())) {
      return true;
    }
    if (spare == 0) {
      spare = slotsFillRows ? NewRowBufferToFill(result) : NewRowBuffer(result);
      if (spare == 0) {
        db().lastError = ErrOutOfMemory;
        db().lastErrorText.clear();
        outcome = -1;
        return false;
      }
    }
    std::span<std::uint8_t> row = RowBytes(result, spare);
    // A buffer from NewRowBuffer is zero already; only a row refused on the
    // built row is reused as it was left. Rows the slots fill need neither.
    if (spareUsed && !slotsFillRows) std::fill(row.begin(), row.end(), std::uint8_t{0});
    spareUsed = true;
    BuildRow(row);
    const RowHandle handle = spare;
    result.held.rows.push_back(handle);
    result.cursor = handle;
    if (test && side == ConditionSide::ResultRow && !EvaluateWhere(result, plan, ConditionSide::ResultRow)) {
      if (result.kind == Materialized) ReleaseStringsOfRow(result, handle);
      result.held.rows.pop_back();
      result.cursor = result.held.rows.empty() ? 0 : result.held.rows.back();
      return true;
    }
    spare = 0;
    spareUsed = false;
    if (keeper != nullptr && !keeper->Offer(result, handle)) return false;
    if (limit > 0 && static_cast<std::int32_t>(result.held.rows.size()) >= limit) {
      outcome = limit;
      return false;
    }
    return true;
  }

  // Every combination of the sources 0..level in odometer order (source 0
  // fastest), the slower sources standing where they are.
  bool Walk(std::int32_t level) {
    if (level < 0) return Visit();
    Recordset& source = *result.derived.sources[static_cast<std::size_t>(level)];
    if (level == hashed) {
      const ValueKey key = KeyOf(result, lookupColumn);
      foundUnderPresentKey = key.state == StatusPresent;
      for (const std::int32_t cursor : rowsByKey.Find(key)) {
        source.cursor = cursor;
        source.endFlag = 0;
        if (!Walk(level - 1)) return false;
      }
      return true;
    }
    if (MoveFirst(&source) == 0) return true;
    do {
      if (!Walk(level - 1)) return false;
    } while (MoveNext(source) != 0);
    return true;
  }

  void PrepareHash() {
    const std::int32_t k = FindHashedEquality(result, plan.where);
    if (k < 0) return;
    const QueryCondition& q = plan.where[static_cast<std::size_t>(k)];
    const std::int32_t sa = result.columns[static_cast<std::size_t>(q.column)].source - 1;
    const std::int32_t sb = result.columns[static_cast<std::size_t>(q.valueColumn)].source - 1;
    hashed = std::min(sa, sb);
    hashedColumn = sa < sb ? q.column : q.valueColumn;
    lookupColumn = sa < sb ? q.valueColumn : q.column;
    Recordset& source = *result.derived.sources[static_cast<std::size_t>(hashed)];
    // Sized from the source's rows, so the table does not grow while it fills.
    const std::int64_t expected = source.recordCount >= 0 ? source.recordCount : static_cast<std::int64_t>(source.held.rows.size());
    rowsByKey.Reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(expected, 0, 1 << 20)));
    if (MoveFirst(&source) == 0) return;
    const FileStamp before = StampOfReads(db());
    bool inRuns = false;
    const std::int32_t slot = KeySlotOffset(result, hashedColumn, inRuns);
    SlotKeys memo(inRuns);
    do {
      if (slot < 0) {
        rowsByKey.Add(KeyOf(result, hashedColumn), source.cursor);
        continue;
      }
      const std::span<const std::uint8_t> row = RowBytes(std::as_const(source), source.cursor);
      const std::int32_t named = RecordNumberAt(row, slot);
      memo.Follow(db());
      const std::int32_t known = named != 0 ? memo.Find(named) : -1;
      if (known >= 0) {
        rowsByKey.AddToKey(known, source.cursor);
        continue;
      }
      const std::int32_t key = rowsByKey.Add(KeyOf(result, hashedColumn), source.cursor);
      // The read may have loaded pages: the key holds for the file as it
      // stands after it.
      memo.Follow(db());
      if (named != 0) memo.Note(named, key);
    } while (MoveNext(source) != 0 && db().lastError == 0);
    // Every key was read as the file stood at one stamp: the equality need
    // not be tested again while it stands there.
    if (ReadsStand(db(), before)) {
      hashedAt = static_cast<std::size_t>(k);
      hashedStamp = before;
    }
  }
};

}  // namespace

namespace {

// EvaluateWhere, with the condition at `known` (SIZE_MAX: none) held
// without a test.
bool EvaluateWhereKnowing(Recordset& result, QueryPlan& plan, ConditionSide side, SourceFilter* filter,
                          std::size_t known) {
  if (plan.where.empty()) return true;
  // A filter that covers the whole list covers a run of AND-connected
  // conditions: the list holds when each of them holds, tested in order.
  if (filter != nullptr && filter->Covers(plan.where.size() - 1)) return filter->TestAll();
  if (known == 0 && plan.where.size() == 1) return true;
  Evaluator e(result, plan.where, side, filter);
  e.known = known;
  return e.Level(0);
}

}  // namespace

bool EvaluateWhere(Recordset& result, QueryPlan& plan, ConditionSide side, SourceFilter* filter) {
  return EvaluateWhereKnowing(result, plan, side, filter, SIZE_MAX);
}

bool EvaluateHaving(Recordset& result, QueryPlan& plan) {
  if (plan.having.empty()) return true;
  Evaluator e(result, plan.having, ConditionSide::GroupRow, nullptr);
  return e.Level(0);
}

std::int32_t FillResultRows(Recordset& result, QueryPlan& plan, std::int32_t limit, RowKeeper* keeper) {
  if (result.derived.sources.empty()) return 0;
  Producer p(result, plan, limit, keeper);
  p.test = !plan.where.empty();
  for (const QueryCondition& q : plan.where) {
    if (IsComputed(result, q.column) || IsComputed(result, q.valueColumn)) p.side = ConditionSide::ResultRow;
  }
  for (Recordset* source : result.derived.sources) {
    if (MoveFirst(source) == 0) return 0;
  }
  if (p.test && p.side == ConditionSide::Sources) {
    p.PrepareHash();
    p.filtered = p.filter.Prepare(result, plan);
    p.filterOnly = p.filtered && p.filter.Covers(plan.where.size() - 1);
  }
  if (result.kind == Derived) p.FindCursorSlots();
  else p.FindColumnSlots();
  if (result.database->lastError == 0) p.Walk(static_cast<std::int32_t>(result.derived.sources.size()) - 1);
  if (p.spare != 0) FreeRowBuffer(result, p.spare);
  return p.outcome;
}
