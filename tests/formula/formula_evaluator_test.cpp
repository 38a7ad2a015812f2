// Evaluating compiled formulas: precedence, the two number modes, texts and
// comparisons, errors, the scaling of a FixedMode result, and the exact
// arithmetic at the edges of 64 bits.

#include <gtest/gtest.h>

#include "formula/formula_functions.h"
#include "formula_test_support.h"

namespace {

using namespace formula_test;

// Runs formula texts from compilation to result and compares what comes out. Most tests list Case
// rows, which ExpectCases passes through Shown in the row's number mode; the expected string puts
// texts in quotes and writes failures as "error N", so a text, a number and an error cannot be
// mistaken for each other. Where that string would hide something, a test compiles with Compiled
// and reads the record from Exact, or calls EvaluateFormula to see rounding and scaling. The
// default value test enters through EvaluateExpressionText instead, which leaves its result in a
// FieldValue.
struct Case {
  std::u16string text;
  int mode;
  std::u16string shown;
  const char* why;
};

// A row that differs does not stop the ones after it, so one run shows every wrong row. The
// message names the mode because the same text may stand in a table twice with different results.
void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(U8(Shown(c.text, c.mode)), U8(c.shown))
        << U8(c.text) << (c.mode == Fixed ? " fixed: " : " double: ") << c.why;
}

// Operands are chosen so that a wrong grouping mostly changes the result: 2^3^2 is 8^2 = 64, while
// grouping to the right would give 2^9 = 512. "=" binds tighter than "&", but "<>" binds weaker:
// 1<>1&1<>1 first takes 1&1 = 1, then 1<>1 = 0, then 0<>1 = 1, whereas two comparisons joined by
// "&" would give 0.
TEST(FormulaEvaluator, precedence_groups_like_the_operator_codes) {
  ExpectCases({
      {u"2+3*4", Fixed, u"14", "* before +"},
      {u"8-3-2", Fixed, u"3", "to the left"},
      {u"2^3^2", Fixed, u"64", "^ groups to the left too"},
      {u"(1+2)*(3+4)", Fixed, u"21", "brackets"},
      {u"((5))", Fixed, u"5", "nested brackets"},
      {u"10-4+3", Fixed, u"9", "(a-b)+c"},
      {u"10+4-3", Fixed, u"11", "a+(b-c)"},
      {u"12/4*3", Fixed, u"9", "(a/b)*c"},
      {u"12*4/3", Fixed, u"16", "a*(b/c)"},
      {u"1=1&2=2", Fixed, u"1", "(a=1)&(b=2)"},
      {u"1<>1&1<>1", Fixed, u"1", "((a<>(b&c))<>d), not (a<>b)&(c<>d)"},
      {u"0=1|2=2&3=3", Fixed, u"1", "(a=1)|((b=2)&(c=3))"},
      {u"2+3*4", Double, u"14", "the same in DoubleMode"},
      {u"2^3^2", Double, u"64", ""},
  });
}

TEST(FormulaEvaluator, fixed_mode_is_exact) {
  ExpectCases({
      {u"1/3+1/3+1/3", Fixed, u"1", "thirds add up to one"},
      {u"0.1+0.2=0.3", Fixed, u"1", "no binary rounding"},
      {u"7/2", Fixed, u"3.5", ""},
      {u"1-2.5", Fixed, u"-1.5", ""},
      {u"-0.5*2", Fixed, u"-1", ""},
      {u"2^10", Fixed, u"1024", ""},
      {u"3^20", Fixed, u"3486784401", ""},
      {u"0^0", Fixed, u"1", ""},
      {u"0.5^2", Fixed, u"0.25", "a fraction to a power"},
      {u"1/3*3=1", Double, u"1", "the doubles happen to meet"},
      {u"0.1+0.2=0.3", Double, u"0", "they do not here"},
  });
  // The shown text is rounded, so it could read 1 for a value that is only close to it; the record
  // itself must have no fraction left.
  auto thirds = Compiled(u"1/3+1/3+1/3", Fixed);
  const FormulaValue one = Exact(*thirds);
  EXPECT_EQ(one.value, 1);
  EXPECT_EQ(one.numerator, 0) << "exactly one";
  // A fixed value is a whole part plus a fraction: 7/2 is held as 3 and 1/2, not as 7 over 2.
  auto half = Compiled(u"7/2", Fixed);
  const FormulaValue v = Exact(*half);
  EXPECT_EQ(v.value, 3);
  EXPECT_EQ(v.numerator, 1);
  EXPECT_EQ(v.denominator, 2);
  // The same program is evaluated three times and must give the same record each time.
  auto third = Compiled(u"1/3", Fixed);
  EXPECT_EQ(Exact(*third).value, 0);
  EXPECT_EQ(Exact(*third).numerator, 1);
  EXPECT_EQ(Exact(*third).denominator, 3);
}

