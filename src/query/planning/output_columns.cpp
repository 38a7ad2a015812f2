/*
 * Turns the parsed select, group and order items into columns of the result recordset.
 * ResolveSelectColumns must run first: it lists the source columns in query.available and inserts
 * a visible column for each match or expression. Grouping and ordering then bind to those columns
 * or append hidden ones behind them. The link is outputColumn in each available entry, which has
 * to follow whenever columns move. Tables of lookup items with a subquery stay empty here until
 * FillLookupEntries is given the subquery's rows.
 */
#include "query/planning/output_columns.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "engine/database.h"
#include "engine/record/field_access.h"
#include "query/planning/lookup_table.h"
#include "formula/formula_compiler.h"
#include "platform/core/case_map.h"
#include "query/parsing/clause_matcher.h"
#include "values/convert_value.h"
#include "values/number_text.h"
#include "values/split_tokens.h"

namespace {

bool SameName(std::u16string_view a, std::u16string_view b) { return platform::ToLower(a) == platform::ToLower(b); }

// The false result lets InsertOutputColumn pass the refusal straight on to its caller.
bool RefuseTooManyColumns(Recordset& result) {
  result.database->lastError = ErrFieldNotFound;
  result.database->lastErrorText = u"mehr als 255 Spalten";
  return false;
}


void ListAvailableColumns(Recordset& result, ParsedQuery& query) {
  query.available.clear();
  for (std::size_t s = 0; s < result.derived.sources.size(); ++s) {
    const Recordset& source = *result.derived.sources[s];
    for (std::int32_t c = 1; c <= source.totalColumns; ++c) {
      AvailableColumn a;
      a.outputName = source.columns[static_cast<std::size_t>(c)].name;
      a.columnName = a.outputName;
      a.tableName = source.columns[static_cast<std::size_t>(c)].table;
      a.type = source.columns[static_cast<std::size_t>(c)].type;
      a.sourceColumn = static_cast<std::int16_t>(c);
      // 1-based like the result's columnSources, which the formula
      // compiler copies it into.
      a.sourceEntry = static_cast<std::int32_t>(s + 1);
      // Hidden source columns are listed too. Matches turns them away from the select list, while
      // GROUP BY and ORDER BY do not test this flag and can still reach them.
      a.visible = c <= source.visibleColumns ? 255 : 0;
      query.available.push_back(std::move(a));
    }
  }
}

bool Matches(const SelectItem& item, const AvailableColumn& a) {
  if (a.visible != 255) return false;
  // A star takes the entries that have an output name. Alias entries have an empty one, so neither
  // a star nor a later named item picks them up a second time.
  const bool name = item.field == u"*" ? !a.outputName.empty() : SameName(item.field, a.outputName);
  return name && (item.table.empty() || SameName(item.table, a.tableName));
}

// Returns true, the callers' sign for a failed item, so that an error can be set and returned in
// one statement.
bool Fails(Recordset& result, std::u16string detail) {
  result.database->lastError = ErrFieldNotFound;
  result.database->lastErrorText = std::move(detail);
  return true;
}

// Column v takes its names, type and source from an available column, which
// from now on stands for output column v.
void FillFromEntry(Recordset& result, AvailableColumn& a, std::int32_t v) {
  const auto i = static_cast<std::size_t>(v);
  result.columns[i].name = a.columnName;
  result.columns[i].table = a.tableName;
  result.columns[i].sourceColumn = a.sourceColumn;
  result.columns[i].source = a.sourceEntry;
  result.columns[i].type = static_cast<FieldType>(a.type);
  // The last column filled from an entry wins: for the list a, a the entry ends up at output
  // column 2, and ORDER BY a sorts by that one.
  a.outputColumn = static_cast<std::int16_t>(v);
}

// An entry for an alias right behind the entry it names; its index.
std::size_t InsertAliasEntry(ParsedQuery& query, std::size_t k, const std::u16string& alias) {
  // A full copy is made before the insert, which may move the vector's storage and shifts the
  // entries behind k. The original entry stays available under its own name for later items.
  AvailableColumn copy = query.available[k];
  copy.outputName.clear();
  copy.columnName = alias;
  query.available.insert(query.available.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(copy));
  return k + 1;
}

// A column or aggregate item: every matching available column gives one
// output column. True when the item failed.
bool ResolveColumnItem(Recordset& result, ParsedQuery& query, const SelectItem& item, FunctionCodes& codes) {
  // count(*) takes only the first column, and counts rows, not its values.
  const AggregateFunction aggregate = AggregateOf(item.kind);
  const bool countRows = aggregate == AggregateFunction::Count && item.field == u"*";
  bool matched = false;
  for (std::size_t k = 0; k < query.available.size(); ++k) {
    if (!(countRows && matched) && Matches(item, query.available[k])) {
      matched = true;
      // From here k is the alias entry, so the column takes the alias as its name and the loop
      // goes on behind the new entry.
      if (!item.alias.empty()) k = InsertAliasEntry(query, k, item.alias);
      if (!InsertOutputColumn(result, query)) return true;
      const std::int32_t v = result.visibleColumns;
      FillFromEntry(result, query.available[k], v);
      if (aggregate != AggregateFunction::Plain) {
        codes[static_cast<std::size_t>(v)] = countRows ? AggregateFunction::CountRows : aggregate;
        // Counting yields an integer whatever the counted column holds; the other aggregates keep
        // the type of their column.
        if (aggregate == AggregateFunction::Count) result.columns[static_cast<std::size_t>(v)].type = TypeInt64;
      }
    }
    // The first item that visits an entry takes its names as stored; later
    // items find them in lower case.
    AvailableColumn& a = query.available[k];
    a.columnName = platform::ToLower(a.columnName);
    a.tableName = platform::ToLower(a.tableName);
    // count(*) stands on its one column and looks at no other: the names of
    // the columns behind it stay as stored for the items that follow.
    if (countRows && matched) break;
  }
  return matched ? false : Fails(result, item.field);
}

std::u16string Trimmed(std::u16string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && (text[first] == u' ' || text[first] == u'\t')) ++first;
  while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t')) --last;
  return std::u16string(text.substr(first, last - first));
}

