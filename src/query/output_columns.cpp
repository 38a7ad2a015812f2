/*
 * Builds the column layout of a query result from the columns of its sources. ResolveSelectColumns
 * first lists the source columns in query.available and then gives the matching SELECT items their
 * visible output columns; grouping and ordering look columns up afterwards and may append hidden
 * ones. Visible columns come first, numbered from 1, and hidden ones follow, with totalColumns
 * covering both. The outputColumn of an available entry links it to its place in the result, where
 * 0 means that it has none.
 */
#include "query/output_columns.h"

#include "engine/database.h"
#include "platform/core/case_map.h"
#include "query/query_errors.h"

namespace {

constexpr std::int32_t ErrGroupColumnHasFunction = 112;

bool SameName(std::u16string_view a, std::u16string_view b) { return platform::ToLower(a) == platform::ToLower(b); }

// The result is always false, so that InsertOutputColumn can return it directly; AddHiddenColumn
// discards it and returns 0, which is no valid column number.
bool RefuseTooManyColumns(Recordset& result) {
  result.database->lastError = ErrOutputColumn;
  result.database->lastErrorText = u"mehr als 255 Spalten";
  return false;
}

// A column behind the visible ones, taken from an available column.
std::int32_t AddHiddenColumn(Recordset& result, const AvailableColumn& entry) {
  // visibleColumns stays as it is: with 3 visible of 4 columns, the new one is number 5. The entry
  // is not updated, so a caller that wants to find the column again must store the number in
  // outputColumn.
  const std::int32_t c = result.totalColumns + 1;
  if (!GrowColumns(result, c)) return RefuseTooManyColumns(result), 0;
  result.totalColumns = c;
  const auto i = static_cast<std::size_t>(c);
  result.columnNames[i] = entry.columnName;
  result.columnTables[i] = entry.tableName;
  result.columnTypes[i] = static_cast<FieldType>(entry.type);
  // Sources are stored counting from 1, because 0 is what a blank column holds.
  result.columnSources[i] = entry.sourceEntry + 1;
  result.sourceColumns[i] = entry.sourceColumn;
  return c;
}

void ListAvailableColumns(Recordset& result, ParsedQuery& query) {
  query.available.clear();
  for (std::size_t s = 0; s < result.sources.size(); ++s) {
    const Recordset& source = *result.sources[s];
    for (std::int32_t c = 1; c <= source.totalColumns; ++c) {
      AvailableColumn a;
      a.outputName = source.columnNames[static_cast<std::size_t>(c)];
      a.columnName = a.outputName;
      a.tableName = source.columnTables[static_cast<std::size_t>(c)];
      a.type = source.columnTypes[static_cast<std::size_t>(c)];
      a.sourceColumn = static_cast<std::int16_t>(c);
      a.sourceEntry = static_cast<std::int32_t>(s);
      // Hidden source columns are listed too: SELECT items pass them over, while ORDER BY and
      // GROUP BY can still find them.
      a.visible = c <= source.visibleColumns ? 255 : 0;
      query.available.push_back(std::move(a));
    }
  }
}

bool Matches(const SelectItem& item, const AvailableColumn& a) {
  if (a.visible != 255) return false;
  // Items match by outputName, which alias entries leave empty, so neither * nor a plain name
  // picks up an alias entry as a further column.
  const bool name = item.field == u"*" ? !a.outputName.empty() : SameName(item.field, a.outputName);
  return name && (item.table.empty() || SameName(item.table, a.tableName));
}

bool Fails(Recordset& result, std::u16string detail) {
  result.database->lastError = ErrOutputColumn;
  result.database->lastErrorText = std::move(detail);
  return true;
}

// A plain column item: every matching available column gives one output
// column. True when the item failed.
bool ResolveColumnItem(Recordset& result, ParsedQuery& query, const SelectItem& item) {
  bool matched = false;
  // Walked by index, because an alias inserts into the vector during the loop and would invalidate
  // iterators.
  for (std::size_t k = 0; k < query.available.size(); ++k) {
    if (Matches(item, query.available[k])) {
      matched = true;
      if (!item.alias.empty()) {
        // The copy carries the alias under which ORDER BY and HAVING find the column, while the
        // original stays available to later items. It goes right behind the original, and k moves
        // onto it, so that the output column is recorded there and the loop does not visit it
        // again.
        AvailableColumn copy = query.available[k];
        copy.outputName.clear();
        copy.columnName = item.alias;
        query.available.insert(query.available.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(copy));
        ++k;
      }
      if (!InsertOutputColumn(result, query)) return true;
      AvailableColumn& a = query.available[k];
      const auto v = static_cast<std::size_t>(result.visibleColumns);
      result.columnNames[v] = a.columnName;
      result.columnTables[v] = a.tableName;
      result.sourceColumns[v] = a.sourceColumn;
      result.columnSources[v] = a.sourceEntry + 1;
      result.columnTypes[v] = static_cast<FieldType>(a.type);
      // Set only after the insertion, which raises the numbers of entries at or behind the new
      // column and would raise this one too.
      a.outputColumn = static_cast<std::int16_t>(result.visibleColumns);
    }
    // The first item that visits an entry takes its names as stored; later
    // items find them in lower case.
    AvailableColumn& a = query.available[k];
    a.columnName = platform::ToLower(a.columnName);
    a.tableName = platform::ToLower(a.tableName);
  }
  return matched ? false : Fails(result, item.field);
}

// ---- Aggregate items (sum, avg, min, max, first, last, count) ----
// Like a column item, each matching column gives one output column; its
// function code is the aggregate's, a count column is a 64-bit integer,
// and count(*) takes only the first column and counts rows.
bool ResolveAggregateItem(Recordset& result, ParsedQuery& query, const SelectItem& item, FunctionCodes& codes) {
  const bool countRows = item.kind == FunctionCount && item.field == u"*";
  bool matched = false;
  for (std::size_t k = 0; k < query.available.size(); ++k) {
    // Once count(*) has its one column, the loop still runs on to put the remaining names in lower
    // case.
    const bool match = !(countRows && matched) && Matches(item, query.available[k]);
    if (match) {
      matched = true;
      if (!item.alias.empty()) {
        AvailableColumn copy = query.available[k];
        copy.outputName.clear();
        copy.columnName = item.alias;
        query.available.insert(query.available.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(copy));
        ++k;
      }
      if (!InsertOutputColumn(result, query)) return true;
      AvailableColumn& a = query.available[k];
      const auto v = static_cast<std::size_t>(result.visibleColumns);
      result.columnNames[v] = a.columnName;
      result.columnTables[v] = a.tableName;
      result.sourceColumns[v] = a.sourceColumn;
      result.columnSources[v] = a.sourceEntry + 1;
      result.columnTypes[v] = item.kind == FunctionCount ? TypeInt64 : static_cast<FieldType>(a.type);
      codes[v] = countRows ? FunctionCountRows : item.kind;
      a.outputColumn = static_cast<std::int16_t>(result.visibleColumns);
    }
    AvailableColumn& a = query.available[k];
    a.columnName = platform::ToLower(a.columnName);
    a.tableName = platform::ToLower(a.tableName);
  }
  return matched ? false : Fails(result, item.field);
}
// ---- end of aggregate items ----

}  // namespace