// Arithmetic that a text cannot take part in answers 2, while comparing a text with a number, or
// using texts as truth values, answers -2. "*" is the exception: it repeats the text, whichever
// side the count is on, and a count of 0 or less gives an empty text.
TEST(FormulaEvaluator, texts_and_comparisons) {
  ExpectCases({
      {u"'ab'+'cd'", Fixed, u"'abcd'", ""},
      {u"'ab'+1", Fixed, u"error 2", "text and number"},
      {u"'ab'-'c'", Fixed, u"error 2", ""},
      {u"'ab'*3", Fixed, u"'ababab'", ""},
      {u"3*'ab'", Fixed, u"'ababab'", ""},
      {u"'ab'*3", Double, u"'ababab'", ""},
      {u"'ab'*0", Fixed, u"''", ""},
      {u"'ab'*-1", Fixed, u"''", ""},
      {u"'2'*'ab'", Fixed, u"'abab'", "two texts: the right one repeated"},
      {u"2^'ab'", Fixed, u"error 2", ""},
      {u"'ab'/2", Fixed, u"error 2", ""},
      {u"'abc'<'abd'", Fixed, u"1", ""},
      {u"'B'<'a'", Fixed, u"1", "by code unit"},
      {u"'a'='A'", Fixed, u"0", "with regard to case"},
      {u"'ab'>'a'", Fixed, u"1", "a proper prefix is smaller"},
      {u"'a'=1", Fixed, u"error -2", "a text against a number"},
      {u"'a'&'b'", Fixed, u"error -2", "texts have no truth value"},
      {u"2>1", Double, u"1", ""},
      {u"2<1", Double, u"0", ""},
  });
}

// In (1/0)+('a'+1) the two sides fail with different errors, -1 and 2, so the result tells which
// one was kept. A missing operand reads as 0, which is why "5/" becomes a division by zero while
// "5-" stays 5.
TEST(FormulaEvaluator, errors_and_empty_sides) {
  ExpectCases({
      {u"1/0", Fixed, u"error -1", ""},
      {u"1/0", Double, u"error -1", ""},
      {u"1/(1-1)", Fixed, u"error -1", ""},
      {u"(1/0)+('a'+1)", Fixed, u"error -1", "the left error wins"},
      {u"5-", Fixed, u"5", "an empty side is 0"},
      {u"5*", Fixed, u"0", ""},
      {u"=5", Fixed, u"0", "0=5"},
      {u"5/", Fixed, u"error -1", ""},
      {u"", Fixed, u"0", "nothing written"},
  });
}

// Before: "-1 *" bound more weakly than "/" and "^".
TEST(FormulaEvaluator, a_unary_minus_binds_to_its_operand_behind_divide_and_power) {
  // 8/-(2)*2 is (8/-2)*2 = -8: the minus takes only the bracket, and the multiplication follows
  // afterwards. In the nested row 3/-(4) is -0.75, its negation 0.75, and 2/0.75 gives
  // 2.6666666667.
  ExpectCases({
      {u"2/-(1+1)", Fixed, u"-1", "was -2*(1+1) = -4"},
      {u"2/-(1+1)", Double, u"-1", ""},
      {u"2^-(1)", Fixed, u"0.5", "was (2^-1)*1"},
      {u"2^-(1)", Double, u"0.5", ""},
      {u"8/-(2)*2", Fixed, u"-8", "was ((8/-1)*2)*2 = -32"},
      {u"2/-(4)-1", Fixed, u"-1.5", "the bracket closes behind its operand"},
      {u"-(2)^2", Fixed, u"-4", "elsewhere -x^2 stays -(x^2)"},
      {u"3*-(2)^2", Fixed, u"-12", ""},
      {u"2/-(3/-(4))", Double, u"2.6666666667", "nested"},
      {u"2/-'a'", Fixed, u"error 2", "a text stays a text"},
  });
}

