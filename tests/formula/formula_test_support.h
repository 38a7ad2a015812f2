#pragma once
// Compiling and evaluating formula texts in the tests, and the text by which
// a case shows its outcome: the decimal text of a number in its mode, the
// text of a text result, or "error N" / "compile N".

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "formula/formula_compiler.h"
#include "formula/formula_evaluator.h"
#include "formula/number_modes.h"
#include "values/format_value.h"
#include "values/number_text.h"
#include "values/utf8.h"

namespace formula_test {

inline constexpr int Fixed = 0;   // CompileFormula's number mode 0
inline constexpr int Double = 1;

inline std::unique_ptr<FormulaProgram> Compiled(std::u16string_view text, int mode,
                                                std::vector<AvailableColumn>* columns = nullptr,
                                                Recordset* bind = nullptr) {
  auto p = std::make_unique<FormulaProgram>();
  CompileFormula(text, *p, columns, bind, mode);
  return p;
}

// The exact value of the whole program, unscaled.
inline FormulaValue Exact(const FormulaProgram& p) {
  FormulaValue v;
  EvaluateTokenRange(p, 0, p.lastToken, v);
  return v;
}

inline std::u16string ShownValue(const FormulaProgram& p, const FormulaValue& v) {
  if (v.error != 0) return u"error " + FormatIntegerText(v.error);
  if (v.type == FormulaTextValue) return u"'" + v.text + u"'";
  if (p.fixedMode != 0) return FixedDecimalText(v.value, v.numerator, v.denominator);
  return FormatDoubleText(ValueDouble(v));
}

// What a formula text gives: its value shown, or "compile N".
inline std::u16string Shown(std::u16string_view text, int mode) {
  auto p = Compiled(text, mode);
  if (p->errorCode != 0) return u"compile " + FormatIntegerText(p->errorCode);
  return ShownValue(*p, Exact(*p));
}

inline std::string U8(std::u16string_view s) { return ToUtf8(s); }

}  // namespace formula_test