// The new column takes the place behind the last visible one: with 2 visible of 4, columns 3 and 4
// move to 4 and 5, and 3 is blank. Function codes, group columns and order keys are not moved
// along, so visible columns have to be inserted before hidden ones are given any of these.
bool InsertOutputColumn(Recordset& result, ParsedQuery& query) {
  if (!GrowColumns(result, result.totalColumns + 1)) return RefuseTooManyColumns(result);
  result.totalColumns += 1;
  result.visibleColumns += 1;
  const std::int32_t v = result.visibleColumns;
  // Runs from the back, so that each column is moved on before its place is overwritten.
  for (std::int32_t c = result.totalColumns; c > v; --c) {
    const auto to = static_cast<std::size_t>(c);
    const auto from = to - 1;
    result.columnNames[to] = std::move(result.columnNames[from]);
    result.columnTables[to] = std::move(result.columnTables[from]);
    result.columnTypes[to] = result.columnTypes[from];
    result.columnSources[to] = result.columnSources[from];
    result.sourceColumns[to] = result.sourceColumns[from];
    result.columnFormulas[to] = result.columnFormulas[from];
    result.columnLookups[to] = result.columnLookups[from];
  }
  const auto i = static_cast<std::size_t>(v);
  result.columnNames[i].clear();
  result.columnTables[i].clear();
  result.columnTypes[i] = 0;
  result.columnSources[i] = 0;
  result.sourceColumns[i] = 0;
  result.columnFormulas[i] = 0;
  result.columnLookups[i] = 0;
  for (AvailableColumn& a : query.available) {
    if (a.outputColumn >= v) a.outputColumn = static_cast<std::int16_t>(a.outputColumn + 1);
  }
  return true;
}