// Before: integer powers went through a double rounded to an integer.
TEST(FormulaEvaluator, a_fixed_power_with_a_negative_exponent_is_an_exact_fraction) {
  // A negative exponent puts the power into the denominator, so 10^-3 is exactly 1/1000. The
  // limits are those of a signed 64-bit integer, which reaches one further below zero than above:
  // (-2)^63 fits and 2^63 does not.
  ExpectCases({
      {u"2^-1", Fixed, u"0.5", "was 0"},
      {u"2^-2", Fixed, u"0.25", ""},
      {u"(-2)^-1", Fixed, u"-0.5", ""},
      {u"10^-3", Fixed, u"0.001", ""},
      {u"1^-5", Fixed, u"1", ""},
      {u"(-1)^-3", Fixed, u"-1", ""},
      {u"0^-1", Fixed, u"error -1", "division by zero"},
      {u"0^-0.5", Fixed, u"error -1", ""},
      {u"2^-64", Fixed, u"error 1", "the denominator does not fit"},
      {u"2^63", Fixed, u"error 1", "beyond 64 bits"},
      {u"(-2)^63", Fixed, u"-9223372036854775808", "just fits"},
      {u"10^19", Fixed, u"error 1", ""},
      {u"10.5^19", Fixed, u"error 1", "a fractional power beyond 64 bits"},
      {u"2^-1", Double, u"0.5", ""},
  });
  auto half = Compiled(u"2^-1", Fixed);
  FormulaValue v;
  EvaluateFormula(*half, v, 1, 0, 0);
  EXPECT_EQ(v.value, 1) << "0.5 rounds to 1";
}

// Before: 64-bit intermediates wrapped, and INT64_MIN / -1 trapped.
TEST(FormulaEvaluator, a_fixed_result_beyond_64_bits_is_error_1) {
  // The smallest 64-bit integer is written as -9223372036854775807-1, and dividing it by -1 would
  // need 2^63, one more than the largest. 3037000500 is the smallest integer whose square passes
  // that limit. In 9223372036854775807.5+0.5 the whole parts alone would fit; it is the carry from
  // the two halves that does not.
  ExpectCases({
      {u"(-9223372036854775807-1)/-1", Fixed, u"error 1", "no SIGFPE"},
      {u"(-9223372036854775807-1)/-1", Double, u"9223372036854775808", "a double has room"},
      {u"(-9223372036854775807-1)*-1", Fixed, u"error 1", ""},
      {u"9223372036854775807+1", Fixed, u"error 1", ""},
      {u"-9223372036854775807-2", Fixed, u"error 1", ""},
      {u"3037000500*3037000500", Fixed, u"error 1", ""},
      {u"9223372036854775807.5+0.5", Fixed, u"error 1", ""},
      {u"9223372036854775807*0.5", Fixed, u"4611686018427387903.5", "a fraction of the largest integer"},
      {u"4611686018427387904.5*2", Fixed, u"error 1", ""},
      {u"(-9223372036854775807-1)/-2", Fixed, u"4611686018427387904", ""},
      {u"(-9223372036854775807-1)/3", Fixed, u"-3074457345618258602.6666666667", ""},
      {u"1/3*(1/3)", Fixed, u"0.1111111111", ""},
      {u"1/3037000500/3037000500/3", Fixed, u"error 1", "a denominator beyond 64 bits"},
  });
}

TEST(FormulaEvaluator, text_repetition_is_capped) {
  EXPECT_EQ(Shown(u"'ab'*1000000", Fixed), u"error 1") << "two million code units";
  EXPECT_EQ(Shown(u"'ab'*2147483647", Double), u"error 1");
  // The limit itself is still allowed: 1048576 units pass, and joining a single further unit
  // fails.
  auto fits = Compiled(u"'a'*1048576", Fixed);
  EXPECT_EQ(Exact(*fits).text.size(), MaxFormulaTextLength);
  EXPECT_EQ(Shown(u"'a'*1048576+'b'", Fixed), u"error 1") << "a joined text is capped too";
}

