#include "formula/formula_functions.h"

namespace {

using FunctionHandler = void (*)(const FormulaProgram& program, std::int32_t callStart, std::int32_t callEnd,
                                 FormulaValue& result);

struct FunctionEntry {
  std::int8_t code;
  FunctionHandler handler;  // null: not implemented yet
};

// One entry per function code; the handlers are filled in as the function
// library is built.
constexpr std::array<FunctionEntry, 42> FunctionHandlers = {{
    {2, nullptr},  {3, nullptr},  {4, nullptr},  {5, nullptr},  {6, nullptr},  {7, nullptr},
    {8, nullptr},  {9, nullptr},  {10, nullptr}, {11, nullptr}, {12, nullptr}, {13, nullptr},
    {14, nullptr}, {15, nullptr}, {16, nullptr}, {17, nullptr}, {18, nullptr}, {19, nullptr},
    {20, nullptr}, {21, nullptr}, {50, nullptr}, {51, nullptr}, {52, nullptr}, {53, nullptr},
    {54, nullptr}, {55, nullptr}, {56, nullptr}, {57, nullptr}, {58, nullptr}, {59, nullptr},
    {60, nullptr}, {61, nullptr}, {62, nullptr}, {63, nullptr}, {64, nullptr}, {65, nullptr},
    {66, nullptr}, {67, nullptr}, {68, nullptr}, {69, nullptr}, {70, nullptr}, {71, nullptr},
}};

}  // namespace

std::int8_t FindFormulaFunction(std::u16string_view name) {
  for (const FormulaName& entry : FormulaFunctionNames) {
    if (entry.code == TokUnknown) break;
    if (entry.name == name) return entry.code;
  }
  return TokUnknown;
}

void EvaluateFormulaFunction(const FormulaProgram& program, std::int32_t callStart, std::int32_t callEnd,
                             FormulaValue& result) {
  const std::int8_t code = program.tokens[static_cast<std::size_t>(callStart)].code;
  for (const FunctionEntry& entry : FunctionHandlers) {
    if (entry.code != code) continue;
    if (entry.handler != nullptr) {
      entry.handler(program, callStart, callEnd, result);
      return;
    }
    break;
  }
  result.error = FormulaBadValue;
}
