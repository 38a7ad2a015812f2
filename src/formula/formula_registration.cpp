/*
 * Hands the engine function pointers for evaluating expression text and reading computed columns,
 * so that its upward calls reach the formula code.
 */
#include "formula/formula_registration.h"

#include "engine/upward_calls.h"
#include "formula/computed_column.h"
#include "formula/formula_evaluator.h"

void RegisterFormulaLanguage() {
  FormulaCalls calls;
  calls.evaluateExpressionText = &EvaluateExpressionText;
  calls.evaluateComputedColumn = &ReadComputedColumn;
  RegisterFormulaCalls(calls);
}