// A LOOKUP item: «key, k1, "text1", k2, "text2" ...» or «key, (subquery)».
// True when the item failed. A subquery's pairs are noted for the executor.
bool ResolveLookupItem(Recordset& result, ParsedQuery& query, const SelectItem& item, std::size_t place,
                       SelectSubqueries& subqueries) {
  std::vector<std::u16string> tokens;
  SplitTokens(item.field, u",", u".", u"", u"(", u")", u"\"", u"\"", tokens);
  // A blank in front of a quoted text splits off as a token of its own;
  // blank tokens would pair keys with the wrong texts.
  for (std::u16string& t : tokens) t = Trimmed(t);
  std::erase_if(tokens, [](const std::u16string& t) { return t.empty(); });
  // The shortest forms have three tokens: a key column, one key and its text, or a key column, the
  // opening parenthesis and the subquery.
  if (tokens.size() < 3) return Fails(result, item.field);
  SelectItem key;
  std::size_t next = 1;
  // The point is a token of its own: t.id, 1, "one" gives t, ., id, 1, "one", so the pairs start
  // at index 3 instead of 1.
  if (tokens[1] == u".") {
    key.table = UnquoteName(tokens[0]);
    key.field = UnquoteName(tokens[2]);
    next = 3;
  } else {
    key.field = UnquoteName(tokens[0]);
  }
  std::u16string alias = UnquoteName(item.alias);
  // Only the first matching column serves as the key; both ways through the body end in a return.
  for (std::size_t k = 0; k < query.available.size(); ++k) {
    if (!Matches(key, query.available[k])) continue;
    if (alias.empty()) alias = u"Look From " + query.available[k].columnName;
    k = InsertAliasEntry(query, k, alias);
    if (!InsertOutputColumn(result, query)) return true;
    const std::int32_t v = result.visibleColumns;
    AvailableColumn& entry = query.available[k];
    FillFromEntry(result, entry, v);
    result.columns[static_cast<std::size_t>(v)].type = TypeText;
    auto table = std::make_shared<LookupTable>();
    // The slot goes on holding the key, so the key's type is kept in the table while the column
    // itself shows as text.
    table->keyType = static_cast<std::int8_t>(entry.type);
    result.programs.lookups.push_back(table);
    // Lookup numbers count from 1, as 0 marks a column without a table; the size after the push is
    // the number of the table just added.
    result.columns[static_cast<std::size_t>(v)].lookup = static_cast<std::int32_t>(result.programs.lookups.size());
    if (next < tokens.size() && tokens[next] == u"(") {
      if (next + 1 >= tokens.size()) return Fails(result, key.field);
      // The note shares the table with the result, so entries filled in later appear in the column
      // without further linking. Sorting is left to FillLookupEntries, which is why this path
      // returns before the sort.
      subqueries.lookups.push_back(LookupSubquery{tokens[next + 1], table, key.field, place});
      return false;
    } else {
      // Tokens are taken in pairs; a last key without a text is dropped.
      for (std::size_t t = next; t + 1 < tokens.size(); t += 2) {
        LookupEntry e;
        e.key = ParseIntegerText(tokens[t]);
        const std::u16string& shown = tokens[t + 1];
        // Strips the quotes: "one" has 5 characters, and 3 are taken from position 1. An empty
        // pair of quotes has size 2 and leaves the text empty.
        if (shown.size() > 2) e.text = shown.substr(1, shown.size() - 2);
        table->entries.push_back(std::move(e));
      }
    }
    // The sort is stable, so of two entries with one key the one written first stays in front and
    // is the one ReadLookupText finds.
    std::stable_sort(table->entries.begin(), table->entries.end(),
                     [](const LookupEntry& a, const LookupEntry& b) { return a.key < b.key; });
    return false;
  }
  return Fails(result, item.field);
}

