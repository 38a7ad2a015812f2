#include "formula/formula_registration.h"

#include "engine/upward_calls.h"
#include "formula/formula_evaluator.h"

void RegisterFormulaLanguage() {
  FormulaCalls calls;
  calls.evaluateExpressionText = &EvaluateExpressionText;
  RegisterFormulaCalls(calls);
}
