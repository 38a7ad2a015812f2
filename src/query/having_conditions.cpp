/*
 * Turns the parsed HAVING items into the condition list that is later tested against the group
 * rows. A first pass ties the items to output columns, a second builds one condition per item, or
 * two for BETWEEN, and a last one brings plain values to the type of the tested column. The second
 * pass shares one Pass object, whose outcome keeps the latest failure while the remaining items
 * are still processed. The SELECT columns must be resolved beforehand, because the lookup rests on
 * query.available and its outputColumn numbers.
 */
#include "query/having_conditions.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/le_bytes.h"
#include "formula/condition_literal.h"
#include "formula/formula_compiler.h"
#include "formula/formula_evaluator.h"
#include "formula/number_modes.h"
#include "platform/core/case_map.h"
#include "query/distinct_sort.h"
#include "query/executor.h"
#include "query/output_columns.h"
#include "query/query_errors.h"
#include "query/slot_numbers.h"
#include "values/convert_value.h"
#include "values/parse_value.h"
#include "values/split_tokens.h"

namespace {

constexpr std::int32_t ErrBetweenBound = 109;
constexpr std::int32_t ErrBetweenCount = 110;
constexpr std::int32_t ErrBlobCondition = 111;
constexpr std::int32_t ErrFormula = 116;

// The numbers are those the evaluation switches on. BETWEEN has no case there, so an item with
// code 12 has to leave this code as a pair with codes 6 and 7.
constexpr std::int8_t OperatorIn = 10;
constexpr std::int8_t OperatorBetween = 12;
constexpr std::int8_t OperatorGreaterEqual = 6;
constexpr std::int8_t OperatorLessEqual = 7;

bool SameName(std::u16string_view a, std::u16string_view b) { return platform::ToLower(a) == platform::ToLower(b); }

// The last available column of that name (and table, when one is given).
AvailableColumn* FindAvailable(ParsedQuery& query, std::u16string_view table, std::u16string_view column) {
  // The loop does not stop at a hit, so among duplicates the later entry wins. An alias entry
  // stands right behind the column it was copied from.
  AvailableColumn* match = nullptr;
  for (AvailableColumn& a : query.available) {
    if (!SameName(a.columnName, column)) continue;
    if (!table.empty() && !SameName(a.tableName, table)) continue;
    match = &a;
  }
  return match;
}


// IN values ascending in the order the evaluation's bisection expects.
void SortNumbers(std::vector<NumberEntry>& list, FieldType type) {
  // Text values live in textList and BLOB columns get no condition, so there is nothing to order
  // for them. The other types must be ordered through the same DoubleOf and SignedOf that the
  // bisection uses, or it would turn the wrong way.
  if (type == TypeBlob || type == TypeLargeObject || type == TypeText) return;
  if (type == TypeFloat || type == TypeDouble) {
    std::stable_sort(list.begin(), list.end(), [type](const NumberEntry& a, const NumberEntry& b) {
      return DoubleOf(a.value, type) < DoubleOf(b.value, type);
    });
    return;
  }
  std::stable_sort(list.begin(), list.end(), [type](const NumberEntry& a, const NumberEntry& b) {
    return SignedOf(a.value, type) < SignedOf(b.value, type);
  });
}

NumberEntry EntryOf(const FieldValue& v, FieldType type, const Database& db) {
  NumberEntry e;
  // Only as many bytes as the type is wide are taken, at most 8. The evaluation compares the whole
  // value array of an entry, so the width must be that of the tested column's type.
  const int width = std::clamp<int>(db.typeSizes[type], 0, 8);
  std::copy_n(v.value.begin(), width, e.value.begin());
  return e;
}

// Drops the first and last character whatever they are: (1, 2) becomes 1, 2. Fewer than two
// characters give an empty string, which also keeps size() - 2 from wrapping.
std::u16string Inner(std::u16string_view text) {
  if (text.size() < 2) return {};
  return std::u16string(text.substr(1, text.size() - 2));
}

struct Pass {
  Recordset& result;
  ParsedQuery& query;
  QueryPlan& plan;
  Database& db;
  std::int32_t outcome = 0;

