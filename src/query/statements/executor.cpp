// The executor: OpenSqlRecordset (UNION, PIVOT, saved queries) and a SELECT
// as a short list of named steps.
//
// What must stay true:
// 1. The operators a row passes while the rows are made stand in one
//    order: DISTINCT, then the groups, TOP's heap or the sort's keys; each
//    is handed only a row the one before it kept, standing last in `rows`.
// 2. Once the walk has ended, whichever way, every operator gives back the
//    rows it holds back before the groups are finished, the rows sorted and
//    cut to TOP.
// 3. A finished result stands on no row, and its `recordCount` is the
//    number of its rows.

#include "query/statements/executor.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <utility>
#include <vector>

#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/record/field_access.h"
#include "engine/record/row_slots.h"
#include "query/planning/lookup_table.h"
#include "engine/record/string_pool.h"
#include "engine/table/table_opener.h"
#include "platform/core/case_map.h"
#include "query/execution/distinct_rows.h"
#include "query/execution/grouping.h"
#include "query/execution/join.h"
#include "query/execution/pivot.h"
#include "query/execution/row_order.h"
#include "query/execution/row_production.h"
#include "query/execution/top_rows.h"
#include "query/parsing/parse_sql.h"
#include "query/planning/output_columns.h"
#include "query/planning/query_plan.h"
#include "query/planning/where_conditions.h"
#include "values/convert_value.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string Trim(std::u16string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::u16string(text.substr(first, last - first));
}

// Whether `text` begins with `word` (any case) followed by a blank, "(" or
// its end.
bool StartsWithWord(std::u16string_view text, std::u16string_view word) {
  if (text.size() < word.size() || platform::ToLower(text.substr(0, word.size())) != word) return false;
  return text.size() == word.size() || IsBlank(text[word.size()]) || text[word.size()] == u'(';
}

// Closes the recordset while keeping the error that made the query fail.
void Discard(Database& db, Recordset* rs) {
  const std::int32_t error = db.lastError;
  const std::u16string text = db.lastErrorText;
  CloseRecordset(rs);
  db.lastError = error;
  db.lastErrorText = text;
}

Recordset* FailQuery(Database& db, Recordset* result) {
  Discard(db, result);
  return nullptr;
}

// Replaces the keys of a LOOKUP column in every row of a Materialized
// recordset by the texts they show, and detaches the LOOKUP table.
void ResolveLookupColumn(Recordset& rs, std::int32_t column) {
  const auto i = static_cast<std::size_t>(column);
  std::vector<std::pair<std::int8_t, std::u16string>> shown;
  shown.reserve(rs.held.rows.size());
  FieldValue v;
  for (const RowHandle row : rs.held.rows) {
    rs.cursor = row;
    rs.endFlag = 0;
    std::u16string text = GetFieldValue(rs, column, v);
    shown.emplace_back(v.state, std::move(text));
  }
  const bool pooledKeys = SlotType(rs, column) == TypeText;
  rs.columns[i].lookup = 0;
  rs.columns[i].type = TypeText;
  const int width = StoredWidth(TypeText);
  for (std::size_t k = 0; k < rs.held.rows.size(); ++k) {
    std::span<std::uint8_t> row = RowBytes(rs, rs.held.rows[k]);
    const std::int32_t offset = rs.columns[i].offset;
    if (!SlotFits(row, offset, width)) continue;
    if (pooledKeys) ReleaseRowText(rs, row, column);
    ClearSlot(row, offset, width);
    SetRowValuePresent(rs, row, column, false);
    if (shown[k].first == StatusPresent) StoreRowText(rs, row, column, shown[k].second);
  }
  rs.cursor = 0;
  rs.endFlag = 255;
}

// How UNION joins its sides: without the duplicate rows or with them (ALL),
// and with TRIM, which lets sides of other column types, or of another
// number of columns, meet in the columns they share.
enum class UnionMode { Distinct, All, DistinctTrimmed, AllTrimmed };

bool Trimmed(UnionMode mode) { return mode == UnionMode::DistinctTrimmed || mode == UnionMode::AllTrimmed; }

// The same mode without TRIM.
UnionMode Untrimmed(UnionMode mode) {
  if (mode == UnionMode::DistinctTrimmed) return UnionMode::Distinct;
  if (mode == UnionMode::AllTrimmed) return UnionMode::All;
  return mode;
}

