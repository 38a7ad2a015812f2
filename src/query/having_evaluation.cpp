// Testing a finished group row against the compiled HAVING list: every
// value, the tested one and a compared column alike, comes from the group
// row itself.

#include <cstring>

#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/le_bytes.h"
#include "formula/formula_evaluator.h"
#include "formula/formula_program.h"
#include "formula/number_modes.h"
#include "query/grouping.h"
#include "values/convert_value.h"
#include "values/like_pattern.h"

#include "query/slot_numbers.h"

namespace {

constexpr std::int8_t OperatorEqual = 4;
constexpr std::int8_t OperatorNotEqual = 5;
constexpr std::int8_t OperatorGreaterEqual = 6;
constexpr std::int8_t OperatorLessEqual = 7;
constexpr std::int8_t OperatorLess = 8;
constexpr std::int8_t OperatorGreater = 9;
constexpr std::int8_t OperatorIn = 10;
constexpr std::int8_t OperatorLike = 11;
constexpr std::int8_t OperatorClose = 3;

int Order3(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

// -1, 0, 1 by the comparison class of `type`; 2 when the class does not
// compare (a NaN, a BLOB).
int CompareAs(FieldType type, const FieldValue& a, const std::u16string& ta, const FieldValue& b,
              const std::u16string& tb) {
  if (type == TypeBlob || type == TypeLargeObject) return 2;
  // Text compares by code unit, so case counts and B sorts before a. The IN lists are sorted the
  // same way.
  if (type == TypeText) {
    const int c = ta.compare(tb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (type == TypeFloat || type == TypeDouble) {
    const double x = DoubleOf(a.value.data(), type);
    const double y = DoubleOf(b.value.data(), type);
    if (x < y) return -1;
    if (y < x) return 1;
    return x == y ? 0 : 2;
  }
  return Order3(SignedOf(a.value.data(), type), SignedOf(b.value.data(), type));
}

// The entry of a sorted IN list, found by bisection down to five entries.
template <typename T, typename Less, typename Equal>
bool SearchList(const std::vector<T>& list, const Less& below, const Equal& equal) {
  // On an empty list size() - 1 would wrap.
  if (list.empty()) return false;
  std::size_t lo = 0;
  std::size_t hi = list.size() - 1;
  // The list must be ascending in the order that below tests. Searching 8 in the values 1 to 10:
  // lo 0 and hi 9 give mid 4, value 5, so lo becomes 4; then mid 6, value 7, so lo becomes 6; the
  // range is now short enough and the scan finds 8 at index 7. While the distance is above 4, mid
  // lies strictly between lo and hi, so each step shrinks the range.
  while (hi - lo > 4) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (equal(list[mid])) return true;
    if (below(list[mid]))
      lo = mid;
    else
      hi = mid;
  }
  for (std::size_t i = lo; i <= hi; ++i) {
    if (equal(list[i])) return true;
  }
  return false;
}

bool TestIn(const Database& db, const QueryCondition& cond, FieldType type, const FieldValue& v,
            const std::u16string& text) {
  if (cond.textList.empty() && cond.numberList.empty()) return false;
  // The range checks come first because they guard the index into typeSizes. The entries were cut
  // to the width of valueType, so the byte comparison below needs a tested type of the same width.
  if (type > 22 || cond.valueType > 22 || db.typeSizes[type] != db.typeSizes[cond.valueType]) return false;
  if (type == TypeText) {
    return SearchList(
        cond.textList, [&text](const std::u16string& e) { return e < text; },
        [&text](const std::u16string& e) { return e == text; });
  }
  const auto equal = [&v](const NumberEntry& e) { return e.value == v.value; };
  if (type == TypeFloat || type == TypeDouble) {
    const double x = DoubleOf(v.value.data(), type);
    return SearchList(
        cond.numberList, [x, type](const NumberEntry& e) { return DoubleOf(e.value.data(), type) < x; }, equal);
  }
  const std::int64_t x = SignedOf(v.value.data(), type);
  return SearchList(
      cond.numberList, [x, type](const NumberEntry& e) { return SignedOf(e.value.data(), type) < x; }, equal);
}

// The value of a per-row formula at the group row, in the tested column's
// type.
std::u16string FormulaValueAt(Recordset& rs, QueryCondition& cond, FieldType type, FieldValue& out) {
  out = FieldValue{};
  FormulaProgram* program = cond.formula.get();
  // Without a runnable program the compared value is null, which fails against a tested value that
  // is present.
  if (program == nullptr || program->lastToken < 0) {
    out.type = type;
    out.state = StatusNull;
    return {};
  }
  program->bindRecordset = &rs;
  FormulaValue r;
  const bool scaled = IsFixedType(type);
  EvaluateFormula(*program, r, scaled ? 0 : -1, 0, scaled ? FixedDecimals(type) : 0);
  std::u16string text;
  out.state = r.error == 0 ? StatusPresent : StatusNull;
  if (r.type == FormulaTextValue) {
    out.type = TypeText;
    text = r.text;
  } else if (scaled && program->fixedMode == FixedMode) {
    // Already in the column's type and decimals, so it leaves before the conversion below.
    out.type = type;
    SetPayloadInt64(out, r.value);
    return text;
  } else if (program->fixedMode == FixedMode) {
    out.type = TypeInt64;
    SetPayloadInt64(out, r.value);
  } else {
    out.type = TypeDouble;
    SetPayloadDouble(out, ValueDouble(r));
  }
  if (out.state != StatusPresent) {
    out.value.fill(0);
    out.type = type;
    return {};
  }
  return ConvertValue(out, type, text);
}

bool TestCondition(Recordset& rs, QueryCondition& cond) {
  if (cond.operator_ == OperatorClose || cond.column == 0) return true;
  const FieldType type = rs.columnTypes[static_cast<std::size_t>(cond.column)];
  FieldValue tested;
  std::u16string testedText = GetFieldValue(rs, cond.column, tested);
  // A zeroed payload makes two null numbers compare as equal further down.
  if (tested.state != StatusPresent) tested.value.fill(0);

  FieldValue compared;
  std::u16string comparedText;
  if (cond.valueColumn != 0) {
    comparedText = GetFieldValue(rs, cond.valueColumn, compared);
    if (compared.state != StatusPresent) compared.value.fill(0);
  } else if (cond.value.type == TypeExpression) {
    comparedText = FormulaValueAt(rs, cond, type, compared);
  } else {
    compared = cond.value;
    comparedText = cond.value.state == StatusPresent ? cond.valueText : std::u16string();
  }

  switch (cond.operator_) {
    case OperatorEqual:
    case OperatorNotEqual:
    case OperatorGreaterEqual:
    case OperatorLessEqual:
    case OperatorLess:
    case OperatorGreater: {
      // Null against a present value fails under each of these operators, not-equal included.
      if (tested.state != compared.state) return false;
      const int c = CompareAs(type, tested, testedText, compared, comparedText);
      // Values that do not compare fail even for not-equal, so a NaN passes none of these tests.
      if (c == 2) return false;
      switch (cond.operator_) {
        case OperatorEqual: return c == 0;
        case OperatorNotEqual: return c != 0;
        case OperatorGreaterEqual: return c >= 0;
        case OperatorLessEqual: return c <= 0;
        case OperatorLess: return c < 0;
        default: return c > 0;
      }
    }
    case OperatorLike: return type == TypeText && MatchLike(testedText, comparedText) != 0;
    case OperatorIn: return TestIn(*rs.database, cond, type, tested, testedText);
    default: return false;
  }
}

// The conditions from `at` on at `depth`, with the groups deeper inside;
// leaves `at` on the first condition it did not use.
bool Evaluate(Recordset& rs, std::vector<QueryCondition>& list, std::size_t& at, std::int16_t depth) {
  // Conditions are taken strictly from left to right. A group sits one level deeper and is
  // followed by a close marker at the enclosing level. In (a OR b) AND c, a and b have depth 1,
  // the marker and c depth 0; if a is true, b is skipped, the marker supplies the AND and c is
  // tested next.
  bool running = true;
  while (at < list.size()) {
    QueryCondition& cond = list[at];
    if (cond.depth < depth) return running;
    bool value = false;
    if (cond.depth > depth) {
      value = Evaluate(rs, list, at, static_cast<std::int16_t>(depth + 1));
      // The group ends at its close marker, whose connector applies to it.
      if (at >= list.size()) return value;
      if (list[at].depth < depth) return value;
    } else {
      value = TestCondition(rs, cond);
    }
    const QueryCondition& deciding = list[at];
    // A negative connector inverts the value of the condition or group it belongs to, before the
    // stop test. 2 and -2 mean OR, the rest count as AND.
    if (deciding.connector < 0) value = !value;
    ++at;
    const bool orConnector = deciding.connector == 2 || deciding.connector == -2;
    running = value;
    // True before OR and false before AND settle this level at once.
    const bool stop = orConnector ? value : !value;
    if (!stop) continue;
    // Decided early: the rest of this group goes unread, up to its close.
    if (depth != 0) {
      while (at < list.size() && list[at].depth >= depth) ++at;
    }
    return running;
  }
  return running;
}

}  // namespace

std::int32_t EvaluateHaving(Recordset& result, QueryPlan& plan) {
  // An empty list lets the row pass. Otherwise -1 means that the conditions hold and 0 that they
  // do not. The plan is not const because testing binds per-row formulas to the result.
  if (plan.having.empty()) return -1;
  std::size_t at = 0;
  return Evaluate(result, plan.having, at, 0) ? -1 : 0;
}