  void Fail(std::int32_t code, std::int32_t error) {
    outcome = code;
    db.lastError = error;
  }

  // IN (subquery): the first column of every row, converted to the tested
  // column's type.
  void InSubquery(QueryCondition& cond, const std::u16string& text) {
    const std::int32_t savedError = db.lastError;
    const std::u16string savedText = db.lastErrorText;
    Recordset* sub = OpenSqlRecordset(db, u"sub", Inner(text), 0, 0);
    if (sub == nullptr) {
      outcome = 6;
      return;
    }
    SortRecordset(*sub, 1, 1);
    sub->cursor = 0;
    sub->endFlag = 255;
    FieldValue v;
    if (MoveFirst(sub) != 0) {
      do {
        std::u16string t = GetFieldValue(*sub, 1, v);
        // A null adds no entry. The continue jumps to the MoveNext test, so the cursor still
        // advances.
        if (v.state != StatusPresent) continue;
        // Conversion changes v itself to the tested type, and EntryOf then copies bytes by that
        // type's width.
        t = ConvertValue(v, cond.valueType, t);
        if (cond.valueType == TypeText)
          cond.textList.push_back(std::move(t));
        else
          cond.numberList.push_back(EntryOf(v, cond.valueType, db));
      } while (MoveNext(*sub) != 0);
    }
    CloseRecordset(sub);
    // A subquery that does not yield its rows in the tested column's order
    // (a table cursor, another type) must not break the bisection.
    std::stable_sort(cond.textList.begin(), cond.textList.end());
    SortNumbers(cond.numberList, cond.valueType);
    // The subquery started with a clean error; an earlier failure stands.
    if (db.lastError == 0) {
      db.lastError = savedError;
      db.lastErrorText = savedText;
    }
  }

  void InList(QueryCondition& cond, const std::u16string& text) {
    std::vector<std::u16string> tokens;
    // [3, 1, 2] loses its brackets, splits into three tokens and ends up as 1, 2, 3 after the
    // sort. Text tokens must still carry their quotes here, because Inner removes one character at
    // each end.
    SplitTokens(Inner(text), u", ", u"", u"", u"", u"", u"'\"", u"'\"", tokens);
    for (const std::u16string& token : tokens) {
      if (cond.valueType == TypeText) {
        cond.textList.push_back(Inner(token));
        continue;
      }
      FieldValue v;
      ParseValue(token, v, cond.valueType);
      cond.numberList.push_back(EntryOf(v, cond.valueType, db));
    }
    std::stable_sort(cond.textList.begin(), cond.textList.end());
    SortNumbers(cond.numberList, cond.valueType);
  }

  void Between(const ConditionItem& item, std::size_t first, const std::u16string& text) {
    std::vector<std::u16string> tokens;
    SplitTokens(Inner(text), u", ", u"", u"", u"", u"", u"\"", u"\"", tokens);
    if (tokens.size() != 2) {
      Fail(7, ErrBetweenCount);
      return;
    }
    // The copy hands column, type and depth to the upper half. BETWEEN [10, 20] becomes >= 10 AND
    // <= 20, and the item's own connector moves to the upper half, which now stands last.
    QueryCondition upper = plan.having[first];
    plan.having[first].operator_ = OperatorGreaterEqual;
    plan.having[first].connector = ConnectorAnd;
    upper.operator_ = OperatorLessEqual;
    upper.connector = item.connector;
    plan.having.push_back(std::move(upper));
    for (std::size_t k = 0; k < 2; ++k) {
      // Looked up by index, because the push_back may have moved the conditions and left older
      // references dangling.
      QueryCondition& cond = plan.having[first + k];
      const std::u16string& token = tokens[k];
      if (cond.valueType == TypeText) {
        // A quoted bound needs at least one character between its quotes, so anything shorter than
        // three is refused. The other bound is still processed.
        if (token.size() < 3) {
          Fail(8, ErrBetweenBound);
          continue;
        }
        cond.value = FieldValue{};
        cond.value.type = TypeText;
        cond.value.state = StatusPresent;
        cond.valueText = Inner(token);
        continue;
      }
      ParseValue(token, cond.value, cond.valueType);
      // With the type set, the final conversion in PrepareHavingConditions passes this value by.
      cond.value.type = cond.valueType;
      cond.value.state = StatusPresent;
    }
  }