// The UNION steps: `left` and `right` are the two texts.
Recordset* RunUnion(Database& db, const std::u16string& leftText, const std::u16string& rightText, UnionMode mode) {
  Recordset* left = OpenSqlRecordset(db, leftText, leftText, 1, 0);
  if (left == nullptr) return nullptr;
  Recordset* right = OpenSqlRecordset(db, rightText, rightText, 1, 0);
  if (right == nullptr) return FailQuery(db, left);

  // Only the visible columns take part: hidden ones (a sort key that is
  // not selected) are neither compared nor copied.
  std::int32_t mismatch = 0;
  if (left->visibleColumns != right->visibleColumns) {
    mismatch = 2;
  } else {
    for (std::int32_t c = 1; c <= left->visibleColumns; ++c) {
      const FieldType a = left->columns[static_cast<std::size_t>(c)].type;
      const FieldType b = right->columns[static_cast<std::size_t>(c)].type;
      const bool counters = (a == TypeInt32 && b == TypeAutoNumber) || (a == TypeAutoNumber && b == TypeInt32);
      if (a != b && !counters) mismatch = 1;
    }
  }
  if (mismatch != 0 && !Trimmed(mode)) {
    Discard(db, right);
    Discard(db, left);
    db.lastError = mismatch == 2 ? ErrUnionColumnCount : ErrUnionColumnType;
    db.lastErrorText.clear();
    return nullptr;
  }
  if (mismatch == 0) mode = Untrimmed(mode);
  std::int32_t n = left->visibleColumns;
  if (Trimmed(mode)) n = std::min(n, right->visibleColumns);

  // A LOOKUP column of the left side holds keys, but the right side's
  // values are texts to show as they are: the left rows take their shown
  // texts and the column becomes a plain text column before rows join it.
  for (std::int32_t c = 1; c <= n; ++c) {
    if (left->columns[static_cast<std::size_t>(c)].lookup != 0) ResolveLookupColumn(*left, c);
  }

  right->cursor = 0;
  FieldValue v;
  while (MoveNext(*right) != 0) {
    const RowHandle handle = AppendRow(*left);
    std::span<std::uint8_t> row = RowBytes(*left, handle);
    if (row.empty()) {
      Discard(db, right);
      db.lastError = ErrOutOfMemory;
      return FailQuery(db, left);
    }
    for (std::int32_t c = 1; c <= n; ++c) {
      const auto i = static_cast<std::size_t>(c);
      std::u16string text = GetFieldValue(*right, c, v);
      const FieldType type = left->columns[i].type;
      if (Trimmed(mode) && v.type != type) text = ConvertValue(v, type, text);
      if (v.state != StatusPresent) continue;
      if (type == TypeText) {
        StoreRowText(*left, row, c, text);
        continue;
      }
      const int width = StoredWidth(type);
      const std::int32_t offset = left->columns[i].offset;
      if (!SlotFits(row, offset, width)) continue;
      PutSlot(row, offset, v.value, width);
      SetRowValuePresent(*left, row, c, true);
    }
  }
  CloseRecordset(right);
  left->recordCount = static_cast<std::int32_t>(left->held.rows.size());
  if (Untrimmed(mode) == UnionMode::Distinct) RemoveDuplicateRows(*left);
  left->recordCount = static_cast<std::int32_t>(left->held.rows.size());
  left->endFlag = 255;
  left->cursor = 0;
  // Reading the right side may have left a harmless error behind (a row
  // that was gone); the union itself succeeded.
  if (db.lastError != 0) return FailQuery(db, left);
  return left;
}

// The row layout of step 18.
void LayOutRows(Recordset& result) {
  if (result.kind == Materialized) {
    result.canAdd = 0;
    result.canEdit = 0;
    result.rowSize = result.totalColumns / 8 + 1;
    result.bitmapOffset = 0;
    for (std::int32_t c = 1; c <= result.totalColumns; ++c) {
      const auto i = static_cast<std::size_t>(c);
      result.columns[i].offset = result.rowSize;
      result.rowSize += StoredWidth(result.columns[i].type);
    }
    return;
  }
  result.rowSize = 0;
  result.bitmapOffset = 0;
  for (std::int32_t c = 1; c <= result.totalColumns; ++c) {
    const auto i = static_cast<std::size_t>(c);
    result.columns[i].offset = result.rowSize;
    if (result.columns[i].formula == 0) result.rowSize += 4;
  }
  // A result whose columns are all computed still has rows to walk.
  result.rowSize = std::max(result.rowSize, 1);
}

