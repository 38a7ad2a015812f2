#pragma once
// The leading WHERE conditions that compare a stored column with a literal,
// tested on the stored record's bytes before the row is decoded or built:
// the evaluator asks the filter for each condition it covers in place of
// reading the column's value.
//
// What must stay true:
// - The filter covers only a leading run of AND-connected top-level
//   conditions (conditions 0 .. n-1 of the list), which the evaluator tests
//   first, in order, stopping at the first that is false.
// - Each condition gives exactly the evaluator's value: the comparison by
//   the column's type with equal states, NULL = NULL true; LIKE on the
//   column's text (a NULL as the empty text), the pattern compiled once.
// - A prefix pattern is tested on the text's stored UTF-8 bytes while they
//   are ASCII; any other byte, a compressed text or one that cannot be
//   read is decoded and matched whole, as the evaluator does.

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/record/recordset.h"
#include "query/planning/query_plan.h"
#include "values/like_pattern.h"

struct SourceTest;
// A comparison of a present number in a stored record (its slot inside the
// record) with the literal, the type's read and the operator chosen once
// for the query.
using SlotComparison = bool (*)(std::span<const std::uint8_t> record, const SourceTest& t);

struct SourceTest {
  Recordset* source = nullptr;
  std::int32_t sourceColumn = 0;
  std::int32_t offset = 0;
  FieldType type = 0;
  ConditionOp op = ConditionOp::None;
  bool floating = false;
  std::int8_t literalState = 0;
  std::int64_t literalNumber = 0;
  double literalReal = 0;
  std::int32_t width = 0;             // of the slot
  SlotComparison compare = nullptr;  // none: by the type and operator at each row
  // LIKE
  bool like = false;
  LikePattern pattern;
  std::u16string prefix;  // of a pattern «prefix*» whose prefix is ASCII
  bool emptyMatches = false;
  std::unordered_map<std::int32_t, bool> nodeMatches;  // by shared-text reference
  FileStamp nodeStamp;  // of kind SharedText: `nodeMatches` holds while it does
};

struct SourceFilter {
  std::vector<SourceTest> tests;  // one for each of the leading conditions
  // Takes the leading conditions it can test; false when there is none.
  bool Prepare(Recordset& result, const QueryPlan& plan);
  bool Covers(std::size_t condition) const { return condition < tests.size(); }
  // The value of a covered condition at the sources' current records.
  bool Test(std::size_t condition);
  // Each condition the filter covers holds, tested in order: the whole
  // list when it covers the whole list, which is then AND-connected.
  bool TestAll() {
    for (std::size_t k = 0; k < tests.size(); ++k)
      if (!Test(k)) return false;
    return true;
  }
};