// The type a column-name suffix of a computed column's alias asks for: 'd'
// a date, 'f' a double, 'i' an integer, 0 none.
char16_t TypeSuffix(std::u16string& alias) {
  const std::size_t colon = alias.find(u':');
  if (colon == std::u16string::npos) return 0;
  // Only the first character behind the colon counts, in either case: total:F gives f and the
  // alias total.
  const char16_t c = colon + 1 < alias.size() ? platform::ToLowerChar(alias[colon + 1]) : char16_t{0};
  // The alias is cut at the colon even when the letter is not a known suffix, so total:x also
  // becomes total, with no type asked for.
  alias.resize(colon);
  return c == u'd' || c == u'f' || c == u'i' ? c : char16_t{0};
}

// Whether a column token of the program names column v.
bool NamesColumn(const FormulaProgram& p, std::int32_t v) {
  // lastToken is the index of the last token, not a count, hence the <=.
  for (std::int32_t t = 0; t <= p.lastToken && t < MaxFormulaTokens; ++t) {
    const FormulaToken& token = p.tokens[static_cast<std::size_t>(t)];
    // A column token's argument is a slot; values in that slot holds the number of the result
    // column, the same number InsertOutputColumn raises when columns move.
    if (token.code == TokColumn && token.argument >= 0 && token.argument < MaxFormulaSlots &&
        p.values[static_cast<std::size_t>(token.argument)] == v)
      return true;
  }
  return false;
}

// The number type of a program without suffix: an integer, raised to a
// double by a float or double column it names and to a date by a date.
FieldType NamedColumnsType(const FormulaProgram& p) {
  FieldType type = TypeInt64;
  for (std::int32_t t = 0; t <= p.lastToken && t < MaxFormulaTokens; ++t) {
    const FormulaToken& token = p.tokens[static_cast<std::size_t>(t)];
    if (token.code != TokColumn || token.argument < 0 || token.argument >= MaxFormulaSlots) continue;
    // For a column token the numerators slot is read as the column's field type. A date wins in
    // whichever order the columns come; a double found later does not replace it.
    const std::int64_t named = p.numerators[static_cast<std::size_t>(token.argument)];
    if (named == TypeDate)
      type = TypeDate;
    else if ((named == TypeFloat || named == TypeDouble) && type != TypeDate)
      type = TypeDouble;
  }
  return type;
}

// Compiles the item's expression into `program` bound to the result.
bool CompileColumnFormula(Recordset& result, ParsedQuery& query, const SelectItem& item, FormulaProgram& program,
                          int numberMode) {
  // The program is reset in place, so a second compilation starts empty while the pointer held by
  // the result stays valid.
  program = FormulaProgram{};
  return CompileFormula(item.field, program, &query.available, &result, numberMode) != 0;
}