void CloseSources(Recordset& result) {
  Database& db = *result.database;
  LockDatabase(db);
  while (!result.derived.sources.empty()) {
    Recordset* source = result.derived.sources.front();
    result.derived.sources.erase(result.derived.sources.begin());
    CloseRecordset(source);
  }
  UnlockDatabase(db);
}

// The rows a result can be expected to have, for sizing its tables: the
// rows of its largest source where that is known.
std::size_t ExpectedRows(const Recordset& result) {
  std::int64_t most = 0;
  for (const Recordset* source : result.derived.sources) {
    std::int64_t n = source->recordCount;
    if (n < 0 && source->kind != TableCursor) n = static_cast<std::int64_t>(source->held.rows.size());
    most = std::max(most, n);
  }
  return static_cast<std::size_t>(std::clamp<std::int64_t>(most, 16, 1 << 20));
}

// TOP: the rows past the first `top` go.
void CutToTop(Recordset& result, std::int32_t top) {
  while (static_cast<std::int32_t>(result.held.rows.size()) > top) {
    const RowHandle row = result.held.rows.back();
    ReleaseStringsOfRow(result, row);
    FreeRowBuffer(result, row);
    result.held.rows.pop_back();
  }
}

// What the query's select list, GROUP BY, ORDER BY, WHERE and HAVING
// compiled to.
struct SelectPlan {
  FunctionCodes codes{};
  GroupColumns groups{};
  QueryPlan plan;
  SelectSubqueries selectSubqueries;
  bool grouped = false;  // GROUP BY or an aggregate: the rows fold into groups
};

// A text the parser did not take as a SELECT: a bare name opens that table
// or query; anything else fails with the parser's error.
Recordset* OpenUnparsed(Database& db, std::u16string_view name, const ParsedQuery& query, std::int32_t parsed,
                        std::int32_t materialize, std::int32_t structureOnly) {
  if (parsed == ParseBareName) {
    const std::u16string bare = query.from.front().source;
    Recordset* rs = OpenTableRecordset(db, name, bare, materialize, structureOnly);
    if (rs == nullptr && db.lastError != ErrQueryNesting) {
      db.lastError = ErrQueryTableNotFound;
      db.lastErrorText = bare;
    }
    return rs;
  }
  db.lastError = parsed == ParseTokenizeError ? ErrClauseOrder : ErrMalformedClause;
  return nullptr;
}

// The empty result in the database's list.
Recordset* NewResult(Database& db, std::u16string_view name, const std::u16string& sql, std::int32_t materialize) {
  Recordset* result = AddRecordset(db);
  result->name = std::u16string(name);
  result->source = sql;
  result->kind = materialize == 1 ? Materialized : Derived;
  result->canAdd = 255;
  result->canEdit = 255;
  result->recordCount = -1;
  ResizeColumns(*result, 0);
  return result;
}

void MakeMaterialized(Recordset& result) {
  result.kind = Materialized;
  result.canAdd = 0;
  result.canEdit = 0;
}

// A Derived column that reads a source column can be edited where that
// source column can.
void TakeEditableColumns(Recordset& result) {
  for (std::int32_t c = 1; c <= result.totalColumns; ++c) {
    const auto i = static_cast<std::size_t>(c);
    result.columns[i].editable = 0;
    if (result.columns[i].formula != 0 || result.kind == Materialized) continue;
    const std::int32_t s = result.columns[i].source;
    if (s < 1 || static_cast<std::size_t>(s) > result.derived.sources.size()) continue;
    const Recordset& source = *result.derived.sources[static_cast<std::size_t>(s - 1)];
    const std::int32_t sc = result.columns[i].sourceColumn;
    if (sc >= 1 && static_cast<std::size_t>(sc) < source.columns.size())
      result.columns[i].editable = source.columns[static_cast<std::size_t>(sc)].editable;
  }
}

