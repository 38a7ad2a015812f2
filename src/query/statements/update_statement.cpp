#include "query/statements/update_statement.h"

#include <memory>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/record/field_access.h"
#include "engine/record/row_slots.h"
#include "engine/record/recordset.h"
#include "engine/table/catalog.h"
#include "formula/available_column.h"
#include "formula/formula_compiler.h"
#include "formula/formula_evaluator.h"
#include "formula/formula_program.h"
#include "platform/core/case_map.h"
#include "query/parsing/clause_matcher.h"
#include "query/parsing/sql_tokenizer.h"
#include "query/statements/open_query.h"
#include "values/convert_value.h"
#include "values/format_value.h"

namespace {

constexpr std::int8_t W = CodeWord;
constexpr std::int8_t EQ = CodeEqual;
constexpr std::int8_t LP = CodeOpen;
constexpr std::int8_t RP = CodeClose;
constexpr std::int8_t DOT = CodeDot;
constexpr std::int8_t MORE = PatternMore;
constexpr std::int8_t LAST = PatternLast;

constexpr std::int32_t AssignQualified = 2;  // table.column = (expression)
constexpr std::int32_t AssignPlain = 1;      // column = (expression)

constexpr std::int8_t UpdatePatterns[] = {
    // tokens                    end   kind
    W, DOT, W, EQ, LP, W, RP,    MORE, AssignQualified,
    W, EQ, LP, W, RP,            LAST, AssignPlain,
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string LowerName(std::u16string_view name) { return platform::ToLower(UnquoteName(name)); }

// Nothing is done, and the error fields say why.
std::int32_t Refuse(Database& db, ErrorCode code, std::u16string_view text) {
  SetError(db, code, text);
  return -1;
}

// One assignment as the statement runs it.
struct Assignment {
  const SelectItem* item = nullptr;
  std::int32_t column = 0;  // in the selection; 0: none matched
  FieldType type = 0;
  bool doubleMode = false;
  std::unique_ptr<FormulaProgram> program;
};

// Whether a write into `column` of the current row would reach a stored
// record: the write itself reports nothing when it passes over a column
// that cannot be edited, a computed column, the missing side of an outer
// join, an auto-number column or a deleted record.
bool WriteReachesRecord(Recordset& selection, std::int32_t column) {
  Recordset* rs = &selection;
  // A Derived recordset forwards to its source; the chain is short, the
  // bound only keeps a damaged one from looping.
  for (int depth = 0; depth < 64; ++depth) {
    if (rs->cursor == 0 || column < 1 || column > rs->totalColumns) return false;
    const auto c = static_cast<std::size_t>(column);
    if (c >= rs->columns.size() || c >= rs->columns.size()) return false;
    if (rs->canEdit == 0 && rs->columns[c].editable != 1) return false;
    if (rs->kind == Materialized) return false;
    if (rs->kind == TableCursor) {
      if (rs->columns[c].type == TypeAutoNumber || StandsOnDeletedRecord(*rs)) return false;
      FieldValue probe;
      probe.type = TypeAskStoredSize;  // no BLOB contents are loaded
      GetFieldValue(*rs, column, probe);
      return probe.state != StatusNoRecord;
    }
    if (rs->columns[c].editable == 0 || c >= rs->columns.size() || rs->columns[c].formula != 0) return false;
    const std::span<const std::uint8_t> row = RowBytes(std::as_const(*rs), rs->cursor);
    const std::int32_t offset = rs->columns[c].offset;
    const std::int32_t sourceIndex = rs->columns[c].source;
    if (row.empty() || offset < 0 || offset + 4 > static_cast<std::int32_t>(row.size())) return false;
    if (sourceIndex < 1 || sourceIndex > static_cast<std::int32_t>(rs->derived.sources.size())) return false;
    const std::int32_t sourceCursor = RecordNumberAt(row, offset);
    if (sourceCursor == 0) return false;
    Recordset* source = rs->derived.sources[static_cast<std::size_t>(sourceIndex - 1)];
    source->cursor = sourceCursor;
    column = rs->columns[c].sourceColumn;
    rs = source;
  }
  return false;
}

// The formula text of an expression: when the expression names a table,
// saved query or query with rows, the display text of its first value as a
// text literal; otherwise the expression itself.
std::u16string ExpressionText(Database& db, const std::u16string& expression) {
  // Most expressions are no query: that try is no failure of the UPDATE,
  // and what it refused with is not left behind.
  const std::int32_t keptError = db.lastError;
  const std::u16string keptText = db.lastErrorText;
  Recordset* rs = OpenQuery(db, u"", expression, 0, 0);
  db.lastError = keptError;
  db.lastErrorText = keptText;
  if (rs == nullptr) return expression;
  std::u16string text = expression;
  rs->cursor = 0;
  if (rs->visibleColumns >= 1 && MoveNext(*rs) != 0) {
    FieldValue v;
    const std::u16string raw = GetFieldValue(*rs, 1, v);
    text = QuoteFormulaText(FormatValue(v, raw, u""));
  }
  CloseRecordset(rs);
  return text;
}

// The value an evaluated assignment writes, typed for the target's column.
FieldValue AssignedValue(const Assignment& a, const FormulaValue& r, std::u16string& text) {
  FieldValue v;
  v.state = StatusPresent;
  text.clear();
  if (r.type == FormulaTextValue) {
    v.type = TypeText;
    text = r.text;
  } else if (a.doubleMode) {
    v.type = TypeDouble;
    SetPayloadInt64(v, r.value);  // the double's bits
  } else {
    v.type = IsFixedType(a.type) ? a.type : TypeInt64;
    SetPayloadInt64(v, r.value);
  }
  text = ConvertValue(v, a.type, text);
  return v;
}

// A column of the selection as the formula compiler binds names to it: the
// programs are bound to the selection itself, so a name reads the column.
AvailableColumn SelectedColumn(const std::u16string& table, const std::u16string& name, FieldType type,
                               std::int32_t column) {
  AvailableColumn col;
  col.outputName = name;
  col.columnName = name;
  col.tableName = table;
  col.type = type;
  col.outputColumn = static_cast<std::int16_t>(column);
  col.visible = 255;
  return col;
}

// Matches the assignments to the columns of an open Derived selection,
// compiles them and writes them row by row; -1 on failure, else the number
// of rows in which a value was written.
std::int32_t WriteAssignments(Database& db, Recordset& rs, const ParsedQuery& set) {
  std::vector<Assignment> assignments(set.select.size());
  for (std::size_t k = 0; k < set.select.size(); ++k) assignments[k].item = &set.select[k];

  // The selection's columns by their qualified names; the last match wins.
  std::vector<AvailableColumn> columns;
  std::vector<AvailableColumn> shown;
  for (std::int32_t c = 1; c <= rs.visibleColumns; ++c) {
    const std::u16string qualified = GetFieldName(rs, c, true);
    const std::size_t dot = qualified.find(u'.');
    const std::u16string table = platform::ToLower(dot == std::u16string::npos ? u"" : qualified.substr(0, dot));
    const std::u16string name =
        platform::ToLower(dot == std::u16string::npos ? qualified : qualified.substr(dot + 1));
    const FieldType type = rs.columns[static_cast<std::size_t>(c)].type;
    for (Assignment& a : assignments) {
      if (a.item->field == name && (a.item->table.empty() || a.item->table == table)) {
        a.column = c;
        a.type = type;
      }
    }
    shown.push_back(SelectedColumn(table, name, type, c));
  }
  // The assignments come first, so that a name binds to the column its own
  // assignment targets; every other column of the selection may be read too.
  for (const Assignment& a : assignments) {
    if (a.column == 0)
      return Refuse(db, ErrFieldNotFound, a.item->table.empty() ? a.item->field : a.item->table + u"." + a.item->field);
    columns.push_back(SelectedColumn(a.item->table, a.item->field, a.type, a.column));
  }
  columns.insert(columns.end(), shown.begin(), shown.end());

  for (Assignment& a : assignments) {
    const std::u16string formula = ExpressionText(db, a.item->alias);
    a.doubleMode = a.type == TypeFloat || a.type == TypeDouble;
    a.program = std::make_unique<FormulaProgram>();
    if (CompileFormula(formula, *a.program, &columns, nullptr, a.doubleMode ? 1 : 0) == 0)
      return Refuse(db, ErrComputedFormula, a.program->errorText);
    a.program->bindRecordset = &rs;
  }

  std::int32_t written = 0;
  rs.cursor = 0;
  while (MoveNext(rs) != 0) {
    bool rowWritten = false;
    for (Assignment& a : assignments) {
      const int decimals = !a.doubleMode && IsFixedType(a.type) ? FixedDecimals(a.type) : 0;
      FormulaValue r;
      EvaluateFormula(*a.program, r, 1, 0, decimals);
      // A failed evaluation has no value: writing its bytes as a present
      // value would store garbage.
      if (r.error != 0) continue;
      std::u16string text;
      FieldValue v = AssignedValue(a, r, text);
      if (!WriteReachesRecord(rs, a.column)) continue;
      const std::int32_t before = db.lastError;
      db.lastError = 0;
      SetFieldValue(rs, a.column, v, text, false);
      if (db.lastError == 0) {
        rowWritten = true;
        db.lastError = before;
      }
    }
    if (rowWritten) ++written;
  }
  return written;
}

}  // namespace

std::size_t FindUpdateFrom(std::u16string_view text) {
  bool quoted = false;
  std::int32_t depth = 0;
  std::size_t wordStart = 0;
  const auto isFrom = [&text](std::size_t from, std::size_t to) {
    return to - from == 4 && platform::ToLower(text.substr(from, 4)) == u"from";
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == u'[' || c == u'(') {
      ++depth;
    } else if (c == u']' || c == u')') {
      --depth;
    } else if (depth == 0 && IsBlank(c)) {
      if (isFrom(wordStart, i)) return wordStart;
      wordStart = i + 1;
    }
  }
  if (!quoted && depth == 0 && isFrom(wordStart, text.size())) return wordStart;
  return std::u16string_view::npos;
}

