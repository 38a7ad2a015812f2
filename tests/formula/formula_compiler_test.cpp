// Compiling formula texts: the token list and its value slots, constants and
// literals, the compile errors, the bounds of tokens and slots, name binding
// with hidden columns, and the prediction of a text result.

#include <gtest/gtest.h>

#include <vector>

#include "engine/record/recordset.h"
#include "formula_test_support.h"
#include "platform/core/clock.h"
#include "values/parse_value.h"

namespace {

using namespace formula_test;

// Formulas are compiled and the resulting program is inspected directly: token codes, slot
// contents and error fields. Tokens stand in a flat list in the order of the text, and operands
// point through their argument into parallel slot arrays for values, numerators, denominators and
// texts. lastToken is the index of the last token and not a count, so a program without tokens has
// -1 and gives an empty list here. The binding tests add a recordset that compiling itself
// changes, which is why the order of the compiles within one test matters.
std::vector<int> Codes(const FormulaProgram& p) {
  std::vector<int> codes;
  for (int i = 0; i <= p.lastToken; ++i) codes.push_back(p.tokens[i].code);
  return codes;
}

std::u16string Repeat(std::u16string_view s, int n) {
  std::u16string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Code 0 is a number, 106 is +, 104 is *, and 119 and 120 are the brackets. The list is not sorted
// by precedence: 3+4*2 keeps + before *, so evaluation has to find the order. A number's argument
// is its slot, a bracket's argument is its depth: ((1)) gives 1, 2 on the way in and 1, 0 on the
// way out.
TEST(FormulaCompiler, tokens_and_slots_in_the_order_of_the_text) {
  auto p = Compiled(u"3+4*2", Fixed);
  ASSERT_EQ(p->errorCode, 0);
  EXPECT_EQ(Codes(*p), (std::vector<int>{0, 106, 0, 104, 0}));
  EXPECT_EQ(p->tokens[0].argument, 0);
  EXPECT_EQ(p->tokens[2].argument, 1);
  EXPECT_EQ(p->tokens[4].argument, 2);
  EXPECT_EQ(p->values[1], 4);

  EXPECT_EQ(Codes(*Compiled(u"2(3)", Fixed)), (std::vector<int>{0, 104, 119, 0, 120})) << "a * is inserted";
  EXPECT_EQ(Codes(*Compiled(u"(1)(2)", Fixed)), (std::vector<int>{119, 0, 120, 104, 119, 0, 120}));

  auto brackets = Compiled(u"((1))", Fixed);
  EXPECT_EQ(brackets->tokens[0].argument, 1) << "depth after entering";
  EXPECT_EQ(brackets->tokens[1].argument, 2);
  EXPECT_EQ(brackets->tokens[3].argument, 1) << "depth after leaving";
  EXPECT_EQ(brackets->tokens[4].argument, 0);
}

TEST(FormulaCompiler, a_unary_minus_folds_into_a_literal) {
  auto p = Compiled(u"-5+2", Fixed);
  EXPECT_EQ(Codes(*p), (std::vector<int>{0, 106, 0}));
  EXPECT_EQ(p->values[0], -5);
  // Only the second minus folds into the literal; the first stays an operator.
  EXPECT_EQ(Shown(u"5--3", Fixed), u"8") << "5 - (-3)";

  auto negative = Compiled(u"-1.25", Fixed);
  EXPECT_EQ(negative->values[0], -1);
  EXPECT_EQ(negative->numerators[0], 25);
  EXPECT_EQ(negative->denominators[0], -100);
  auto half = Compiled(u"-0.5", Fixed);
  EXPECT_EQ(half->values[0], 0);
  EXPECT_EQ(half->denominators[0], -10);
  auto small = Compiled(u"0.123456789", Fixed);
  // The ninth digit is cut off and not rounded, otherwise this would end in 79.
  EXPECT_EQ(small->numerators[0], 12345678) << "eight fraction digits";
  EXPECT_EQ(small->denominators[0], 100000000);
  auto point = Compiled(u".5", Fixed);
  EXPECT_EQ(point->numerators[0], 5);
  EXPECT_EQ(point->denominators[0], 10);
}

TEST(FormulaCompiler, a_literal_with_two_points_reads_like_its_text) {
  // Both modes read 1.2.3 as 1.2: only the digits behind the first point
  // count, as in every other number text.
  EXPECT_EQ(Shown(u"1.2.3", Fixed), u"1.2");
  EXPECT_EQ(Shown(u"1.2.3", Double), u"1.2");
}

// -(1+2) becomes -1 * (1+2). Without the extra brackets 2/-(4) would read as 2 / -1 * 4 = -8
// instead of 2 / (-1 * 4) = -0.5.
TEST(FormulaCompiler, a_unary_minus_before_an_operand_becomes_minus_one_times) {
  EXPECT_EQ(Codes(*Compiled(u"-(1+2)", Fixed)), (std::vector<int>{0, 104, 119, 0, 106, 0, 120}));
  // Behind / and ^ the product is bracketed, so that it binds to its operand.
  EXPECT_EQ(Codes(*Compiled(u"2/-(1)", Fixed)), (std::vector<int>{0, 103, 119, 0, 104, 119, 0, 120, 120}));
  // Code 102 is ^ and -2 is a text operand; the rewriting does not look at the kind of operand.
  EXPECT_EQ(Codes(*Compiled(u"2^-'a'", Fixed)), (std::vector<int>{0, 102, 119, 0, 104, -2, 120}));
  auto nested = Compiled(u"2/-(3/-(4))", Fixed);
  EXPECT_EQ(nested->errorCode, 0);
  // From the inside: 3/-(4) = -0.75, its negative is 0.75, and 2 / 0.75 = 2.6666666667. Both
  // divisions need their own pair of brackets.
  EXPECT_EQ(Shown(u"2/-(3/-(4))", Fixed), u"2.6666666667");
}

// Blanks go before names are told apart, so sin followed by a blank and a bracket is still a
// function call.
TEST(FormulaCompiler, blanks_go_outside_quotes_and_brackets_and_case_is_lowered) {
  EXPECT_EQ(Codes(*Compiled(u"PI * 2", Fixed)), Codes(*Compiled(u"pi*2", Fixed)));
  auto text = Compiled(u"' A b '", Fixed);
  ASSERT_EQ(text->errorCode, 0);
  EXPECT_EQ(text->texts[0], u" A b ") << "a quoted text keeps its case and blanks";
  auto call = Compiled(u"sin (1)", Double);
  ASSERT_EQ(call->errorCode, 0) << U8(call->errorText);
  EXPECT_EQ(Codes(*call), (std::vector<int>{7, 119, 0, 120})) << "sin (x) is a call";
}

TEST(FormulaCompiler, constants_are_folded_and_day_with_a_bracket_is_the_function) {
  EXPECT_EQ(Shown(u"day", Fixed), u"86400");
  EXPECT_EQ(Shown(u"-hour", Fixed), u"-3600");
  EXPECT_EQ(Shown(u"minute", Double), u"60");
  // Fixed mode holds pi with nine decimals, cut off; Double mode shows ten, rounded.
  EXPECT_EQ(Shown(u"pi", Fixed), u"3.141592653");
  EXPECT_EQ(Shown(u"-pi", Fixed), u"-3.141592653");
  EXPECT_EQ(Shown(u"pi", Double), u"3.1415926536");
  // The bracket decides: day alone is the number 86400, day( is the function with code 67.
  EXPECT_EQ(Codes(*Compiled(u"day(1)", Fixed)), (std::vector<int>{67, 119, 0, 120}));

  platform::UseManualLocalTime({2016, 12, 24, 10, 30, 15});
  FieldValue expected;
  ParseValue(u"24.12.2016 10:30:15", expected, TypeDate);
  // The slot is already filled after compiling, so a compiled program keeps the moment at which it
  // was compiled and does not follow the clock.
  EXPECT_EQ(Compiled(u"now", Fixed)->values[0], PayloadInt64(expected));
  ParseValue(u"24.12.2016", expected, TypeDate);
  EXPECT_EQ(Compiled(u"date", Fixed)->values[0], PayloadInt64(expected));
  ParseValue(u"10:30:15", expected, TypeDate);
  EXPECT_EQ(Compiled(u"time", Fixed)->values[0], PayloadInt64(expected));
  platform::UseRealLocalTime();
}

TEST(FormulaCompiler, date_literals_and_an_invalid_date_is_refused) {
  FieldValue day;
  ParseValue(u"24.12.2016", day, TypeDate);
  auto p = Compiled(u"#24.12.2016#", Fixed);
  ASSERT_EQ(p->errorCode, 0);
  EXPECT_EQ(p->values[0], PayloadInt64(day));
  EXPECT_EQ(Compiled(u"#10:30#", Fixed)->errorCode, 0);
  // The blank is dropped, leaving a date text that no layout reads: an error,
  // not the date 0.
  for (const char16_t* text : {u"#24.12.2016 10:00#", u"#32.12.2016#", u"#1.1.2016#"}) {
    auto bad = Compiled(text, Fixed);
    EXPECT_EQ(bad->errorCode, FormulaErrorInvalidDate) << U8(text);
    // A refused formula keeps no tokens, so there is nothing left to evaluate by mistake.
    EXPECT_EQ(bad->lastToken, -1) << U8(text);
    EXPECT_NE(bad->errorText.find(u"Datum"), std::u16string::npos);
  }
}

// )1( has as many opening as closing brackets and so passes the count, then fails on what stands
// before the closing one. A constant before a bracket, as in pi(2), is looked up as a function.
// Names in messages are lowered and keep their own brackets inside those of the message, and with
// two unknown names the last is reported.
TEST(FormulaCompiler, the_check_refuses_what_cannot_be_evaluated) {
  struct Case {
    std::u16string text;
    std::int32_t code;
    std::u16string message;
  } cases[] = {
      {u"--5", 99, u"Unbekannte Funktion oder Rechenart"},
      {u"((1)", 50, u"Falsche Anzahl von Klammern"},
      {u"(1))", 50, u"Falsche Anzahl von Klammern"},
      {u")1(", 5, u"Keine zahl oder Klammer vor schliessender Klammer"},
      {u"(1)2", 2, u"kein Rechenzeichen vor zahl"},
      {u"1 sin(2)", 2, u"kein Rechenzeichen vor Funktion"},
      {u"+5", 3, u"Keine Zahl oder klammer vor Rechenzeichen"},
      {u"'a'(2)", 4, u"Nur eine Zahl vor der Klammer nicht erlaubt"},
      {u"pi(2)", 99, u"Unbekannte Funktion oder Rechenart"},
      {u"foo(1)", 99, u"Unbekannte Funktion oder Rechenart"},
      {u"y", -1, u" Variable [y] nicht gefunden"},
      {u"[y]", -1, u" Variable [[y]] nicht gefunden"},
      {u"[x] + [Y]", -1, u" Variable [[y]] nicht gefunden"},
      {u"=5", 0, u""},
      {u"5*", 0, u""},
      {u"", 0, u""},
  };
  for (const Case& c : cases) {
    auto p = Compiled(c.text, Fixed);
    EXPECT_EQ(p->errorCode, c.code) << U8(c.text);
    EXPECT_EQ(U8(p->errorText), U8(c.message)) << U8(c.text);
    // Compiling again into the same program checks that it can be reused, and that the return
    // value is -1 for success and 0 for an error.
    EXPECT_EQ(CompileFormula(c.text, *p, nullptr, nullptr, 0), c.code == 0 ? -1 : 0) << U8(c.text);
  }
  EXPECT_EQ(Compiled(u"", Fixed)->lastToken, -1) << "the empty text compiles to nothing";
}

TEST(FormulaCompiler, more_than_512_tokens_or_200_slots_is_refused_not_cut) {
  // 255 opening brackets, one number and 255 closing ones make 511 tokens, the last with index
  // 510. One more pair gives 513 and passes the limit of 512.
  const std::u16string deepest = Repeat(u"(", 255) + u"1" + Repeat(u")", 255);
  auto fits = Compiled(deepest, Fixed);
  EXPECT_EQ(fits->errorCode, 0) << "511 tokens";
  EXPECT_EQ(fits->lastToken, 510);
  auto tooDeep = Compiled(Repeat(u"(", 256) + u"1" + Repeat(u")", 256), Fixed);
  EXPECT_EQ(tooDeep->errorCode, FormulaErrorTooLong) << "513 tokens";
  EXPECT_EQ(tooDeep->lastToken, -1);

  // 200 numbers with 199 signs are only 399 tokens, so this and the next cases meet the slot limit
  // and not the token limit.
  const std::u16string ones = u"1" + Repeat(u"+1", 199);
  EXPECT_EQ(Compiled(ones, Fixed)->errorCode, 0) << "200 slots";
  EXPECT_EQ(Shown(ones, Fixed), u"200");
  EXPECT_EQ(Compiled(ones + u"+1", Fixed)->errorCode, FormulaErrorTooLong) << "201 slots";
  EXPECT_EQ(Compiled(ones + u"+'a'", Double)->errorCode, FormulaErrorTooLong) << "a text takes a slot";

  // Inserted tokens count too: "-1 *" near the end of the list.
  auto inserted = Compiled(deepest + u"*-(1)", Fixed);
  EXPECT_EQ(inserted->errorCode, FormulaErrorTooLong);
}

// A bind recordset with two visible columns and the available columns of
// two sources.
struct BindingTest : ::testing::Test {
  Recordset bind;
  std::vector<AvailableColumn> columns;
  // Columns count from 1, so an output column of 0 means not yet in the result; only Name is
  // placed, as column 1. Preis exists in both sources with different types, which lets a test see
  // from the type which one was bound.
  void SetUp() override {
    ResizeColumns(bind, 2);
    bind.totalColumns = 2;
    bind.visibleColumns = 2;
    columns.push_back({u"Preis", u"Preis", u"Artikel", TypeInt32, 3, 0, 255, 1});
    columns.push_back({u"Name", u"Name", u"Artikel", TypeText, 1, 1, 255, 1});
    columns.push_back({u"Preis", u"Preis", u"Lager", TypeDouble, 2, 0, 255, 2});
    columns.push_back({u"unit price", u"unit price", u"Lager", TypeInt64, 4, 0, 255, 2});
  }
};

// The first mention appends column 3 and notes it in the available column's outputColumn; the
// second mention finds that number and appends nothing. visibleColumns stays 2, which is what
// keeps the new column hidden.
TEST_F(BindingTest, a_column_not_in_the_result_becomes_one_hidden_column) {
  auto p = Compiled(u"[PREIS] * 2 + artikel.preis", Fixed, &columns, &bind);
  ASSERT_EQ(p->errorCode, 0) << U8(p->errorText);
  EXPECT_EQ(bind.totalColumns, 3) << "one hidden column for both mentions";
  EXPECT_EQ(bind.visibleColumns, 2);
  EXPECT_EQ(bind.columns[3].name, u"Preis");
  EXPECT_EQ(bind.columns[3].table, u"Artikel");
  EXPECT_EQ(bind.columns[3].type, TypeInt32);
  EXPECT_EQ(bind.columns[3].sourceColumn, 3);
  EXPECT_EQ(bind.columns[3].source, 1);
  EXPECT_EQ(bind.columns.size(), 4u) << "every column vector grows by one entry";
  EXPECT_EQ(bind.columns.size(), 4u);
  EXPECT_EQ(columns[0].outputColumn, 3);
  EXPECT_EQ(p->tokens[0].code, TokColumn);
  // For a column token the slot holds no number: its value is the output column and its numerator
  // the column's type.
  EXPECT_EQ(p->values[p->tokens[0].argument], 3);
  EXPECT_EQ(p->numerators[p->tokens[0].argument], TypeInt32);
  EXPECT_EQ(p->bindRecordset, &bind);
}

// The compiles build on one another: lager.preis adds column 3, and the count is still 3 after
// [name], which already had a place.
TEST_F(BindingTest, names_find_their_table_and_keep_an_output_column) {
  auto stock = Compiled(u"lager.preis", Double, &columns, &bind);
  ASSERT_EQ(stock->errorCode, 0);
  EXPECT_EQ(bind.columns[3].type, TypeDouble) << "the table part picks the second source";
  EXPECT_EQ(columns[0].outputColumn, 0);

  auto name = Compiled(u"[name]", Fixed, &columns, &bind);
  ASSERT_EQ(name->errorCode, 0);
  EXPECT_EQ(name->values[0], 1) << "an output column is reused, nothing appended";
  EXPECT_EQ(bind.totalColumns, 3);

  auto spaced = Compiled(u"[Unit Price]+1", Fixed, &columns, &bind);
  EXPECT_EQ(spaced->errorCode, 0) << "a bracketed name keeps its blank";

  auto wrongTable = Compiled(u"kunde.preis", Fixed, &columns, &bind);
  EXPECT_EQ(wrongTable->errorCode, FormulaErrorUnboundName);
  EXPECT_EQ(U8(wrongTable->errorText), " Variable [kunde.preis] nicht gefunden");

  auto bracketCall = Compiled(u"[name](2)", Fixed, &columns, &bind);
  EXPECT_EQ(bracketCall->errorCode, FormulaErrorOperandBeforeBracket) << "a bracketed name is never a function";
}

// Compiling succeeds even so, and the mistake appears only on evaluation. Code that compiles
// without a recordset cannot take errorCode 0 as proof that the columns can be read.
TEST_F(BindingTest, without_a_bind_recordset_an_unplaced_column_holds_column_0) {
  auto p = Compiled(u"preis", Fixed, &columns, nullptr);
  ASSERT_EQ(p->errorCode, 0);
  EXPECT_EQ(p->values[0], 0);
  EXPECT_EQ(Exact(*p).error, FormulaBadValue) << "a column that cannot be read";
}

TEST_F(BindingTest, the_result_holds_at_most_255_columns) {
  // Adds 253 names which, with the two columns already there, fill the result exactly to 255.
  for (int i = 3; i <= 255; ++i) {
    columns.push_back({u"c", u"c" + FormatIntegerText(i), u"Lager", TypeInt32, 1, 0, 255, 2});
  }
  // More than 200 slots would be refused first; bind in two formulas.
  std::u16string first = u"c3";
  // This formula binds 148 columns and the next 105, together 253, and each stays below 200 slots.
  for (int i = 4; i <= 150; ++i) first += u"+c" + FormatIntegerText(i);
  std::u16string second = u"c151";
  for (int i = 152; i <= 255; ++i) second += u"+c" + FormatIntegerText(i);
  EXPECT_EQ(Compiled(first, Fixed, &columns, &bind)->errorCode, 0);
  EXPECT_EQ(Compiled(second, Fixed, &columns, &bind)->errorCode, 0);
  EXPECT_EQ(bind.totalColumns, 255);
  auto one = Compiled(u"preis", Fixed, &columns, &bind);
  EXPECT_EQ(one->errorCode, FormulaErrorTooManyColumns) << "the 256th column";
  // The refused column must leave the count as it was.
  EXPECT_EQ(bind.totalColumns, 255);
}

// The prediction works on the tokens without evaluating them. A text operand beside + or * makes
// the answer text, while a minus makes it a number even with a text behind it.
TEST_F(BindingTest, the_type_prediction_answers_text_only_for_texts) {
  struct Case {
    std::u16string text;
    std::int32_t type;
  } cases[] = {
      {u"left([name],2)", FormulaTextValue}, {u"len([name])", FormulaNumber},
      {u"'a' + 'b'", FormulaTextValue},      {u"[name] = 'x'", FormulaTextValue},
      {u"2 * 3", FormulaNumber},             {u"'ab' * 3", FormulaTextValue},
      {u"[preis]", FormulaOtherColumn},      {u"[preis] + 'x'", FormulaTextValue},
      {u"(('a'))", FormulaTextValue},        {u"[preis] * [preis]", FormulaOtherColumn},
      {u"1 - 'a'", FormulaNumber},
  };
  for (const Case& c : cases) {
    auto p = Compiled(c.text, Fixed, &columns, &bind);
    ASSERT_EQ(p->errorCode, 0) << U8(c.text);
    FormulaValue out;
    // A value that no case expects, so a prediction that sets no type fails the comparison.
    out.type = 99;
    InferFormulaResultType(*p, 0, p->lastToken, out);
    EXPECT_EQ(out.type, c.type) << U8(c.text);
  }
}

}  // namespace
