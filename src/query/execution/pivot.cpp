// The crosstab of PIVOT: a Materialized recordset made from a grouped result
// with two group columns, the row key and the pivot key.
//
// What must stay true:
// 1. Its columns are the key columns (the row key, then the plain columns),
//    then one per pivot value: the values distinct by their display text, as
//    many as fit in 250 columns with the keys, numbers ordered by value with
//    NULL first, texts by their text in lower case. No value at all gives
//    the one column "NO ENTRY".
// 2. A row holds the presence bits first, then each column's stored width at
//    its offset, wholly inside the row.
// 3. One row per row key, in the order of the grouped rows sorted by it; a
//    pivot value without a column of its own is left out.
// 4. A cell's text lives in the crosstab's own pool: writing a cell gives
//    back the text it held.
// 5. Once made, the crosstab takes the grouped result's place, which it
//    closes; when it fails it is closed and the grouped result stays the
//    caller's.

#include "query/execution/pivot.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/record/string_pool.h"
#include "engine/record/row_slots.h"
#include "platform/core/case_map.h"
#include "query/execution/row_order.h"
#include "values/format_value.h"

namespace {

constexpr std::int32_t MaxPivotColumns = 250;

struct PivotValue {
  std::u16string shown;  // the display text: the column's name
  FieldValue value;
};

// Numeric pivot values ascending by their values, NULL first: a date's
// display text begins with its day, so ordering by the text's number
// would put 01.03. before 02.01.
bool ValueBefore(const PivotValue& a, const PivotValue& b) {
  const bool pa = a.value.state == StatusPresent;
  const bool pb = b.value.state == StatusPresent;
  if (pa != pb) return !pa;
  if (!pa) return false;
  const FieldType type = a.value.type;
  if (type == TypeFloat || type == TypeDouble) return DoubleOf(a.value.value.data(), type) < DoubleOf(b.value.value.data(), type);
  return SignedOf(a.value.value.data(), type) < SignedOf(b.value.value.data(), type);
}

// A value into a crosstab cell; a present text is interned in the
// crosstab's own pool (the cell's earlier text given back).
void WriteCell(Recordset& rs, std::span<std::uint8_t> row, std::int32_t column, const FieldValue& v,
               const std::u16string& text) {
  const auto i = static_cast<std::size_t>(column);
  const FieldType type = rs.columns[i].type;
  const std::int32_t offset = rs.columns[i].offset;
  const int width = StoredWidth(type);
  assert(offset > rs.bitmapOffset && static_cast<std::size_t>(offset + width) <= row.size() &&
         "a crosstab cell lies inside its row, behind the presence bits");
  if (!SlotFits(row, offset, width)) return;
  if (type == TypeText) ReleaseRowText(rs, row, column);
  if (v.state != StatusPresent) {
    ClearSlot(row, offset, width);
    SetRowValuePresent(rs, row, column, false);
    return;
  }
  if (type == TypeText) {
    StoreRowText(rs, row, column, text);
    return;
  }
  PutSlot(row, offset, v.value, width);
  SetRowValuePresent(rs, row, column, true);
}

std::u16string Shown(Recordset& rs, std::int32_t column, FieldValue& v) {
  const std::u16string text = GetFieldValue(rs, column, v);
  return FormatValue(v, text, u"");
}

// The distinct pivot values, by display text, as far as `limit` of them
// fit, in their order; `known` gives each one's place.
std::vector<PivotValue> CollectPivotValues(Recordset& grouped, std::int32_t pivotKey, std::int32_t limit,
                                           std::unordered_map<std::u16string, std::size_t>& known) {
  std::vector<PivotValue> values;
  bool numeric = false;
  grouped.cursor = 0;
  grouped.endFlag = 255;
  while (static_cast<std::int32_t>(values.size()) < limit && MoveNext(grouped) != 0) {
    PivotValue p;
    p.shown = Shown(grouped, pivotKey, p.value);
    const FieldType type = grouped.columns[static_cast<std::size_t>(pivotKey)].type;
    p.value.type = type;
    if (type != TypeText && type != TypeBlob && type != TypeLargeObject) numeric = true;
    if (known.contains(p.shown)) continue;
    known.emplace(p.shown, values.size());
    values.push_back(std::move(p));
  }
  if (numeric) {
    std::stable_sort(values.begin(), values.end(), ValueBefore);
  } else {
    std::stable_sort(values.begin(), values.end(), [](const PivotValue& a, const PivotValue& b) {
      return platform::ToLower(a.shown) < platform::ToLower(b.shown);
    });
  }
  if (values.empty()) values.push_back(PivotValue{u"NO ENTRY", FieldValue{}});
  known.clear();
  for (std::size_t k = 0; k < values.size(); ++k) known.emplace(values[k].shown, k);
  return values;
}

// The crosstab: the key columns, then one column per pivot value.
Recordset& MakeCrosstab(Database& db, const Recordset& grouped, const std::vector<std::int32_t>& keyColumns,
                        std::int32_t valueColumn, const std::vector<PivotValue>& values) {
  const auto keys = static_cast<std::int32_t>(keyColumns.size());
  Recordset& cross = *AddRecordset(db);
  cross.kind = Materialized;
  const std::int32_t total = keys + static_cast<std::int32_t>(values.size());
  ResizeColumns(cross, total);
  cross.totalColumns = cross.visibleColumns = total;
  cross.bitmapOffset = 0;
  cross.rowSize = total / 8 + 1;
  const FieldType valueType = grouped.columns[static_cast<std::size_t>(valueColumn)].type;
  for (std::int32_t c = 1; c <= total; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (c <= keys) {
      const auto from = static_cast<std::size_t>(keyColumns[i - 1]);
      cross.columns[i].name = grouped.columns[from].name;
      cross.columns[i].type = grouped.columns[from].type;
    } else {
      cross.columns[i].name = values[i - 1 - static_cast<std::size_t>(keys)].shown;
      cross.columns[i].type = valueType;
    }
    cross.columns[i].table = u"p";
    cross.columns[i].editable = 0;
    cross.columns[i].offset = cross.rowSize;
    cross.rowSize += StoredWidth(cross.columns[i].type);
  }
  return cross;
}

// One crosstab row per row key (the grouped rows sorted by it), each
// pivot value's aggregate in its column. False where memory ran out.
bool FillCrosstab(Recordset& cross, Recordset& grouped, std::int32_t rowKey, std::int32_t pivotKey,
                  const std::vector<std::int32_t>& keyColumns, std::int32_t valueColumn,
                  const std::unordered_map<std::u16string, std::size_t>& known) {
  const auto keys = static_cast<std::int32_t>(keyColumns.size());
  FieldValue v;
  SortRecordset(grouped, rowKey, 1);
  RowHandle current = 0;
  std::u16string currentKey;
  grouped.cursor = 0;
  grouped.endFlag = 255;
  while (MoveNext(grouped) != 0) {
    const auto found = known.find(Shown(grouped, pivotKey, v));
    if (found == known.end()) continue;
    const std::u16string shownKey = Shown(grouped, rowKey, v);
    if (current == 0 || shownKey != currentKey) {
      current = AppendRow(cross);
      if (current == 0) return false;
      currentKey = shownKey;
      std::span<std::uint8_t> row = RowBytes(cross, current);
      for (std::int32_t k = 0; k < keys; ++k) {
        const std::u16string text = GetFieldValue(grouped, keyColumns[static_cast<std::size_t>(k)], v);
        WriteCell(cross, row, k + 1, v, text);
      }
    }
    const std::u16string text = GetFieldValue(grouped, valueColumn, v);
    assert(keys + 1 + static_cast<std::int32_t>(found->second) <= cross.visibleColumns &&
           "a pivot value has a column of the crosstab");
    WriteCell(cross, RowBytes(cross, current), keys + 1 + static_cast<std::int32_t>(found->second), v, text);
  }
  return true;
}

}  // namespace