// The LOOKUP subqueries the select list noted, in its order, each filling
// its table. False (error 18) when the list failed or a subquery gave no
// pairs: the detail is that of the last item that failed, in the list's
// order. A subquery that runs clears the error fields, as every query does.
bool RunLookupSubqueries(Database& db, const SelectSubqueries& subqueries, bool listFailed) {
  std::ptrdiff_t lastFailed = listFailed ? subqueries.lastFailedItem : -1;
  std::u16string detail = listFailed ? db.lastErrorText : std::u16string();
  for (const LookupSubquery& s : subqueries.lookups) {
    Recordset* sub = OpenSqlRecordset(db, u"sub", s.sql, 0, 0);
    const bool filled = sub != nullptr && FillLookupEntries(*s.table, *sub);
    if (sub != nullptr) CloseRecordset(sub);
    if (!filled && static_cast<std::ptrdiff_t>(s.item) > lastFailed) {
      lastFailed = static_cast<std::ptrdiff_t>(s.item);
      detail = s.keyField;
    }
  }
  if (!listFailed && lastFailed < 0) return true;
  db.lastError = ErrFieldNotFound;
  db.lastErrorText = detail;
  return false;
}

// The IN subqueries one condition list noted, in its order, each filling
// its condition's values. False when one did not run: its error stands,
// but where an item behind it in the list wrote the code or the text, that
// write stands. A subquery that runs leaves an error it found as it was.
bool RunInSubqueries(Database& db, std::vector<QueryCondition>& list, const ConditionSubqueries& subqueries) {
  bool ran = true;
  for (const InSubquery& s : subqueries.in) {
    const std::int32_t keptError = db.lastError;
    const std::u16string keptText = db.lastErrorText;
    Recordset* sub = OpenSqlRecordset(db, u"sub", s.sql, 0, 0);
    if (sub == nullptr) {
      ran = false;
      if (subqueries.codeWrites > s.codeWrites) db.lastError = keptError;
      if (subqueries.textWrites > s.textWrites) db.lastErrorText = keptText;
      continue;
    }
    assert(s.condition < list.size() && "an IN subquery fills a condition of its own list");
    FillInValues(list[s.condition], *sub);
    CloseRecordset(sub);
    if (keptError != 0) {
      db.lastError = keptError;
      db.lastErrorText = keptText;
    }
  }
  return ran;
}

// The output columns, the groups, the order and the conditions, each
// planning step followed by the subqueries it noted; false with
// `lastError` set when one of them does not compile or run.
bool PlanSelect(Recordset& result, ParsedQuery& query, SelectPlan& p) {
  Database& db = *result.database;
  const bool listFailed = ResolveSelectColumns(result, query, p.codes, p.selectSubqueries) != 0;
  if (!RunLookupSubqueries(db, p.selectSubqueries, listFailed)) return false;
  if (std::any_of(p.codes.begin() + 1, p.codes.end(), [](AggregateFunction c) { return c != AggregateFunction::Plain; })) {
    p.grouped = true;
    MakeMaterialized(result);
  }
  TakeEditableColumns(result);
  ResolveGroupBy(result, query, p.codes, p.groups);
  if (p.groups[0] > 0) {
    p.grouped = true;
    MakeMaterialized(result);
  }
  ResolveOrderBy(result, query, p.plan);
  PrepareHavingConditions(result, query, p.plan);
  RunInSubqueries(db, p.plan.having, p.plan.havingSubqueries);
  if (db.lastError != 0) return false;
  const bool prepared = PrepareWhereConditions(result, query, p.plan);
  const bool ran = RunInSubqueries(db, p.plan.where, p.plan.whereSubqueries);
  if (!prepared || !ran) return false;
  ConvertConditionValues(result, p.plan.having);
  ConvertConditionValues(result, p.plan.where);
  for (const Recordset* source : result.derived.sources) {
    if (source->canAdd == 0) result.canAdd = 0;
    if (source->canEdit == 0) result.canEdit = 0;
  }
  return true;
}

