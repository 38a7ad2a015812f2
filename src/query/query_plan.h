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

#include "values/field_value.h"

// Function codes of output columns (`AggregateCode`).
inline constexpr std::int8_t FunctionPlain = 0;
inline constexpr std::int8_t FunctionGroup = 28;
inline constexpr std::int8_t FunctionSum = 34;
inline constexpr std::int8_t FunctionAvg = 35;
inline constexpr std::int8_t FunctionMin = 36;
inline constexpr std::int8_t FunctionMax = 37;
inline constexpr std::int8_t FunctionFirst = 38;
inline constexpr std::int8_t FunctionLast = 39;
inline constexpr std::int8_t FunctionCount = 40;
// count(*): counts the rows of a group, not the values of the column it
// happens to sit on.
inline constexpr std::int8_t FunctionCountRows = 42;

struct FormulaProgram;

// One value of an IN list of a non-text column: 8 bytes laid out as the
// value of its FieldValue, the bytes beyond the type's width zero.
struct NumberEntry {
  std::array<std::uint8_t, 8> value{};
  std::int8_t present = 1;
};

using FunctionCodes = std::array<std::int8_t, 256>;
using GroupColumns = std::array<std::int16_t, 256>;

// One compiled WHERE or HAVING condition.
struct QueryCondition {
  std::int32_t column = 0;       // the tested column of the result, 0: none
  std::int8_t operator_ = 0;     // a keyword code 4..12, or the close marker 3
  FieldValue value;              // the compared literal
  std::u16string valueText;      // its text
  std::int32_t valueColumn = 0;  // a compared column instead of a literal
  std::int16_t connector = 1;
  std::int16_t depth = 0;
  // An expression: the compiled program (bound to the result for a
  // per-row formula, whose value type is 22).
  std::shared_ptr<FormulaProgram> formula;
  std::vector<NumberEntry> numberList;    // IN values of a non-text column, ascending
  std::vector<std::u16string> textList;   // IN values of a text column, ascending
  FieldType valueType = 0;                // the type IN values and BETWEEN bounds are built in
};

// An output column number, negative for a descending key.
using SortKey = std::int16_t;

struct QueryPlan {
  std::vector<QueryCondition> having;
  std::vector<QueryCondition> where;
  std::vector<SortKey> orderKeys;
};