std::u16string QuoteFormulaText(std::u16string_view text) {
  // The formula language has no escape inside a text literal: a literal
  // ends at the next quote of its own kind.
  if (text.find(u'\'') == std::u16string_view::npos) return u"'" + std::u16string(text) + u"'";
  if (text.find(u'"') == std::u16string_view::npos) return u"\"" + std::u16string(text) + u"\"";
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool apostrophes = text[i] == u'\'';
    std::size_t j = i;
    while (j < text.size() && (text[j] == u'\'') == apostrophes) ++j;
    if (!out.empty()) out += u'+';
    const char16_t quote = apostrophes ? u'"' : u'\'';
    out += quote;
    out += text.substr(i, j - i);
    out += quote;
    i = j;
  }
  return out;
}

std::int32_t ParseUpdateSet(const TokenList& list, ParsedQuery& query) {
  query.top = 0;
  static const std::vector<TokenPattern> patterns = BuildPatternList(UpdatePatterns);
  const std::int32_t start = FindClauseStart(list, ClauseUpdate);
  if (start < 0) return 0;
  std::int32_t count = 0;
  std::size_t position = static_cast<std::size_t>(start) + 1;
  ClauseItem item;
  while (MatchClauseItem(list, patterns, ClauseUpdate, false, position, item) == MatchFound) {
    const auto token = [&](std::size_t k) -> const std::u16string& { return list.tokens[item.tokens[k]].text; };
    SelectItem assignment;
    assignment.kind = SelectComputed;
    if (item.kind == AssignQualified) {
      assignment.table = LowerName(token(0));
      assignment.field = LowerName(token(2));
      assignment.alias = token(5);
    } else {
      assignment.field = LowerName(token(0));
      assignment.alias = token(3);
    }
    query.select.push_back(std::move(assignment));
    ++count;
  }
  return count;
}

