#include "query/planning/where_conditions.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/database.h"
#include "engine/record/field_access.h"
#include "formula/condition_literal.h"
#include "formula/formula_compiler.h"
#include "formula/formula_evaluator.h"
#include "formula/formula_program.h"
#include "platform/core/case_map.h"
#include "query/planning/condition_order.h"
#include "query/planning/output_columns.h"
#include "engine/engine_errors.h"
#include "values/convert_value.h"
#include "values/parse_value.h"
#include "values/split_tokens.h"

// A WHERE item becomes one condition, except:
// - a close item stays a close item (column 0), carrying the group's
//   connector and the depth outside the group;
// - BETWEEN becomes ">=" AND "<=" one level deeper, closed by a close item
//   that carries the item's own connector, so that «x between [1,5] or y = 1»
//   reads (x >= 1 and x <= 5) or y = 1 and a NOT applies to the range.
// Every value is built in the tested column's type: IN lists are sorted in
// that type's order after their values are converted, so that a row is
// tested by bisection.

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::u16string_view Inner(std::u16string_view text) {
  return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::u16string_view();
}

// The last available column of that name (and table, when one is given).
AvailableColumn* FindAvailable(ParsedQuery& query, std::u16string_view table, std::u16string_view column) {
  const std::u16string wantTable = platform::ToLower(table);
  const std::u16string wantColumn = platform::ToLower(column);
  AvailableColumn* match = nullptr;
  for (AvailableColumn& a : query.available) {
    if (platform::ToLower(a.columnName) != wantColumn) continue;
    if (!wantTable.empty() && platform::ToLower(a.tableName) != wantTable) continue;
    match = &a;
  }
  return match;
}

// The output column of an available column, appended as a hidden column
// when it has none yet; 0 (error 18) past 255 columns.
std::int32_t OutputColumnOf(Recordset& result, AvailableColumn& a) {
  if (a.outputColumn != 0) return a.outputColumn;
  const std::int32_t c = AddHiddenColumn(result, a);
  if (c != 0) a.outputColumn = static_cast<std::int16_t>(c);
  return c;
}


NumberEntry EntryOf(const FieldValue& v, FieldType type) {
  NumberEntry e;
  const int width = std::clamp(StoredWidth(type), 0, 8);
  std::copy_n(v.value.begin(), width, e.value.begin());
  return e;
}

void SortNumbers(std::vector<NumberEntry>& list, FieldType type) {
  std::stable_sort(list.begin(), list.end(), [type](const NumberEntry& a, const NumberEntry& b) {
    return ConditionOrderKey(a.value.data(), type) < ConditionOrderKey(b.value.data(), type);
  });
}

// Why an item did not become a condition; the last failure of a list is
// the one it reports.
enum class PrepareOutcome {
  Prepared,
  UnknownColumn,     // the tested or compared column is none of the query's
  NoInValues,        // IN without a list or a subquery (error 101)
  BlobColumn,        // a BLOB or large-object column is tested
  BoundCount,        // BETWEEN without exactly two bounds
  TextBound,         // a text bound too short to be quoted
  FormulaFailed,     // an expression value did not compile
};

struct Preparer {
  Recordset& result;
  ParsedQuery& query;
  std::vector<QueryCondition>& list;
  ConditionSubqueries& subqueries;
  PrepareOutcome outcome = PrepareOutcome::Prepared;

  Database& db() { return *result.database; }
  void Fail(PrepareOutcome why, std::int32_t error) {
    outcome = why;
    if (error != 0) WriteCode(error);
  }

  // Writes of the error fields, counted so that the executor can tell
  // whether an item behind an IN subquery wrote over its error.
  void WriteCode(std::int32_t error) {
    db().lastError = error;
    ++subqueries.codeWrites;
  }
  void WriteText(std::u16string text) {
    db().lastErrorText = std::move(text);
    ++subqueries.textWrites;
  }

  // The values come from a subquery, which the executor runs.
  void NoteInSubquery(std::size_t at, std::u16string_view text) {
    subqueries.in.push_back(InSubquery{std::u16string(Inner(text)), at, subqueries.codeWrites, subqueries.textWrites});
  }

