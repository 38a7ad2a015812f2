// Random formula texts, compiled in both modes and evaluated whole and in
// random token ranges: nothing may crash, trap or read out of bounds (the
// sanitizers judge), and every compiled program stays within its bounds.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/record/recordset.h"
#include "formula_test_support.h"

namespace {

using namespace formula_test;

// Feeds random texts through compiling, evaluating and type inference and checks the limits of
// each compiled program. RandomText supplies either a well-formed expression, which gets past the
// compiler and exercises the evaluator, or a loose string of pieces or characters, which mainly
// strains the parser. Each round binds against a fresh recordset, so columns added by one formula
// cannot affect the next. Results are not compared with expected values.
constexpr std::u16string_view Pieces[] = {
    u"1", u"2", u"0", u"7", u"9223372036854775807", u"9223372036854775808", u"0.5", u".", u"1.2.3",
    u"3037000500", u"99999999999.99999999", u"+", u"-", u"-", u"*", u"/", u"^", u"=", u"<", u">", u"<=",
    u">=", u"<>", u"&", u"|", u",", u"(", u"(", u")", u")", u"'ab'", u"\"x\"", u"'", u"#24.12.2016#",
    u"#", u"#10:30#", u"pi", u"day", u"now", u"sin", u"len", u"x", u"y", u"[a b]", u"t.x", u"[", u"]",
    u" ", u"abs(", u"min(", u"fak(", u"'a'*", u"1000000",
};

constexpr std::u16string_view Characters = u"0123456789.+-*/^()=<>&|,'\"#[] abxyzp";

constexpr std::u16string_view Operands[] = {
    u"1", u"2", u"0", u"-1", u"7", u"0.5", u"-2.5", u"9223372036854775807", u"3037000500", u"x", u"[a b]",
    u"'ab'", u"''", u"pi", u"day", u"#24.12.2016#", u"0.00000001",
};
constexpr std::u16string_view Operators[] = {
    u"+", u"-", u"*", u"/", u"^", u"=", u"<", u">", u"<=", u">=", u"<>", u"&", u"|",
};

// An expression that mostly compiles: operands joined by operators, with
// brackets, negations and calls.
std::u16string RandomExpression(std::mt19937& random, int depth) {
  // Beyond depth 6 only operands are chosen, which ends the recursion; without this limit the two
  // branches of the operator case could keep growing.
  const unsigned pick = depth > 6 ? 0 : random() % 6;
  switch (pick) {
    case 1:
    case 2:
      // C++ does not fix the order in which the operands of + are evaluated, so different
      // compilers may build different texts from the same seed.
      return RandomExpression(random, depth + 1) + std::u16string(Operators[random() % std::size(Operators)]) +
             RandomExpression(random, depth + 1);
    case 3: return u"(" + RandomExpression(random, depth + 1) + u")";
    case 4: return u"-" + RandomExpression(random, depth + 1);
    case 5: return u"abs(" + RandomExpression(random, depth + 1) + u")";
    default: return std::u16string(Operands[random() % std::size(Operands)]);
  }
}

std::u16string RandomText(std::mt19937& random) {
  if (random() % 2 == 0) return RandomExpression(random, 0);
  std::u16string text;
  const int length = static_cast<int>(random() % 60);
  // Single characters produce broken numbers, quotes and brackets that the ready-made pieces
  // seldom form.
  const bool byCharacter = random() % 3 == 0;
  for (int i = 0; i < length; ++i) {
    if (byCharacter)
      text.push_back(Characters[random() % Characters.size()]);
    else
      text += Pieces[random() % std::size(Pieces)];
  }
  return text;
}

TEST(FormulaFuzz, random_texts_compile_and_evaluate_without_undefined_behaviour) {
  std::mt19937 random(20240517);
  int compiled = 0;
  for (int round = 0; round < 6000; ++round) {
    const std::u16string text = RandomText(random);
    Recordset bind;
    ResizeColumns(bind, 1);
    bind.totalColumns = 1;
    bind.visibleColumns = 1;
    std::vector<AvailableColumn> columns = {
        {u"x", u"x", u"t", TypeInt32, 1, 0, 255, 1},
        {u"a b", u"a b", u"t", TypeText, 2, 1, 255, 1},
    };
    const int mode = static_cast<int>(random() % 2);
    auto p = Compiled(text, mode, &columns, &bind);
    ASSERT_LE(p->lastToken, MaxFormulaTokens - 1);
    // The recordset starts with one column, and a formula may name x several times; a second
    // append would make the total 3.
    ASSERT_LE(bind.totalColumns, 2) << "x is appended at most once";
    if (p->errorCode != 0) {
      // A failed compilation must leave no tokens behind, so that evaluating the program anyway
      // would find it empty.
      ASSERT_EQ(p->lastToken, -1);
      continue;
    }
    ++compiled;
    for (int i = 0; i <= p->lastToken; ++i) {
      const FormulaToken& t = p->tokens[i];
      // The argument of an operand is used as a slot index, so a value outside this range would
      // read past the arrays during evaluation.
      if (IsOperandCode(t.code)) {
        ASSERT_GE(t.argument, 0);
        ASSERT_LT(t.argument, MaxFormulaSlots);
      }
    }
    // No database behind the bind recordset: columns read as error 1.
    p->bindRecordset = nullptr;
    FormulaValue v;
    EvaluateFormula(*p, v, static_cast<int>(random() % 2), 0, static_cast<int>(random() % 9));
    FormulaValue type;
    // Type inference walks the same tokens without needing their values, so it gets the whole
    // program here and the random ranges below.
    InferFormulaResultType(*p, 0, p->lastToken, type);
    for (int k = 0; k < 4 && p->lastToken >= 0; ++k) {
      const auto from = static_cast<std::int32_t>(random() % static_cast<unsigned>(p->lastToken + 1));
      const auto to = static_cast<std::int32_t>(random() % static_cast<unsigned>(p->lastToken + 1));
      FormulaValue part;
      EvaluateTokenRange(*p, from, to, part);
      InferFormulaResultType(*p, from, to, part);
    }
    constexpr FieldType types[] = {0, TypeInt32, TypeInt64, TypeDouble, TypeDate, TypeText, TypeFixed2};
    FieldValue out;
    // The text is compiled again here without columns, so one that names x or [a b] takes another
    // path than above. The target type 0 leaves the choice to the result.
    EvaluateExpressionText(text, types[random() % std::size(types)], out);
  }
  // Without a lower limit, a compiler that refused everything would pass this test.
  EXPECT_GT(compiled, 2000) << "enough of the texts compile to reach the evaluator";
}

}  // namespace