// A computed item «(expression) as name[:type]». True when it failed.
bool ResolveComputedItem(Recordset& result, ParsedQuery& query, const SelectItem& item) {
  std::u16string alias = item.alias;
  // The suffix has to go before the alias is used as a name below.
  const char16_t suffix = TypeSuffix(alias);
  if (!InsertOutputColumn(result, query)) return true;
  const std::int32_t v = result.visibleColumns;
  const auto i = static_cast<std::size_t>(v);
  AvailableColumn own;
  own.tableName = result.name;
  own.sourceColumn = -1;
  own.columnName = alias;
  own.outputName = alias;
  own.outputColumn = static_cast<std::int16_t>(v);
  own.visible = 0;
  own.sourceEntry = 0;
  // The entry is added after the column was inserted: had it been there before, InsertOutputColumn
  // would have raised its outputColumn from v to v + 1. Being not visible, it is skipped by later
  // select items, but ORDER BY finds it by its alias.
  query.available.push_back(own);
  const std::size_t ownIndex = query.available.size() - 1;

  auto program = std::make_shared<FormulaProgram>();
  result.programs.formulas.push_back(program);
  // Formula numbers count from 1; 0 means the column has no formula.
  result.columns[i].formula = static_cast<std::int32_t>(result.programs.formulas.size());
  if (!CompileColumnFormula(result, query, item, *program, 0)) return Fails(result, program->errorText);
  // A formula that names its own column would read itself without end.
  if (NamesColumn(*program, v)) return Fails(result, alias + u": die Formel liest ihre eigene Spalte");

  FormulaValue predicted;
  InferFormulaResultType(*program, 0, program->lastToken, predicted);
  FieldType type = TypeInt64;
  const bool point = item.field.find(u'.') != std::u16string::npos;
  // A text result overrules any suffix. Otherwise the suffix decides, then a point in the
  // expression: 1.5 * a becomes a double, but with the suffix i it stays an integer.
  if (predicted.type == FormulaTextValue)
    type = TypeText;
  else if (suffix == u'f' || (point && suffix != u'i' && suffix != u'd'))
    type = TypeDouble;
  else if (suffix == u'd')
    type = TypeDate;
  else if (suffix == u'i')
    type = TypeInt64;
  else
    type = NamedColumnsType(*program);
  // The type is known only after a first compilation in mode 0, so an expression that turns out to
  // be a double is compiled again in mode -1.
  if (type == TypeDouble && !CompileColumnFormula(result, query, item, *program, -1))
    return Fails(result, program->errorText);

  result.columns[i].name = alias;
  result.columns[i].table = result.name;
  result.columns[i].sourceColumn = -1;
  result.columns[i].type = type;
  // The entry was added before the type could be known and gets it now.
  query.available[ownIndex].type = type;
  return false;
}

}  // namespace

// Appends behind all present columns, so no column number changes. The entry is not updated here;
// a caller that wants to find the column again must set outputColumn itself. Returns the new
// column's number, or 0 when there is no room.
std::int32_t AddHiddenColumn(Recordset& result, const AvailableColumn& entry) {
  const std::int32_t c = result.totalColumns + 1;
  if (!GrowColumns(result, c)) return RefuseTooManyColumns(result), 0;
  result.totalColumns = c;
  const auto i = static_cast<std::size_t>(c);
  result.columns[i].name = entry.columnName;
  result.columns[i].table = entry.tableName;
  result.columns[i].type = static_cast<FieldType>(entry.type);
  result.columns[i].source = entry.sourceEntry;
  result.columns[i].sourceColumn = entry.sourceColumn;
  return c;
}