  void InList(QueryCondition& q, std::u16string_view text) {
    std::vector<std::u16string> tokens;
    SplitTokens(Inner(text), u", ", u"", u"", u"", u"", u"'\"", u"'\"", tokens);
    for (const std::u16string& token : tokens) {
      if (q.valueType == TypeText) {
        q.textList.emplace_back(Inner(token));
      } else {
        FieldValue v;
        ParseValue(token, v, q.valueType);
        q.numberList.push_back(EntryOf(v, q.valueType));
      }
    }
    std::stable_sort(q.textList.begin(), q.textList.end());
    SortNumbers(q.numberList, q.valueType);
  }

  // A bound of BETWEEN into `q`.
  void Bound(QueryCondition& q, const std::u16string& token) {
    if (q.valueType == TypeText) {
      if (token.size() < 3) {
        Fail(PrepareOutcome::TextBound, ErrTextBound);
        return;
      }
      q.value = FieldValue{};
      q.value.type = TypeText;
      q.value.state = StatusPresent;
      q.valueText = std::u16string(Inner(token));
      return;
    }
    FieldValue v;
    ParseValue(token, v, q.valueType);
    v.type = q.valueType;
    v.state = StatusPresent;
    q.value = v;
  }

  void Between(std::size_t at, std::u16string_view text) {
    std::vector<std::u16string> tokens;
    SplitTokens(Inner(text), u", ", u"", u"", u"", u"", u"\"", u"\"", tokens);
    if (tokens.size() != 2) {
      Fail(PrepareOutcome::BoundCount, ErrBoundCount);
      return;
    }
    QueryCondition& low = list[at];
    const std::int16_t connector = low.connector;
    const std::int16_t depth = low.depth;
    low.operator_ = ConditionOp::GreaterEqual;
    low.connector = ConnectorAnd;
    low.depth = static_cast<std::int16_t>(depth + 1);
    QueryCondition high;
    high.column = low.column;
    high.operator_ = ConditionOp::LessEqual;
    high.connector = ConnectorAnd;
    high.depth = low.depth;
    high.valueType = low.valueType;
    QueryCondition close;
    close.operator_ = ConditionOp::GroupClose;
    close.connector = connector;
    close.depth = depth;
    Bound(list[at], tokens[0]);
    Bound(high, tokens[1]);
    list.push_back(std::move(high));
    list.push_back(std::move(close));
  }

  void Expression(QueryCondition& q, const std::u16string& text, const FieldValue& literal) {
    q.value = literal;
    const FieldType type = q.valueType;
    auto program = std::make_shared<FormulaProgram>();
    const int mode = type == TypeFloat || type == TypeDouble ? 1 : 0;
    if (CompileFormula(text, *program, &query.available, &result, mode) == 0) {
      WriteCode(ErrComputedFormula);
      WriteText(program->errorText);
      outcome = PrepareOutcome::FormulaFailed;
      return;
    }
    // Evaluated once without a row: a formula that reads a column fails
    // here and is evaluated for every row instead.
    program->bindRecordset = nullptr;
    FormulaValue r;
    EvaluateFormula(*program, r, 1, 0, 0);
    program->bindRecordset = &result;
    if (r.error != 0) {
      q.value.type = TypeExpression;
      q.valueText = text;
      q.formula = std::move(program);
      return;
    }
    FieldValue v;
    v.state = StatusPresent;
    std::u16string shown = r.text;
    if (IsFixedType(type) && r.type != FormulaTextValue) {
      EvaluateFormula(*program, r, 1, 0, FixedDecimals(type));
      v.type = type;
      SetPayloadInt64(v, r.value);
      if (r.error != 0) v.state = StatusNull;
    } else {
      if (r.type == FormulaTextValue) {
        v.type = TypeText;
      } else if (program->fixedMode == DoubleMode) {
        v.type = TypeDouble;
        SetPayloadInt64(v, r.value);
      } else {
        v.type = TypeInt64;
        SetPayloadInt64(v, r.value);
      }
      shown = ConvertValue(v, type, shown);
    }
    q.value = v;
    q.valueText = shown;
  }