Recordset* PivotRecordset(Database& db, Recordset& grouped, QueryPlan&, const FunctionCodes& codes,
                          const GroupColumns& groups) {
  if (groups[0] != 2) return nullptr;
  const std::int32_t rowKey = groups[1];
  const std::int32_t pivotKey = groups[2];
  std::vector<std::int32_t> keyColumns{rowKey};
  std::int32_t valueColumn = 0;
  std::int32_t aggregates = 0;
  for (std::int32_t c = 1; c <= grouped.visibleColumns && c <= MaxColumns; ++c) {
    const AggregateFunction code = codes[static_cast<std::size_t>(c)];
    if (code == AggregateFunction::Group) continue;
    if (code == AggregateFunction::Plain) {
      keyColumns.push_back(c);
      continue;
    }
    valueColumn = c;
    ++aggregates;
  }
  if (aggregates != 1 || rowKey < 1 || rowKey > grouped.totalColumns || pivotKey < 1 ||
      pivotKey > grouped.totalColumns) {
    db.lastError = ErrPivotAggregate;
    db.lastErrorText = u"Kann Aggrgatsfunktion für PIVOT nicht finden";
    return nullptr;
  }
  const auto keys = static_cast<std::int32_t>(keyColumns.size());
  const std::int32_t limit = MaxPivotColumns - keys;

  std::unordered_map<std::u16string, std::size_t> known;
  const std::vector<PivotValue> values = CollectPivotValues(grouped, pivotKey, limit, known);
  Recordset& cross = MakeCrosstab(db, grouped, keyColumns, valueColumn, values);
  const bool failed = !FillCrosstab(cross, grouped, rowKey, pivotKey, keyColumns, valueColumn, known);
  if (failed) {
    CloseRecordset(&cross);
    db.lastError = ErrOutOfMemory;
    db.lastErrorText.clear();
    return nullptr;
  }
  cross.source = grouped.source;
  cross.name = grouped.name;
  CloseRecordset(&grouped);
  cross.recordCount = static_cast<std::int32_t>(cross.held.rows.size());
  cross.canEdit = 0;
  cross.canAdd = 0;
  cross.cursor = 0;
  cross.endFlag = 255;
  return &cross;
}