// Makes room at the end of the visible columns and moves the hidden ones up by one. Function
// codes, group numbers and order keys are not renumbered here, so visible columns have to be in
// place before grouping and ordering are resolved.
bool InsertOutputColumn(Recordset& result, ParsedQuery& query) {
  // Growing comes first, so a refusal leaves both counts and the column numbers as they were.
  if (!GrowColumns(result, result.totalColumns + 1)) return RefuseTooManyColumns(result);
  result.totalColumns += 1;
  result.visibleColumns += 1;
  const std::int32_t v = result.visibleColumns;
  // Runs from the top down so that no column is overwritten before it has moved. With 2 visible
  // and 1 hidden column, v is 3: column 3 moves to 4 and 3 is cleared below. Without hidden
  // columns nothing moves.
  for (std::int32_t c = result.totalColumns; c > v; --c) {
    const auto to = static_cast<std::size_t>(c);
    const auto from = to - 1;
    result.columns[to].name = std::move(result.columns[from].name);
    result.columns[to].table = std::move(result.columns[from].table);
    result.columns[to].type = result.columns[from].type;
    result.columns[to].source = result.columns[from].source;
    result.columns[to].sourceColumn = result.columns[from].sourceColumn;
    result.columns[to].formula = result.columns[from].formula;
    result.columns[to].lookup = result.columns[from].lookup;
  }
  const auto i = static_cast<std::size_t>(v);
  result.columns[i].name.clear();
  result.columns[i].table.clear();
  result.columns[i].type = 0;
  result.columns[i].source = 0;
  result.columns[i].sourceColumn = 0;
  result.columns[i].formula = 0;
  result.columns[i].lookup = 0;
  // Entries that stand for a moved column follow it: in the same example an outputColumn of 3
  // becomes 4.
  for (AvailableColumn& a : query.available) {
    if (a.outputColumn >= v) a.outputColumn = static_cast<std::int16_t>(a.outputColumn + 1);
  }
  // The formulas name columns by number: those that moved up move with them.
  // Each program is renumbered once, and each of its slots once.
  std::vector<bool> renumbered(result.programs.formulas.size(), false);
  for (std::int32_t c = 1; c <= result.totalColumns; ++c) {
    const std::int32_t k = result.columns[static_cast<std::size_t>(c)].formula;
    if (k < 1 || static_cast<std::size_t>(k) > result.programs.formulas.size()) continue;
    if (renumbered[static_cast<std::size_t>(k - 1)]) continue;
    renumbered[static_cast<std::size_t>(k - 1)] = true;
    FormulaProgram* p = result.programs.formulas[static_cast<std::size_t>(k - 1)].get();
    if (p == nullptr) continue;
    // Several tokens may share a slot; without this mark a slot naming column 3 would be raised
    // once per token and end at 5 after two.
    std::array<bool, MaxFormulaSlots> moved{};
    for (const FormulaToken& token : p->tokens) {
      if (token.code != TokColumn || token.argument < 0 || token.argument >= MaxFormulaSlots) continue;
      const auto slot = static_cast<std::size_t>(token.argument);
      if (moved[slot] || p->values[slot] < v) continue;
      moved[slot] = true;
      p->values[slot] += 1;
    }
  }
  return true;
}

std::int32_t ResolveSelectColumns(Recordset& result, ParsedQuery& query, FunctionCodes& codes,
                                  SelectSubqueries& subqueries) {
  ListAvailableColumns(result, query);
  subqueries = {};
  // A failed item does not end the loop. The remaining items are still resolved, and the detail
  // and place of the last failure are the ones reported.
  bool failed = false;
  std::u16string failedDetail;
  for (std::size_t place = 0; place < query.select.size(); ++place) {
    const SelectItem& item = query.select[place];
    bool itemFailed = false;
    if (item.kind == SelectComputed)
      itemFailed = ResolveComputedItem(result, query, item);
    else if (item.kind == SelectLookup)
      itemFailed = ResolveLookupItem(result, query, item, place, subqueries);
    else if (item.kind == SelectColumn || IsAggregate(item.kind))
      itemFailed = ResolveColumnItem(result, query, item, codes);
    else
      itemFailed = Fails(result, item.field);
    if (itemFailed) {
      failed = true;
      // The text is copied because resolving a later item may replace it; it is put back after the
      // loop.
      failedDetail = result.database->lastErrorText;
      subqueries.lastFailedItem = static_cast<std::ptrdiff_t>(place);
    }
  }
  if (failed) {
    result.database->lastError = ErrFieldNotFound;
    result.database->lastErrorText = failedDetail;
  }
  return failed ? 1 : 0;
}