  void Literal(QueryCondition& q, const ConditionItem& item) {
    const FieldType type = q.valueType;
    FieldValue v;
    const std::u16string text = ParseConditionLiteral(item.value, type, v);
    const std::u16string_view trimmed = Trimmed(item.value);
    const bool quoted = !trimmed.empty() && (trimmed.front() == u'"' || trimmed.front() == u'\'');
    if (v.type == TypeExpression && !quoted) {
      Expression(q, text, v);
      return;
    }
    if (v.type == TypeColumnRef && v.state == StatusColumnRef) {
      const std::size_t tableLength = std::min<std::size_t>(static_cast<std::uint32_t>(PayloadInt32(v)), text.size());
      const std::u16string_view table = std::u16string_view(text).substr(0, tableLength);
      const std::u16string_view column = std::u16string_view(text).substr(tableLength, PayloadHighWord(v));
      AvailableColumn* match = FindAvailable(query, table, column);
      if (match == nullptr) {
        WriteCode(ErrFieldNotFound);
        WriteText(std::u16string(column));
        outcome = PrepareOutcome::UnknownColumn;
        return;
      }
      const std::int32_t c = OutputColumnOf(result, *match);
      if (c == 0) {
        // The result is full: error 18 with its text is written.
        ++subqueries.codeWrites;
        ++subqueries.textWrites;
        outcome = PrepareOutcome::UnknownColumn;
        return;
      }
      q.valueColumn = c;
      return;
    }
    const std::u16string lower = platform::ToLower(trimmed);
    const bool word = lower == u"null" || lower == u"now" || lower == u"date" || lower == u"time";
    if ((type == TypeText || type == TypeDate) && !quoted && !word && !trimmed.empty() && trimmed.front() != u'#') {
      // A number given for a text or date column means that text or date,
      // not the empty text or day 0.
      FieldValue parsed;
      q.valueText = ParseValue(trimmed, parsed, type);
      parsed.type = type;
      q.value = parsed;
      return;
    }
    q.value = v;
    q.valueText = text;
  }
};

// The available column a condition item names: the last one of that name
// (and table, when the item gives one). A HAVING item tests the groups, so
// it names an output column: an alias of the select list, or the last
// column of that name that is in the result, comes before a source column
// that is not.
AvailableColumn* FindTested(ParsedQuery& query, const ConditionItem& item, bool having) {
  if (having) {
    const std::u16string wantTable = platform::ToLower(item.table);
    const std::u16string wantColumn = platform::ToLower(item.field);
    AvailableColumn* alias = nullptr;
    AvailableColumn* output = nullptr;
    for (AvailableColumn& a : query.available) {
      if (a.outputColumn == 0 || platform::ToLower(a.columnName) != wantColumn) continue;
      if (!wantTable.empty() && platform::ToLower(a.tableName) != wantTable) continue;
      if (a.outputName.empty() && wantTable.empty()) alias = &a;
      output = &a;
    }
    if (alias != nullptr) return alias;
    if (output != nullptr) return output;
  }
  return FindAvailable(query, item.table, item.field);
}