std::int32_t ResolveSelectColumns(Recordset& result, ParsedQuery& query, FunctionCodes& codes) {
  ListAvailableColumns(result, query);
  bool failed = false;
  for (const SelectItem& item : query.select) {
    if (item.kind == SelectColumn) {
      // The call stands before the || so that it also runs after an earlier failure. The error
      // reported last is the one that remains.
      failed = ResolveColumnItem(result, query, item) || failed;
    } else if (item.kind == SelectComputed) {
      failed = Fails(result, item.field + u": berechnete Spalten werden in dieser Version noch nicht gebildet");
    } else if (item.kind == SelectLookup) {
      failed = Fails(result, item.field + u": LOOKUP-Spalten werden in dieser Version noch nicht gebildet");
    } else if (item.kind >= FunctionSum && item.kind <= FunctionCount) {
      failed = ResolveAggregateItem(result, query, item, codes) || failed;
    } else {
      failed = Fails(result, item.field + u": Aggregatfunktionen werden in dieser Version noch nicht berechnet");
    }
  }
  return failed ? 1 : 0;
}

std::int32_t ResolveGroupBy(Recordset& result, ParsedQuery& query, FunctionCodes& codes, GroupColumns& groups) {
  // groups[0] holds the count and the column numbers follow: grouping by columns 2 and 5 gives 2,
  // 2, 5.
  groups[0] = 0;
  for (const SelectItem& item : query.group) {
    bool matched = false;
    bool conflict = false;
    for (std::int32_t c = 1; c <= result.visibleColumns; ++c) {
      const auto i = static_cast<std::size_t>(c);
      if (!SameName(result.columnNames[i], item.field)) continue;
      if (!item.table.empty() && !SameName(result.columnTables[i], item.table)) continue;
      matched = true;
      // A column that already has a function code cannot be grouped as well. The conflict is
      // reported once the search is done.
      if (codes[i] != 0 || groups[0] >= 255) {
        conflict = true;
        continue;
      }
      codes[i] = FunctionGroup;
      groups[static_cast<std::size_t>(++groups[0])] = static_cast<std::int16_t>(c);
    }
    if (!matched) {
      for (const AvailableColumn& a : query.available) {
        if (!SameName(a.columnName, item.field) || (!item.table.empty() && !SameName(a.tableName, item.table)))
          continue;
        const std::int32_t c = AddHiddenColumn(result, a);
        if (c == 0) return 0;
        codes[static_cast<std::size_t>(c)] = FunctionGroup;
        groups[static_cast<std::size_t>(++groups[0])] = static_cast<std::int16_t>(c);
        matched = true;
        break;
      }
    }
    if (!matched) return 0;
    if (conflict) {
      result.database->lastError = ErrGroupColumnHasFunction;
      result.database->lastErrorText = item.field;
      return 0;
    }
  }
  return 0;
}

std::int32_t ResolveOrderBy(Recordset& result, ParsedQuery& query, QueryPlan& plan) {
  for (SelectItem item : query.order) {
    AvailableColumn* match = nullptr;
    for (AvailableColumn& a : query.available) {
      if (!SameName(a.columnName, item.field)) continue;
      if (!item.table.empty() && !SameName(a.tableName, item.table)) continue;
      // After the first hit the search stays within that table: with nr in two named sources,
      // ORDER BY nr takes the one listed first, or a later entry of the same table that also bears
      // the name.
      item.table = a.tableName;
      match = &a;
    }
    if (match == nullptr) return 1;
    if (match->outputColumn == 0) {
      const std::int32_t c = AddHiddenColumn(result, *match);
      if (c == 0) return 1;
      match->outputColumn = static_cast<std::int16_t>(c);
    }
    // The sign carries the kind -1: output column 3 then gives the key -3. Column numbers start at
    // 1, so the sign is not lost.
    const auto key = static_cast<SortKey>(item.kind == -1 ? -match->outputColumn : match->outputColumn);
    plan.orderKeys.push_back(key);
  }
  return 0;
}
