#pragma once
// The compiled parts of one SELECT (`QueryPlan`) and the two per-query
// arrays that the executor's steps fill and read; all live only during one
// run of the executor.
//
// What must stay true:
// - Column numbers run from 1 to 255; entry 0 of the arrays is not used.
// - Group columns: element 0 is the number of GROUP BY columns, elements
//   1..n their column numbers in GROUP BY order.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "query/parsing/parsed_query.h"
#include "query/planning/condition_ops.h"
#include "values/field_value.h"
#include "values/like_pattern.h"

// The function of each output column (AggregateFunction, parsing/parsed_query.h).
using FunctionCodes = std::array<AggregateFunction, 256>;
using GroupColumns = std::array<std::int16_t, 256>;

struct FormulaProgram;
struct LookupTable;

// An IN value of a column that is not text: the value bytes as a
// FieldValue of the condition's `valueType` holds them, beyond the type's
// width zero.
struct NumberEntry {
  std::array<std::uint8_t, 8> value{};
  std::int8_t present = 1;
};

// One compiled WHERE or HAVING condition.
struct QueryCondition {
  std::int32_t column = 0;       // the tested column of the result, 0: none
  ConditionOp operator_ = ConditionOp::None;
  FieldValue value;              // the compared literal
  std::u16string valueText;      // its text
  std::int32_t valueColumn = 0;  // a compared column instead of a literal
  std::int16_t connector = 1;
  std::int16_t depth = 0;
  // An expression value: constant ones are evaluated once when compiled,
  // a per-row one (value type 22) for every row.
  std::shared_ptr<FormulaProgram> formula;
  // IN values, ascending by `valueType`'s order: texts for a text column,
  // numbers for any other.
  std::vector<NumberEntry> numberList;
  std::vector<std::u16string> textList;
  FieldType valueType = 0;  // the tested column's type
  // The LIKE pattern as last compiled, kept from one row to the next.
  mutable LikeCache like;
};

// An output column number, negative for a descending key.
using SortKey = std::int16_t;

// The planner runs no query of its own: where a LOOKUP or an IN condition
// takes its values from a subquery, it notes the text and where the rows
// go, and the executor runs each in the order they were met, right after
// the planning step that met them and before any row is made.

// A LOOKUP whose key-to-text pairs are a subquery's first two columns.
struct LookupSubquery {
  std::u16string sql;
  std::shared_ptr<LookupTable> table;  // the pairs go here, sorted by key
  std::u16string keyField;             // the detail when it gives no pairs
  std::size_t item = 0;                // its item's place in the select list
};

// The LOOKUP subqueries of a select list, and the place of the last item
// that failed to resolve (-1: none): the list reports the last failure, so
// a LOOKUP behind it that gives no pairs reports instead.
struct SelectSubqueries {
  std::vector<LookupSubquery> lookups;
  std::ptrdiff_t lastFailedItem = -1;
};

// An IN condition whose values are a subquery's first column.
struct InSubquery {
  std::u16string sql;
  std::size_t condition = 0;  // its place in the list of conditions
  // How often the list's preparation had written the error code and its
  // text before this item: a failing subquery's code (and text) stands
  // unless an item behind it wrote one.
  std::int32_t codeWrites = 0;
  std::int32_t textWrites = 0;
};

// The IN subqueries of one list (WHERE or HAVING), with the writes of the
// error code and text its whole preparation made.
struct ConditionSubqueries {
  std::vector<InSubquery> in;
  std::int32_t codeWrites = 0;
  std::int32_t textWrites = 0;
};

struct QueryPlan {
  std::vector<QueryCondition> having;
  std::vector<QueryCondition> where;
  std::vector<SortKey> orderKeys;
  ConditionSubqueries havingSubqueries;
  ConditionSubqueries whereSubqueries;
};