  void Expression(QueryCondition& cond, const std::u16string& text) {
    const FieldType type = cond.valueType;
    const bool doubles = type == TypeFloat || type == TypeDouble;
    auto program = std::make_shared<FormulaProgram>();
    if (CompileFormula(text, *program, &query.available, &result, doubles ? 1 : 0) == 0) {
      db.lastErrorText = program->errorText;
      Fail(ErrFormula, ErrFormula);
      return;
    }
    cond.formula = program;
    // Once without a row: a formula that needs one fails here.
    program->bindRecordset = nullptr;
    FormulaValue r;
    EvaluateFormula(*program, r, 1, 0, 0);
    program->bindRecordset = &result;
    const bool fixed = program->fixedMode == FixedMode;
    // An error without a row marks the value as a per-row formula: TypeExpression makes the
    // evaluation run the program at the group row and keeps the final conversion away from it.
    if (r.error != 0) {
      cond.value.type = TypeExpression;
      cond.valueText = text;
      return;
    }
    FieldValue v;
    v.state = StatusPresent;
    if (IsFixedType(type) && r.type != FormulaTextValue) {
      // A fixed-decimal column compares with the constant at its own
      // decimals, as WHERE does: 5/2 is 2.50, not 3.00.
      program->bindRecordset = nullptr;
      // r.value is stored unchanged under the column's own type, so this second run has to deliver
      // it with the column's number of decimals.
      EvaluateFormula(*program, r, 1, 0, FixedDecimals(type));
      program->bindRecordset = &result;
      v.type = type;
      SetPayloadInt64(v, r.value);
      FormulaValue shown = r;
      ConvertFormulaValue(shown, ToText, fixed ? 1 : 0);
      cond.value = v;
      cond.valueText = shown.text;
      return;
    }
    std::u16string shownText;
    if (r.type == FormulaTextValue) {
      v.type = TypeText;
      shownText = r.text;
    } else if (!fixed) {
      v.type = TypeDouble;
      SetPayloadDouble(v, ValueDouble(r));
      FormulaValue shown = r;
      ConvertFormulaValue(shown, ToText, 0);
      shownText = shown.text;
    } else {
      v.type = TypeInt64;
      SetPayloadInt64(v, r.value);
      FormulaValue shown = r;
      ConvertFormulaValue(shown, ToText, 1);
      shownText = shown.text;
    }
    if (type == TypeText && v.type != TypeText) {
      v = FieldValue{};
      v.type = TypeText;
      v.state = StatusPresent;
    }
    cond.value = v;
    cond.valueText = shownText;
  }