std::int32_t ExecuteUpdateStatement(Database& db, std::u16string_view text, bool countOnly) {
  ClearLastError(db);
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  if (first == text.size()) return Refuse(db, ErrNoSqlText, u"");
  if (platform::ToLower(text.substr(first, 6)) != u"update")
    return Refuse(db, ErrMalformedClause, u"keine UPDATE-Anweisung");
  const std::size_t from = FindUpdateFrom(text);
  if (from == std::u16string_view::npos) return Refuse(db, ErrNoFromSection, u"");

  TokenList list;
  if (TokenizeSql(text.substr(0, from), list, ClauseNone, 1) != TokenizeOk) return Refuse(db, ErrClauseOrder, u"");
  ParsedQuery set;
  if (ParseUpdateSet(list, set) == 0)
    return Refuse(db, ErrMalformedClause, u"UPDATE ohne Zuweisung Spalte = (Ausdruck)");

  if (LockDatabase(db) != 0) return -1;
  // Given as the query's name, the text keeps each column's table in the
  // qualified names that the assignments are matched against.
  const std::u16string select = u"select * " + std::u16string(text.substr(from));
  Recordset* rs = OpenQuery(db, select, u"", 0, 0);
  std::int32_t result = -1;
  if (rs != nullptr && rs->kind == Derived) {
    result = countOnly ? rs->recordCount : WriteAssignments(db, *rs, set);
  } else if (rs != nullptr) {
    // DISTINCT, groups or a UNION: a row of the selection is no stored row.
    SetError(db, ErrCannotEdit, u"UPDATE: die Auswahl ist nicht änderbar");
  }
  if (rs != nullptr) CloseRecordset(rs);
  UnlockDatabase(db);
  return result;
}