std::int32_t ResolveGroupBy(Recordset& result, ParsedQuery& query, FunctionCodes& codes, GroupColumns& groups) {
  // Element 0 is the count and the column numbers follow: grouping by columns 2 and 5 gives 2, 2,
  // 5.
  groups[0] = 0;
  for (const SelectItem& item : query.group) {
    bool matched = false;
    bool conflict = false;
    // Selected columns are searched by their output names, so an alias can be grouped by, and each
    // column that matches becomes a group column.
    for (std::int32_t c = 1; c <= result.visibleColumns; ++c) {
      const auto i = static_cast<std::size_t>(c);
      if (!SameName(result.columns[i].name, item.field)) continue;
      if (!item.table.empty() && !SameName(result.columns[i].table, item.table)) continue;
      matched = true;
      // A column can carry one function only. An aggregate conflicts, and so does a column an
      // earlier item already grouped, as in GROUP BY a, a.
      if (codes[i] != AggregateFunction::Plain || groups[0] >= MaxColumns) {
        conflict = true;
        continue;
      }
      codes[i] = AggregateFunction::Group;
      groups[static_cast<std::size_t>(++groups[0])] = static_cast<std::int16_t>(c);
    }
    if (!matched) {
      // A column that is not selected is grouped through a hidden one; here the first matching
      // entry is enough.
      for (const AvailableColumn& a : query.available) {
        if (!SameName(a.columnName, item.field) || (!item.table.empty() && !SameName(a.tableName, item.table)))
          continue;
        const std::int32_t c = AddHiddenColumn(result, a);
        if (c == 0) return 0;
        codes[static_cast<std::size_t>(c)] = AggregateFunction::Group;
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
  // The item is copied because its table is filled in during the search.
  for (SelectItem item : query.order) {
    AvailableColumn* match = nullptr;
    for (AvailableColumn& a : query.available) {
      if (!SameName(a.columnName, item.field)) continue;
      if (!item.table.empty() && !SameName(a.tableName, item.table)) continue;
      // Without a table in the item, the first match fixes it, and the last match within that
      // table wins. With columns a and b in t and the list b as a, the alias entry lies behind
      // both, so ORDER BY a uses output column 1.
      item.table = a.tableName;
      match = &a;
    }
    if (match == nullptr) return 1;
    if (match->outputColumn == 0) {
      const std::int32_t c = AddHiddenColumn(result, *match);
      if (c == 0) return 1;
      // Remembering the number lets a second order item on the same column reuse the hidden one
      // instead of adding another.
      match->outputColumn = static_cast<std::int16_t>(c);
    }
    // Column numbers start at 1, so the sign is free to carry the kind: column 3 gives the key -3
    // for kind -1 and 3 otherwise.
    const auto key = static_cast<SortKey>(item.kind == -1 ? -match->outputColumn : match->outputColumn);
    plan.orderKeys.push_back(key);
  }
  return 0;
}

bool FillLookupEntries(LookupTable& table, Recordset& sub) {
  // Column 1 of the subquery is the key and column 2 the text; further columns are ignored.
  if (sub.visibleColumns < 2) return false;
  // A subquery without rows still succeeds and leaves the table without new entries.
  if (MoveFirst(&sub) != 0) {
    do {
      LookupEntry entry;
      FieldValue key;
      const std::u16string keyText = GetFieldValue(sub, 1, key);
      ConvertValue(key, TypeInt64, keyText);
      // A null key is stored as 0, which is also the key ReadLookupText searches for when the
      // column is null.
      entry.key = key.state == StatusPresent ? PayloadInt64(key) : 0;
      FieldValue text;
      const std::u16string shown = GetFieldValue(sub, 2, text);
      entry.text = ConvertValue(text, TypeText, shown);
      table.entries.push_back(std::move(entry));
    } while (MoveNext(sub) != 0);
  }
  // Rows come in the subquery's order; the lookup search needs ascending keys, and stability keeps
  // the first row of a repeated key in front.
  std::stable_sort(table.entries.begin(), table.entries.end(),
                   [](const LookupEntry& a, const LookupEntry& b) { return a.key < b.key; });
  return true;
}