// One preparation for WHERE and HAVING: `items` into `list`.
PrepareOutcome Prepare(Recordset& result, ParsedQuery& query, std::vector<ConditionItem>& items,
                     std::vector<QueryCondition>& list, ConditionSubqueries& subqueries, bool having) {
  Database& db = *result.database;
  std::vector<std::int32_t> columns(items.size(), 0);
  for (std::size_t k = 0; k < items.size(); ++k) {
    ConditionItem& item = items[k];
    if (item.operator_ == OperatorGroupClose) continue;
    AvailableColumn* match = FindTested(query, item, having);
    // A HAVING column outside the result would leave the groups unfiltered
    // that the clause was written to remove: the query fails instead.
    if (match == nullptr || (having && match->outputColumn == 0)) {
      db.lastError = ErrFieldNotFound;
      db.lastErrorText = item.field;
      return PrepareOutcome::UnknownColumn;
    }
    item.table = platform::ToLower(match->tableName);
    const std::int32_t c = OutputColumnOf(result, *match);
    if (c == 0) return PrepareOutcome::UnknownColumn;
    columns[k] = c;
  }

  Preparer p{result, query, list, subqueries};
  for (std::size_t k = 0; k < items.size(); ++k) {
    const ConditionItem& item = items[k];
    const bool close = item.operator_ == OperatorGroupClose;
    const FieldType type = close ? 0 : result.columns[static_cast<std::size_t>(columns[k])].type;
    if (!close && (type == TypeBlob || type == TypeLargeObject)) {
      p.Fail(PrepareOutcome::BlobColumn, ErrBlobCondition);
      continue;
    }
    QueryCondition q;
    q.column = columns[k];
    q.operator_ = ConditionOpOfCode(item.operator_);
    q.connector = item.connector;
    q.depth = item.depth;
    q.valueType = type;
    list.push_back(std::move(q));
    if (close) continue;
    const std::size_t at = list.size() - 1;
    const std::u16string_view value = Trimmed(item.value);
    if (item.operator_ == CodeIn) {
      // «s in s in (...)», «s in 5», «s in ()»: no list and no query to
      // take the values from. The query is refused and says so, as for any
      // other clause that cannot be read.
      const bool listed = !value.empty() && value.front() == u'[';
      const bool queried = value.size() >= 2 && value.front() == u'(' && !Trimmed(Inner(value)).empty();
      if (!listed && !queried) {
        p.Fail(PrepareOutcome::NoInValues, ErrMalformedClause);
        p.WriteText(u"IN ohne Liste oder Unterabfrage bei " + item.field +
                    (value.empty() ? std::u16string() : u": " + std::u16string(value)));
      } else if (queried) {
        p.NoteInSubquery(at, value);
      } else {
        p.InList(list[at], value);
      }
    } else if (item.operator_ == CodeBetween) {
      p.Between(at, value);
    } else {
      p.Literal(list[at], item);
    }
  }
  return p.outcome;
}

}  // namespace

bool PrepareWhereConditions(Recordset& result, ParsedQuery& query, QueryPlan& plan) {
  plan.where.clear();
  plan.whereSubqueries = {};
  if (query.where.empty()) return true;
  return Prepare(result, query, query.where, plan.where, plan.whereSubqueries, false) == PrepareOutcome::Prepared;
}

bool PrepareHavingConditions(Recordset& result, ParsedQuery& query, QueryPlan& plan) {
  plan.having.clear();
  plan.havingSubqueries = {};
  if (query.having.empty()) return true;
  return Prepare(result, query, query.having, plan.having, plan.havingSubqueries, true) == PrepareOutcome::Prepared;
}

void FillInValues(QueryCondition& q, Recordset& sub) {
  sub.cursor = 0;
  FieldValue v;
  while (MoveNext(sub) != 0) {
    std::u16string t = GetFieldValue(sub, 1, v);
    if (v.state != StatusPresent) continue;
    if (v.type != q.valueType) t = ConvertValue(v, q.valueType, t);
    if (q.valueType == TypeText)
      q.textList.push_back(std::move(t));
    else
      q.numberList.push_back(EntryOf(v, q.valueType));
  }
  // Converting may change the order: a text "10" sorts before "9".
  std::stable_sort(q.textList.begin(), q.textList.end());
  SortNumbers(q.numberList, q.valueType);
}

void ConvertConditionValues(Recordset& result, std::vector<QueryCondition>& conditions) {
  for (QueryCondition& q : conditions) {
    if (q.column < 1 || q.column > result.totalColumns || q.valueColumn != 0) continue;
    if (q.value.type == TypeExpression || q.operator_ == ConditionOp::GroupClose) continue;
    const FieldType type = result.columns[static_cast<std::size_t>(q.column)].type;
    if (q.value.type == type) continue;
    q.valueText = ConvertValue(q.value, type, q.valueText);
  }
}