// A saved query's or an alias's name labels every column.
void NameColumnsAfterQuery(Recordset& result, std::u16string_view name, const std::u16string& sql) {
  if (platform::ToLower(name) == platform::ToLower(sql)) return;
  for (std::int32_t c = 1; c <= result.totalColumns; ++c) result.columns[static_cast<std::size_t>(c)].table = name;
}

// The operators the rows pass through while they are made, in this order:
// DISTINCT, then the groups, the n best of TOP or the sort's keys. Each is
// handed the row the one before it kept.
struct RowPipeline final : RowKeeper {
  std::optional<DistinctKeeper> distinct;
  std::optional<GroupKeeper> group;
  std::optional<TopRowsKeeper> best;
  std::optional<SortKeysKeeper> sort;

  bool Offer(Recordset& result, RowHandle row) override {
    assert(RowKeeper::HandedLast(result, row) && "a keeper is handed a whole row that stands last in rows");
    if (distinct) {
      const bool more = distinct->Offer(result, row);
      const bool kept = !result.held.rows.empty() && result.held.rows.back() == row;
      if (!kept || !more) return more;
    }
    if (group) return group->Offer(result, row);
    if (best) return best->Offer(result, row);
    if (sort) return sort->Offer(result, row);
    return true;
  }
  bool Empty() const { return !distinct && !group && !best && !sort; }
};

// Rows from the sources through the join and WHERE into the pipeline's
// operators; the rows they keep are the result's, not yet in their order.
void ProduceRows(Recordset& result, const ParsedQuery& query, SelectPlan& p, RowPipeline& pipeline) {
  const bool distinct = query.distinct == DistinctOn;
  const bool ordered = !p.plan.orderKeys.empty();
  // With aggregates TOP counts finished rows, not the rows they fold; with
  // DISTINCT it counts distinct rows.
  // Without groups and order DISTINCT is the last operator.
  if (distinct)
    pipeline.distinct.emplace(result, ExpectedRows(result), !p.grouped && !ordered ? query.top : 0, !p.grouped && !ordered);
  if (p.grouped) {
    pipeline.group.emplace(result, p.codes, p.groups);
    if (!pipeline.group->usable) pipeline.group.reset();
  } else if (query.top > 0 && ordered) {
    pipeline.best.emplace(result, p.plan.orderKeys, query.top, ExpectedRows(result));
    if (!pipeline.best->usable) pipeline.best.reset();
  }
  if (ordered && !p.grouped && !pipeline.best) {
    pipeline.sort.emplace(result, p.plan.orderKeys, ExpectedRows(result));
    if (!pipeline.sort->usable) pipeline.sort.reset();
    // The sort keeps every row: the list of them is not copied as it
    // grows, and room never written takes no memory.
    if (pipeline.sort) result.held.rows.reserve(ExpectedRows(result));
  }
  const std::int32_t limit = !distinct && !ordered && !p.grouped ? query.top : 0;
  FillResultRows(result, p.plan, limit, pipeline.Empty() ? nullptr : &pipeline);
  if (pipeline.distinct) pipeline.distinct->Finish(result);
  if (pipeline.group) pipeline.group->GroupHeldRows(result);
  if (pipeline.best) pipeline.best->Finish(result);
}

// The rows the operators kept, grouped, ordered and cut to TOP.
void FinishRows(Recordset& result, const ParsedQuery& query, SelectPlan& p, RowPipeline& pipeline) {
  Database& db = *result.database;
  if (db.lastError == 0 && pipeline.group) pipeline.group->Finish(result, p.plan);
  if (db.lastError == 0 && pipeline.sort)
    pipeline.sort->Finish(result);
  else if (db.lastError == 0)
    SortRows(result, p.plan.orderKeys);
  if (query.top != 0) CutToTop(result, query.top);
  // The caller walks the rows in their new order: their buffers follow it,
  // so the walk reads memory front to back, not scattered over the block.
  if (db.lastError == 0 && !p.plan.orderKeys.empty() && result.held.rows.size() > 1) PackRowBuffers(result);
  result.recordCount = static_cast<std::int32_t>(result.held.rows.size());
  result.endFlag = 255;
  result.cursor = 0;
  assert((query.top <= 0 || result.recordCount <= query.top) &&
         "a result cut to TOP holds at most its n rows");
}