  void Literal(QueryCondition& cond, const ConditionItem& item) {
    FieldValue v;
    const std::u16string text = ParseConditionLiteral(item.value, cond.valueType, v);
    if (v.type == TypeColumnRef) {
      // A column reference arrives as table and column name in one string, with the table's length
      // in the value bytes: length 3 and artname give art and name. The min keeps substr within
      // the text when the length is too large.
      const std::uint32_t tableLength = ReadU32(v.value.data());
      const std::size_t cut = std::min<std::size_t>(tableLength, text.size());
      const std::u16string table = text.substr(0, cut);
      const std::u16string column = text.substr(cut);
      AvailableColumn* match = FindAvailable(query, table, column);
      if (match == nullptr) {
        db.lastErrorText = column;
        Fail(1, ErrOutputColumn);
        return;
      }
      if (match->outputColumn == 0) {
        // A column that was not selected joins the row behind the existing ones, which leaves the
        // column numbers found in the first pass valid. Storing the new number lets a second
        // reference reuse it.
        const std::int32_t c = AddHiddenColumn(result, *match);
        if (c == 0) {
          Fail(1, ErrOutputColumn);
          return;
        }
        match->outputColumn = static_cast<std::int16_t>(c);
      }
      cond.valueColumn = match->outputColumn;
      return;
    }
    if (v.type == TypeExpression) {
      Expression(cond, text);
      return;
    }
    cond.value = v;
    if (v.type == TypeText) cond.valueText = text;
  }
};

}  // namespace

std::int32_t PrepareHavingConditions(Recordset& result, ParsedQuery& query, QueryPlan& plan) {
  plan.having.clear();
  if (query.having.empty()) return 0;
  Database& db = *result.database;

  // First pass: every tested column is an output column of the result.
  std::vector<std::int32_t> columns(query.having.size(), 0);
  // Nothing is added to the plan until the items have their columns, so a return from here leaves
  // plan.having empty. Close markers test no column and keep 0.
  for (std::size_t k = 0; k < query.having.size(); ++k) {
    ConditionItem& item = query.having[k];
    if (item.operator_ == OperatorGroupClose) continue;
    AvailableColumn* match = FindAvailable(query, item.table, item.field);
    if (match == nullptr || match->outputColumn == 0) {
      db.lastError = ErrOutputColumn;
      db.lastErrorText = item.field;
      return 1;
    }
    item.table = platform::ToLower(match->tableName);
    columns[k] = match->outputColumn;
  }

  Pass pass{result, query, plan, db};
  for (std::size_t k = 0; k < query.having.size(); ++k) {
    const ConditionItem& item = query.having[k];
    QueryCondition cond;
    cond.operator_ = item.operator_;
    cond.connector = item.connector;
    cond.depth = item.depth;
    if (item.operator_ == OperatorGroupClose) {
      plan.having.push_back(std::move(cond));
      continue;
    }
    cond.column = columns[k];
    cond.valueType = result.columnTypes[static_cast<std::size_t>(cond.column)];
    if (cond.valueType == TypeBlob || cond.valueType == TypeLargeObject) {
      pass.Fail(5, ErrBlobCondition);
      continue;
    }
    const std::size_t at = plan.having.size();
    plan.having.push_back(std::move(cond));
    QueryCondition& added = plan.having[at];
    const std::u16string text = item.value;
    if (item.operator_ == OperatorIn) {
      if (!text.empty() && text.front() == u'(')
        pass.InSubquery(added, text);
      else if (!text.empty() && text.front() == u'[')
        pass.InList(added, text);
      else
        pass.outcome = 2;
      continue;
    }
    if (item.operator_ == OperatorBetween) {
      pass.Between(item, at, text);
      continue;
    }
    pass.Literal(added, item);
  }

  // Literals in the tested column's type, once, so that every group row
  // compares without converting.
  for (QueryCondition& cond : plan.having) {
    // IN lists were converted while they were filled, and compared columns and per-row formulas
    // have no value yet. An integer constant formula, held as a 64-bit integer so far, is
    // converted here for a column of another type.
    if (cond.column == 0 || cond.operator_ == OperatorGroupClose || cond.operator_ == OperatorIn) continue;
    if (cond.valueColumn != 0 || cond.value.type == TypeExpression) continue;
    const FieldType type = result.columnTypes[static_cast<std::size_t>(cond.column)];
    if (cond.value.type == type) continue;
    cond.valueText = ConvertValue(cond.value, type, cond.valueText);
  }
  return pass.outcome;
}
