#pragma once
// The operators of a prepared condition and the one way a pair of values
// is tested against them: the evaluator and the test on a record's stored
// bytes must agree on every case. A parsed condition item carries the
// keyword code of its operator; planning turns it into a `ConditionOp`
// here, and nothing past planning sees a keyword code.

#include <cstdint>

#include "values/sql_keywords.h"

enum class ConditionOp : std::int8_t {
  None,        // no operator the planner knows: the condition is false
  Equal,
  NotEqual,
  GreaterEqual,
  LessEqual,
  Less,
  Greater,
  In,
  Like,
  GroupClose,  // the close item of a parenthesised group
};

// The operator of a condition item's keyword code (BETWEEN is split into
// two comparisons by the planner and has none of its own).
constexpr ConditionOp ConditionOpOfCode(std::int32_t code) {
  switch (code) {
    case CodeClose: return ConditionOp::GroupClose;
    case CodeEqual: return ConditionOp::Equal;
    case CodeNotEqual: return ConditionOp::NotEqual;
    case CodeGreaterEqual: return ConditionOp::GreaterEqual;
    case CodeLessEqual: return ConditionOp::LessEqual;
    case CodeLess: return ConditionOp::Less;
    case CodeGreater: return ConditionOp::Greater;
    case CodeIn: return ConditionOp::In;
    case CodeLike: return ConditionOp::Like;
    default: return ConditionOp::None;
  }
}

// An ordering comparison (= <> >= <= < >), which a pair of numbers or texts
// is tested against by Holds.
constexpr bool IsComparison(ConditionOp op) { return op >= ConditionOp::Equal && op <= ConditionOp::Greater; }

template <typename T>
bool Holds(T a, T b, ConditionOp op) {
  switch (op) {
    case ConditionOp::Equal: return a == b;
    case ConditionOp::NotEqual: return a != b;
    case ConditionOp::GreaterEqual: return a >= b;
    case ConditionOp::LessEqual: return a <= b;
    case ConditionOp::Less: return a < b;
    case ConditionOp::Greater: return a > b;
    default: return false;
  }
}