// Once the rows are made: unique names, and a Materialized result lets go of
// its sources, which its rows no longer need.
void SettleResult(Recordset& result) {
  MakeColumnNamesUnique(result);
  if (result.kind == Materialized) CloseSources(result);
  result.endFlag = 255;
  result.cursor = 0;
  result.recordCount = static_cast<std::int32_t>(result.held.rows.size());
}

Recordset* RunSelect(Database& db, std::u16string_view name, const std::u16string& sql, std::int32_t materialize,
                     std::int32_t structureOnly, bool pivot) {
  ParsedQuery query;
  const std::int32_t parsed = ParseSql(sql, query);
  if (parsed != ParseOk) return OpenUnparsed(db, name, query, parsed, materialize, structureOnly);
  Recordset* result = NewResult(db, name, sql, materialize);
  if (OpenQuerySources(*result, query, structureOnly) != 0) {
    if (db.lastError != ErrQueryNesting) db.lastError = ErrTableNotFound;
    return FailQuery(db, result);
  }
  SelectPlan plan;
  if (!PlanSelect(*result, query, plan)) return FailQuery(db, result);
  LayOutRows(*result);
  NameColumnsAfterQuery(*result, name, sql);
  RowPipeline pipeline;
  if (structureOnly == 0) ProduceRows(*result, query, plan, pipeline);
  SettleResult(*result);
  FinishRows(*result, query, plan, pipeline);
  if (db.lastError != 0) return FailQuery(db, result);
  if (result->kind == Materialized) {
    for (std::int32_t c = 1; c <= result->visibleColumns; ++c) result->columns[static_cast<std::size_t>(c)].editable = 0;
  }
  if (pivot && plan.groups[0] == 2) {
    Recordset* crosstab = PivotRecordset(db, *result, plan.plan, plan.codes, plan.groups);
    if (crosstab == nullptr) return FailQuery(db, result);
    return crosstab;
  }
  return result;
}

}  // namespace

std::u16string StripOuterParentheses(std::u16string_view input) {
  std::u16string text = Trim(input);
  while (text.size() > 2 && text.front() == u'(' && text.back() == u')') {
    // The first "(" must close at the last character, not before it.
    std::int32_t depth = 0;
    bool quoted = false;
    std::size_t closes = std::u16string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      if (c == u'"') quoted = !quoted;
      if (quoted) continue;
      if (c == u'(' || c == u'{') ++depth;
      if ((c == u')' || c == u'}') && --depth == 0) {
        closes = i;
        break;
      }
    }
    if (closes != text.size() - 1) break;
    text = Trim(std::u16string_view(text).substr(1, text.size() - 2));
  }
  return text;
}