// The result is multiplied by 10 to the power of decimals and stored as an integer: 2/3 with 2
// decimals is 66.67 and becomes 66. A roundFlag of 0 cuts toward zero, 1 rounds halves away from
// zero, so -2.5 becomes -3. 2.49 must stay 2, which rounding in two steps, first to 2.5, would
// miss.
TEST(FormulaEvaluator, a_fixed_result_is_scaled_to_the_decimals_of_its_column) {
  struct Scale {
    std::u16string text;
    int roundFlag;
    int decimals;
    std::int64_t value;
  } cases[] = {
      {u"2/3", 0, 2, 66},       {u"2.5", 1, 0, 3},   {u"-2.5", 1, 0, -3},    {u"2.4", 1, 0, 2},
      {u"2.49", 1, 0, 2},       {u"2.9", 0, 0, 2},   {u"-2.9", 0, 0, -2},    {u"1/4", 0, 2, 25},
      {u"-1/4", 0, 2, -25},     {u"1/3", 0, 8, 33333333}, {u"7", 0, 3, 7000},
  };
  for (const Scale& c : cases) {
    auto p = Compiled(c.text, Fixed);
    FormulaValue v;
    EvaluateFormula(*p, v, c.roundFlag, 0, c.decimals);
    EXPECT_EQ(v.error, 0) << U8(c.text);
    EXPECT_EQ(v.value, c.value) << U8(c.text) << " round " << c.roundFlag << " decimals " << c.decimals;
  }
  auto big = Compiled(u"9223372036854775807", Fixed);
  FormulaValue v;
  EvaluateFormula(*big, v, 0, 0, 2);
  EXPECT_EQ(v.error, FormulaBadValue) << "scaling beyond 64 bits";
  auto text = Compiled(u"'x'", Fixed);
  EvaluateFormula(*text, v, 1, 0, 2);
  EXPECT_EQ(v.text, u"x") << "a text result is not scaled";
}

TEST(FormulaEvaluator, a_function_call_is_dispatched_by_its_code) {
  ExpectCases({
      {u"sin(1)", Double, u"0.8414709848", ""},
      {u"len('abc')", Double, u"3", ""},
      {u"1+abs(-2)", Double, u"3", "a call as an operand"},
      {u"min(1,2)", Double, u"1", ""},
      {u"abs(5,6)", Fixed, u"error 1", "a comma at depth 0 has no value"},
  });
  // Tokens carry these codes, and the functions test lays down a program with such a number by
  // hand, so renumbering the functions breaks tests as well.
  EXPECT_EQ(FindFormulaFunction(u"weekday"), 71);
  EXPECT_EQ(FindFormulaFunction(u"abs"), 21);
  EXPECT_EQ(FindFormulaFunction(u""), TokUnknown) << "the end entry matches nothing";
}

// A columnType of 0 lets the result choose the type; otherwise the result is converted to the
// column's type. State 1 means a value was stored, state 0 that the text failed to compile or
// evaluate. The returned string is filled only for text results, so 1/4 gives "0.25" for a text
// column and an empty string for a number.
TEST(FormulaEvaluator, expression_texts_of_default_values) {
  struct Expression {
    std::u16string text;
    FieldType columnType;
    int state;
    FieldType type;
    std::u16string returned;
  } cases[] = {
      {u"1/4", 0, 1, TypeDouble, u""},
      {u"'x'", 0, 1, TypeText, u"x"},
      {u"1/0", 0, 0, 0, u""},
      {u"1/4", TypeFixed2, 1, TypeFixed2, u""},
      {u"6*7", TypeInt32, 1, TypeInt32, u""},
      {u"1/4", TypeText, 1, TypeText, u"0.25"},
      {u"'Berlin'", TypeText, 1, TypeText, u"Berlin"},
      // Before: a text that did not compile read as the number 0, so an
      // unquoted word became the text "0".
      {u"Berlin", TypeText, 0, 0, u""},
      {u"Berlin", 0, 0, 0, u""},
      {u"1+", TypeInt32, 1, TypeInt32, u""},
      {u"((1", TypeInt32, 0, 0, u""},
  };
  for (const Expression& c : cases) {
    FieldValue out;
    const std::u16string returned = EvaluateExpressionText(c.text, c.columnType, out);
    EXPECT_EQ(int(out.state), c.state) << U8(c.text);
    // Rows without a value list 0 as a filler, so their type is not compared.
    if (c.state == 1) {
      EXPECT_EQ(out.type, c.type) << U8(c.text);
    }
    EXPECT_EQ(U8(returned), U8(c.returned)) << U8(c.text);
  }
  FieldValue quarter;
  // 0.25 has an exact binary form, so comparing the doubles for equality is sound here.
  EvaluateExpressionText(u"1/4", 0, quarter);
  EXPECT_EQ(PayloadDouble(quarter), 0.25);
  FieldValue scaled;
  // The two decimals of the column are part of the stored integer: 0.25 is kept as 25.
  EvaluateExpressionText(u"1/4", TypeFixed2, scaled);
  EXPECT_EQ(PayloadInt64(scaled), 25);
  FieldValue product;
  EvaluateExpressionText(u"6*7", TypeInt32, product);
  EXPECT_EQ(PayloadInt32(product), 42);
}

}  // namespace
