/*
 * Evaluates the compiled formula behind a computed column and puts the result into a field value.
 * The column's 1-based formula number selects the program, which reads the result's own row or the
 * rows of its sources as the caller asks. The value starts out zeroed and null and turns present
 * only after an evaluation without error.
 */
#include "formula/computed_column.h"

#include "formula/formula_evaluator.h"
#include "formula/number_modes.h"

namespace {

// Nesting of computed columns that read computed columns on this thread.
constexpr int MaxComputedNesting = 32;
thread_local int computedNesting = 0;

FormulaProgram* ColumnProgram(const Recordset& rs, std::int32_t column) {
  const auto at = static_cast<std::size_t>(column);
  if (column < 1 || at >= rs.columns.size()) return nullptr;
  const std::int32_t k = rs.columns[at].formula;
  if (k < 1 || static_cast<std::size_t>(k) > rs.programs.formulas.size()) return nullptr;
  return rs.programs.formulas[static_cast<std::size_t>(k - 1)].get();
}

}  // namespace

std::u16string EvaluateComputedColumn(Recordset& rs, std::int32_t column, FieldValue& value, ComputedRead read) {
  value.value.fill(0);
  value.state = StatusNull;
  const auto at = static_cast<std::size_t>(column);
  if (column >= 1 && at < rs.columns.size()) value.type = rs.columns[at].type;
  FormulaProgram* program = ColumnProgram(rs, column);
  // Tested before the count goes up, so a refused read leaves the nesting as it was and returns
  // the null prepared above.
  if (program == nullptr || program->lastToken < 0 || computedNesting >= MaxComputedNesting) return {};
  ++computedNesting;
  FormulaValue result;
  EvaluateFormula(*program, result, 1, read == FromSourceRows ? 1 : 0, 0);
  --computedNesting;
  if (result.error != 0) return result.text;
  // Must come before the payload is copied, because the conversion changes the result in place.
  if (value.type == TypeText && result.type != FormulaTextValue)
    ConvertFormulaValue(result, ToText, program->fixedMode == FixedMode ? 1 : 0);
  value.state = StatusPresent;
  SetPayloadInt64(value, result.value);
  return result.text;
}

std::u16string ReadComputedColumn(Recordset& rs, std::int32_t column, FieldValue& value) {
  return EvaluateComputedColumn(rs, column, value, FromResultRow);
}