std::size_t FindUnion(std::u16string_view text) {
  static constexpr std::u16string_view word = u"union";
  std::int32_t depth = 0;
  bool quoted = false;
  std::int32_t state = 0;  // 0 in a word, 1 after a blank, 2..6 after u, n, i, o, n
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = platform::ToLowerChar(text[i]);
    if (c == u'"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (c == u'(' || c == u'{')) {
      ++depth;
      continue;
    }
    if (!quoted && (c == u')' || c == u'}')) {
      --depth;
      continue;
    }
    const bool top = !quoted && depth == 0;
    if (IsBlank(c)) {
      if (top && state == 6) return i;
      if (top) state = 1;
      continue;
    }
    // Only the next letter of «union», right behind the ones before it,
    // goes on: «unionn» and «uniion» are other words.
    if (top && state >= 1 && state <= 5 && c == word[static_cast<std::size_t>(state - 1)])
      ++state;
    else
      state = 0;
  }
  return std::u16string_view::npos;
}

Recordset* OpenSqlRecordset(Database& db, std::u16string_view name, std::u16string_view sqlText,
                            std::int32_t materialize, std::int32_t structureOnly) {
  ClearLastError(db);
  if (materialize != 0 && materialize != 1) return nullptr;
  std::u16string sql = StripOuterParentheses(sqlText.empty() ? name : sqlText);
  if (sql.empty()) {
    db.lastError = ErrNoSqlText;
    return nullptr;
  }
  // Every query text opened inside another (FROM items, join and UNION
  // sides, saved queries, LOOKUP and IN subqueries) comes through here, so
  // one count ends any text that leads back to itself, however it does.
  const QueryNestingLevel level(db, sql);
  if (!level.entered) return nullptr;
  if (FindSavedQuery(db, sql) != 0) {
    // A saved query without a text names nothing to run: running its name
    // instead would open whatever else carries it.
    const std::u16string saved = GetSavedQuerySql(db, sql);
    if (saved.empty()) {
      db.lastError = ErrNoSavedQuerySql;
      db.lastErrorText = sql + u": gespeicherte Abfrage ohne SQL";
      return nullptr;
    }
    sql = saved;
  }
  bool pivot = false;
  if (GetStatementKind(db, sql) == StatementPivot) {
    pivot = true;
    sql = u"select" + sql.substr(5);
  }
  const std::size_t hit = FindUnion(sql);
  if (hit != std::u16string::npos) {
    const std::u16string left = Trim(std::u16string_view(sql).substr(0, hit - 5));
    std::u16string right = Trim(std::u16string_view(sql).substr(hit + 1));
    UnionMode mode = UnionMode::Distinct;
    if (StartsWithWord(right, u"all")) {
      mode = UnionMode::All;
      right = Trim(std::u16string_view(right).substr(3));
    }
    if (StartsWithWord(right, u"trim")) {
      mode = mode == UnionMode::All ? UnionMode::AllTrimmed : UnionMode::DistinctTrimmed;
      right = Trim(std::u16string_view(right).substr(4));
    }
    return RunUnion(db, left, right, mode);
  }
  return RunSelect(db, name, sql, materialize, structureOnly, pivot);
}

std::int32_t OpenQuerySources(Recordset& result, const ParsedQuery& query, std::int32_t structureOnly) {
  Database& db = *result.database;
  bool failed = false;
  std::int32_t error = 0;
  std::u16string errorText;
  for (const FromItem& item : query.from) {
    Recordset* source = nullptr;
    const bool single = item.kind == FromSingle;
    if ((single && Trim(item.source).empty()) ||
        (!single && (Trim(item.leftSource).empty() || Trim(item.rightSource).empty()))) {
      // An empty name ("[]", "") would stand for the alias or for the
      // text around it, and so for the query itself.
      if (!failed) {
        error = ErrTableNotFound;
        errorText = u"FROM-Eintrag ohne Namen";
      }
      failed = true;
      continue;
    }
    if (single)
      source = OpenSqlRecordset(db, item.alias, item.source, 0, structureOnly);
    else
      source = JoinRecordsets(db, item.kind, item.leftSource, item.rightSource, item.leftKey, item.rightKey,
                              item.alias, structureOnly);
    if (source == nullptr) {
      // The first failure says why.
      if (!failed) {
        error = db.lastError;
        errorText = db.lastErrorText;
      }
      failed = true;
      continue;
    }
    result.derived.sources.push_back(source);
  }
  if (!failed) return 0;
  CloseSources(result);
  db.lastError = error != 0 ? error : ErrTableNotFound;
  db.lastErrorText = errorText;
  return 1;
}

std::int32_t MakeColumnNamesUnique(Recordset& result) {
  const std::int32_t visible = result.visibleColumns;
  const auto rename = [&result](std::size_t c) {
    const std::int32_t s = result.columns[c].source;
    if (s < 1 || static_cast<std::size_t>(s) > result.derived.sources.size()) return;
    const Recordset& source = *result.derived.sources[static_cast<std::size_t>(s - 1)];
    const std::int32_t sc = result.columns[c].sourceColumn;
    if (sc < 1 || static_cast<std::size_t>(sc) >= source.columns.size()) return;
    result.columns[c].name = source.columns[static_cast<std::size_t>(sc)].table + u"_" + result.columns[c].name;
  };
  for (std::int32_t i = 1; i <= visible; ++i) {
    for (std::int32_t j = i + 1; j <= visible; ++j) {
      const auto a = static_cast<std::size_t>(i);
      const auto b = static_cast<std::size_t>(j);
      if (platform::ToLower(result.columns[a].name) != platform::ToLower(result.columns[b].name)) continue;
      if (platform::ToLower(result.columns[a].table) != platform::ToLower(result.columns[b].table)) continue;
      rename(a);
      rename(b);
    }
  }
  return 0;
}
