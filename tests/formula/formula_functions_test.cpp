// The functions of the formula language in both number modes: texts by
// UTF-16 code unit, the date parts, the mathematical family, the argument
// splitting, the error each function gives for a wrong argument, and a loop
// of random calls that must stay free of undefined behaviour.

#include <gtest/gtest.h>

#include <random>

#include "../engine/record_test_support.h"
#include "formula/formula_functions.h"
#include "formula_test_support.h"
#include "platform/core/clock.h"
#include "values/parse_value.h"

namespace {

using namespace formula_test;
using namespace record_test;

// Calls the formula functions with good, odd and wrong arguments and compares the results. Most
// tests are tables of texts run through Shown, in one mode or, by way of ExpectInBothModes, in
// both. Others look beneath the shown text: at the fraction in the record, at the token ranges
// EvaluateFunctionArguments splits, and at columns of a real table. The tests that need a known
// "now" set a manual local time, which is shared by the whole process and has to be given back at
// their end. The last test feeds random nested calls to the same entry points.
struct Case {
  std::u16string text;
  int mode;
  std::u16string shown;
  const char* why;
};

// Failing rows do not stop the table. The mode belongs in the message because ExpectInBothModes
// sends each text through here twice.
void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(U8(Shown(c.text, c.mode)), U8(c.shown))
        << U8(c.text) << (c.mode == Fixed ? " fixed: " : " double: ") << c.why;
}

// A case that gives the same in both modes.
struct BothCase {
  std::u16string text;
  std::u16string shown;
  const char* why;
};

// Use this only where the modes agree; a function that differs between them, such as int on a
// negative fraction, needs a Case for each mode.
void ExpectInBothModes(const std::vector<BothCase>& cases) {
  std::vector<Case> both;
  for (const BothCase& c : cases) {
    both.push_back({c.text, Fixed, c.shown, c.why});
    both.push_back({c.text, Double, c.shown, c.why});
  }
  ExpectCases(both);
}

// Counts and positions are lenient at the edges: too large means all, too small means nothing or
// the start. An optional argument that is a text or has failed falls back to its default, so
// mid('abcde',2,'x') reads to the end, while the required count of left answers error 1 instead.
// 4294967296 is 2^32, whose low 32 bits are 0; cutting it would turn mid's result into an empty
// text. findstring counts its answer from the start of the text even when the search begins later,
// hence 6 and not 3.
TEST(FormulaFunctions, texts_count_utf16_code_units_from_one) {
  ExpectInBothModes({
      {u"len('')", u"0", ""},
      {u"len('abc')", u"3", ""},
      {u"len('\U0001F600')", u"2", "a character beyond 16 bits is two units"},
      {u"left('abc',2)", u"'ab'", ""},
      {u"left('abc',5)", u"'abc'", "more than there is: all"},
      {u"left('abc',0)", u"''", ""},
      {u"left('abc',-1)", u"''", ""},
      {u"left('abc',2.9)", u"'ab'", "the count's integer part"},
      {u"right('abc',2)", u"'bc'", ""},
      {u"right('abc',7)", u"'abc'", ""},
      {u"right('abc',0)", u"''", ""},
      {u"mid('abcde',2)", u"'bcde'", ""},
      {u"mid('abcde',2,2)", u"'bc'", ""},
      {u"mid('abcde',0,2)", u"'ab'", "a position below 1 counts as 1"},
      {u"mid('abcde',5)", u"'e'", ""},
      {u"mid('abcde',6)", u"''", "beyond the end"},
      {u"mid('abcde',2,-1)", u"'bcde'", "-1: to the end"},
      {u"mid('abcde',2,-2)", u"''", "below -1: nothing"},
      {u"mid('abcde',2,'x')", u"'bcde'", "a text count means to the end"},
      {u"mid('abcde',2,1/0)", u"'bcde'", "a failed count is not reported"},
      {u"mid('abcde',2,9)", u"'bcde'", ""},
      {u"mid('abcde',2,0)", u"''", ""},
      {u"mid('abcde',2,4294967296)", u"'bcde'", "a wide count is not cut to 32 bits"},
      {u"left('abc',10^12)", u"'abc'", ""},
      {u"findstring('abcabc','c')", u"3", ""},
      {u"findstring('abcabc','c',4)", u"6", "searching from position 4"},
      {u"findstring('abc','C')", u"0", "case-sensitive"},
      {u"findstring('abc','')", u"0", "an empty needle finds nothing"},
      {u"findstring('','a')", u"0", ""},
      {u"findstring('abc','a',0)", u"1", "a start below 1 counts as 1"},
      {u"findstring('abc','a',9)", u"0", "a start beyond the end"},
      {u"findstring('abc','c',3)", u"3", ""},
      {u"findstring('abc','bc','x')", u"2", "a text start means from 1"},
      {u"ucase('straße ÿ')", u"'STRAßE Ÿ'", "one unit to one unit: ß stays"},
      {u"lcase('ÀÉ Ω Я')", u"'àé ω я'", ""},
      {u"len(ucase('ßß'))", u"2", "the length is kept"},
      {u"mirror('abc')", u"'cba'", ""},
      {u"mirror('')", u"''", ""},
      {u"trim('  a b  ')", u"'a b'", "spaces at both ends only"},
      {u"trim('   ')", u"''", ""},
      {u"asc('')", u"0", ""},
      {u"asc('A')", u"65", ""},
      {u"asc('€')", u"8364", ""},
      {u"chr(65)", u"'A'", ""},
      {u"chr(65+65536)", u"'A'", "the low 16 bits"},
      {u"chr(0)", u"''", "unit 0 ends the text at once"},
      {u"len(chr(0))", u"0", ""},
      {u"chr(-1)", u"'\uFFFF'", ""},
      {u"str(1/4)", u"'0.25'", ""},
      {u"str(2)", u"'2'", ""},
      {u"text('a')", u"'a'", ""},
      {u"text(1/4)", u"'0.25'", ""},
      {u"val('12.5')*2", u"25", ""},
      {u"val(3)", u"3", "a number stays as it is"},
      {u"val('abc')", u"0", ""},
      {u"left('abcdef',findstring('abcdef','d')-1)", u"'abc'", "calls inside calls"},
  });
}

// The modes part on rounding: int(-2.7) is -3 in FixedMode but -2 in DoubleMode. FixedMode cuts
// function results after 8 digits, so exp(1) ends in 82 where rounding would give 83, and turns a
// result that is not finite into 0. 20! is about 2.4*10^18 and fits 64 bits, 21! is about
// 5.1*10^19 and does not. 4294967301 is 2^32+5; with its upper bits lost it would pass as fak(5) =
// 120. The long sum gives 1+0+2+0+1+0 = 4.
TEST(FormulaFunctions, mathematical_functions_in_both_modes) {
  ExpectCases({
      {u"int(2.7)", Fixed, u"2", ""},
      {u"int(-2.7)", Fixed, u"-3", "rounded down"},
      {u"int(-0.5)", Fixed, u"-1", ""},
      {u"int(-0.5)", Double, u"0", "cut toward zero"},
      {u"int(-2.7)", Double, u"-2", ""},
      {u"int(7/2)", Fixed, u"3", ""},
      {u"left('abc',10^30)", Double, u"'abc'", "a count beyond 64 bits does not wrap"},
      {u"right('abc',-(10^30))", Double, u"''", ""},
      {u"int(7/2)", Double, u"3", ""},
      {u"int(-3)", Fixed, u"-3", ""},
      {u"int(5000000000.5)", Double, u"5000000000", "beyond 32 bits it widens"},
      {u"abs(-1.25)", Fixed, u"1.25", ""},
      {u"abs(-1.25)", Double, u"1.25", ""},
      {u"abs(-1/3)", Fixed, u"0.3333333333", ""},
      {u"abs(-9223372036854775807-1)", Fixed, u"error 1", "no positive counterpart"},
      {u"fak(5)", Fixed, u"120", ""},
      {u"fak(5)", Double, u"120", ""},
      {u"fak(0)", Fixed, u"1", ""},
      {u"fak(0)", Double, u"1", ""},
      {u"fak(20)", Fixed, u"2432902008176640000", "the largest that fits"},
      {u"fak(21)", Fixed, u"error 1", "would overflow 64 bits"},
      {u"fak(4294967301)", Fixed, u"error 1", "not the factorial of its low 32 bits"},
      {u"fak(170)>10^306", Double, u"1", "the largest finite factorial"},
      {u"fak(171)", Double, u"+Infinity", ""},
      {u"fak(2147483647)", Double, u"+Infinity", "ends once the product is infinite"},
      {u"fak(2.5)", Fixed, u"error 1", "no factorial of a fraction"},
      {u"fak(2.5)", Double, u"error 1", ""},
      {u"fak(4294967296)", Double, u"error 1", "beyond 32 bits"},
      {u"min(1,2)", Fixed, u"1", ""},
      {u"max(1,2)", Fixed, u"2", ""},
      {u"min(2,1)", Double, u"1", ""},
      {u"max(-1,-2)", Double, u"-1", ""},
      {u"min(1/3,0.5)", Fixed, u"0.3333333333", ""},
      {u"sin(0)", Fixed, u"0", ""},
      {u"sin(0)", Double, u"0", ""},
      {u"exp(1)", Fixed, u"2.71828182", "8 fraction digits, cut"},
      {u"exp(1)", Double, u"2.7182818285", ""},
      {u"ln(0)", Double, u"-Infinity", ""},
      {u"ln(0)", Fixed, u"0", "not finite: 0"},
      {u"arcsin(2)", Double, u"NaN", "outside the domain"},
      {u"arcsin(2)", Fixed, u"0", ""},
      {u"sin(-0.5)", Fixed, u"-0.47942553", ""},
      {u"cos(0)+tan(0)+lg(100)+sinh(0)+cosh(0)+tanh(0)", Fixed, u"4", ""},
      {u"arcsinh(0)+arccosh(1)+arctanh(0)+arccos(1)+arctan(0)", Double, u"0", ""},
      {u"ln(exp(2))", Double, u"2", ""},
      {u"exp(50)", Fixed, u"error 1", "beyond the 64-bit integer part"},
      {u"exp(50)>10^21", Double, u"1", ""},
  });
  // min on a tie gives its second argument, max its first: visible in the
  // text each keeps from its own conversion.
  auto tie = Compiled(u"min(val('2'),2)", Double);
  EXPECT_EQ(U8(Exact(*tie).text), "") << "the second argument, which had no text";
  auto tieMax = Compiled(u"max(val('2'),2)", Double);
  EXPECT_EQ(U8(Exact(*tieMax).text), "2") << "the first argument, read from its text";
}

TEST(FormulaFunctions, exact_fixed_results_keep_their_fraction) {
  auto p = Compiled(u"min(1/3,0.5)", Fixed);
  const FormulaValue v = Exact(*p);
  EXPECT_EQ(v.value, 0);
  EXPECT_EQ(v.numerator, 1);
  EXPECT_EQ(v.denominator, 3) << "exactly 1/3, not its decimal text";
  auto e = Compiled(u"exp(1)", Fixed);
  // The double is turned into a fraction over 10^8 that is not reduced: 71828182/100000000 could
  // be halved, and this test expects it as it stands.
  const FormulaValue x = Exact(*e);
  EXPECT_EQ(x.value, 2);
  EXPECT_EQ(x.numerator, 71828182);
  EXPECT_EQ(x.denominator, 100000000);
}

// A date is a plain number of seconds, so formulas shift it by adding: 3*3600+60*5 moves midnight
// to 03:05, and hour gives 3. Weekdays run from 0 for Monday to 6 for Sunday, with -1 where there
// is no day. datumtext leaves the time out at midnight and writes it in full once it differs, as
// the row with +3600 shows.
TEST(FormulaFunctions, date_parts_of_seconds_since_year_zero) {
  ExpectInBothModes({
      {u"year(#03.10.2016#)", u"2016", ""},
      {u"month(#03.10.2016#)", u"10", ""},
      {u"day(#03.10.2016#)", u"3", ""},
      {u"weekday(#03.10.2016#)", u"0", "a Monday"},
      {u"weekday(#09.10.2016#)", u"6", "a Sunday"},
      {u"weekday(#01.01.0001#)", u"0", "the first Monday"},
      {u"weekday(#10:30#)", u"-1", "a time alone"},
      {u"hour(#10:30#)", u"10", ""},
      {u"minute(#10:30#)", u"30", ""},
      {u"sekunde(#10:30#+7)", u"7", ""},
      {u"hour(#03.10.2016#+3*3600+60*5)", u"3", ""},
      {u"datumtext(#03.10.2016#)", u"'03.10.2016'", "the default date text"},
      {u"datumtext(#03.10.2016#+3600)", u"'03.10.2016 01:00:00'", ""},
      {u"year(-5)", u"0", "no date"},
  });
}

TEST(FormulaFunctions, date_functions_read_the_local_time_through_the_platform) {
  // A fixed moment makes "now", "date" and "time" predictable. Each part has a different value, so
  // a function that returned the wrong part would be noticed.
  platform::UseManualLocalTime({2016, 10, 9, 13, 45, 30});
  ExpectInBothModes({
      {u"year(now)", u"2016", ""},
      {u"month(now)", u"10", ""},
      {u"day(date)", u"9", ""},
      {u"hour(now)", u"13", ""},
      {u"minute(time)", u"45", ""},
      {u"sekunde(now)", u"30", ""},
      {u"weekday(now)", u"6", "the set day is a Sunday"},
      {u"datumtext(date)", u"'09.10.2016'", ""},
  });
  // The clock setting outlives the test, so the real time must be restored for whatever runs next
  // in this process. The expectations above do not leave the function when they fail, so this line
  // is still reached.
  platform::UseRealLocalTime();
}

// Every function given an argument of the wrong kind, and a missing or
// failed one: text and date functions answer 1, mathematical ones 2 for a
// text, "str" -2; a failed argument passes its own error on.
TEST(FormulaFunctions, each_function_refuses_a_wrong_argument_with_its_error) {
  // Not every failed argument passes its error on: min and max answer 1 for it, as left does for a
  // failed count, so min(1/0,1) gives 1 where abs(1/0) gives -1. A comma inside the brackets of a
  // function with one parameter is read as part of its argument, which then has no value;
  // len('a','b') fails for that reason.
  ExpectInBothModes({
      {u"len(5)", u"error 1", ""},
      {u"len('a','b')", u"error 1", "two arguments as one expression"},
      {u"len(1/0)", u"error -1", "a failed argument passes its error on"},
      {u"val(1/0)", u"error -1", ""},
      {u"str('a')", u"error -2", ""},
      {u"str(1/0)", u"error -1", ""},
      {u"left(5,1)", u"error 1", ""},
      {u"left('abc','x')", u"error 1", ""},
      {u"left('abc')", u"error 1", "missing count"},
      {u"left('abc',1/0)", u"error 1", ""},
      {u"right(5,1)", u"error 1", ""},
      {u"right('abc')", u"error 1", ""},
      {u"mid(5,1)", u"error 1", ""},
      {u"mid('abc','x')", u"error 1", ""},
      {u"mid('abc')", u"error 1", ""},
      {u"ucase(5)", u"error 1", ""},
      {u"lcase(5)", u"error 1", ""},
      {u"mirror(5)", u"error 1", ""},
      {u"findstring(5,'a')", u"error 1", ""},
      {u"findstring('abc',5)", u"error 1", ""},
      {u"findstring('abc')", u"error 1", "missing needle"},
      {u"trim(5)", u"error 1", ""},
      {u"asc(5)", u"error 1", ""},
      {u"chr('a')", u"error 1", ""},
      {u"chr(1/0)", u"error -1", ""},
      {u"text(1/0)", u"error -1", ""},
      {u"sekunde('x')", u"error 1", ""},
      {u"minute('x')", u"error 1", ""},
      {u"hour('x')", u"error 1", ""},
      {u"day('x')", u"error 1", ""},
      {u"month('x')", u"error 1", ""},
      {u"year('x')", u"error 1", ""},
      {u"datumtext('x')", u"error 1", ""},
      {u"weekday('x')", u"error 1", ""},
      {u"year(1/0)", u"error -1", ""},
      {u"cos('a')", u"error 2", ""},
      {u"ln('a')", u"error 2", ""},
      {u"lg('a')", u"error 2", ""},
      {u"exp('a')", u"error 2", ""},
      {u"tan('a')", u"error 2", ""},
      {u"sin('a')", u"error 2", ""},
      {u"sinh('a')", u"error 2", ""},
      {u"cosh('a')", u"error 2", ""},
      {u"tanh('a')", u"error 2", ""},
      {u"arcsinh('a')", u"error 2", ""},
      {u"arccosh('a')", u"error 2", ""},
      {u"arctanh('a')", u"error 2", ""},
      {u"arcsin('a')", u"error 2", ""},
      {u"arccos('a')", u"error 2", ""},
      {u"arctan('a')", u"error 2", ""},
      {u"sin(1/0)", u"error -1", ""},
      {u"fak('a')", u"error 2", ""},
      {u"fak(1/0)", u"error -1", ""},
      {u"int('a')", u"error 2", ""},
      {u"abs('a')", u"error 2", ""},
      {u"abs(1/0)", u"error -1", ""},
      {u"min(1,'a')", u"error 1", ""},
      {u"min(1)", u"error 1", ""},
      {u"min(,1)", u"error 1", ""},
      {u"min(1/0,1)", u"error 1", ""},
      {u"max('a',1)", u"error 1", ""},
      {u"max(1)", u"error 1", ""},
  });
}

// The low 32 bits of -9223372036854775807 are 1, so a start value cut to 32 bits before the sign
// is checked would give fak(1) = 1 instead of the error. 0-3 covers a negative number that only
// arises during evaluation.
TEST(FormulaFunctions, a_negative_factorial_ends_at_once_with_error_1) {
  // Counting down from a negative start would run through the whole 32-bit
  // range; the call must refuse at once instead.
  ExpectInBothModes({
      {u"fak(-1)", u"error 1", ""},
      {u"fak(-2147483648)", u"error 1", ""},
      {u"fak(-9223372036854775807)", u"error 1", ""},
      {u"fak(0-3)", u"error 1", ""},
  });
}

TEST(FormulaFunctions, arguments_split_at_commas_of_the_calls_own_depth) {
  auto p = Compiled(u"min(max(1,2),(3))", Fixed);
  // The token positions used below mean nothing if the text did not compile, so the test stops
  // here in that case.
  ASSERT_EQ(p->errorCode, 0);
  // Tokens: min ( max ( 1 , 2 ) , ( 3 ) ); the inside is 2..11.
  FormulaValue a;
  FormulaValue b;
  FormulaValue c;
  // The range leaves out the call's own name and brackets. The comma at token 5 lies inside the
  // brackets of max and is passed over; the one at token 8 splits, so the first argument is 2..7
  // and the second 9..11. With no further comma, the third record is marked as missing.
  EvaluateFunctionArguments(*p, 2, p->lastToken - 1, a, &b, &c);
  EXPECT_EQ(a.error, 0);
  EXPECT_EQ(a.value, 2) << "max(1,2): the inner comma does not split";
  EXPECT_EQ(b.error, 0);
  EXPECT_EQ(b.value, 3);
  EXPECT_EQ(c.error, FormulaArgumentMissing) << "the call has no third argument";

  // 1/0 as a surplus argument would show up as error -1 if it were evaluated and reported.
  auto four = Compiled(u"mid('abcdef',2,3,1/0)", Fixed);
  EXPECT_EQ(U8(ShownValue(*four, Exact(*four))), "'bcd'") << "a fourth argument is never evaluated";

  FormulaValue only;
  // The second and third records are optional and may be null; the first is passed by reference
  // and is always filled.
  EvaluateFunctionArguments(*p, 2, p->lastToken - 1, only, nullptr, nullptr);
  EXPECT_EQ(only.value, 2) << "arguments without a record are skipped";
}

// The compiler lets no empty argument pass; a program laid down by hand
// shows that one counts as missing instead of reading a stale record.
TEST(FormulaFunctions, an_empty_argument_counts_as_missing) {
  // The program is built field by field, so codes, operand slots and lastToken have to agree with
  // each other.
  FormulaProgram p;
  p.fixedMode = FixedMode;
  const std::int8_t codes[] = {19, TokOpen, TokComma, TokNumber, TokClose};  // min(,1)
  for (std::size_t i = 0; i < std::size(codes); ++i) p.tokens[i].code = codes[i];
  // The argument of a number token is an index into the value arrays: token 3 reads slot 0, which
  // the next lines fill with 1 over the denominator 1.
  p.tokens[3].argument = 0;
  p.values[0] = 1;
  p.denominators[0] = 1;
  // lastToken is the index of the last token, not the count: five tokens give 4.
  p.lastToken = 4;
  FormulaValue a;
  FormulaValue b;
  a.value = 77;  // a stale record
  // The range 2..3 starts with the comma, so nothing stands before it and the first argument is
  // empty; the second is the number at token 3.
  EvaluateFunctionArguments(p, 2, 3, a, &b, nullptr);
  EXPECT_EQ(a.error, FormulaArgumentMissing);
  EXPECT_EQ(b.error, 0);
  EXPECT_EQ(b.value, 1);
  FormulaValue r;
  EvaluateTokenRange(p, 0, 4, r);
  EXPECT_EQ(r.error, FormulaBadValue) << "min with a missing argument";
}

// A table with a text column that has no value: the functions that copy
// their argument carry its error 1.
struct FormulaFunctionColumnsTest : record_test::RecordTestBase {
  Recordset* table = nullptr;
  std::vector<AvailableColumn> columns;

  void SetUp() override {
    // The base class goes first, since the table below is made and opened through what it sets up.
    RecordTestBase::SetUp();
    MakeTable(u"T", u"S,10,E,10");
    table = OpenTable(*db, u"T");
    ASSERT_TRUE(table != nullptr);
    // The new record starts without values. Only column 1 is filled below, which leaves E as the
    // column without a value.
    ASSERT_GT(AddRecord(*table), 0);
    FieldValue s;
    ParseValue(u" Ab ", s, TypeText);
    // The blanks around "Ab" are intended: they let the test tell a stored text that was kept as
    // it is from one that was trimmed.
    ASSERT_EQ(SetFieldValue(*table, 1, s, u" Ab ", false), 0);
    // Table columns are counted from 1 here, so the loop runs over 1 and 2 and leaves index 0 out.
    for (std::int16_t i = 1; i <= 2; ++i)
      columns.push_back({table->columns[i].name, table->columns[i].name, u"T", table->columns[i].type, i, i, 255, 1});
  }
  // A formula that fails to compile comes back as "compile N", so it cannot pass for the "error N"
  // of an evaluation.
  std::u16string Read(std::u16string_view text) {
    auto p = Compiled(text, Fixed, &columns, table);
    if (p->errorCode != 0) return u"compile " + FormatIntegerText(p->errorCode);
    return ShownValue(*p, Exact(*p));
  }
};

TEST_F(FormulaFunctionColumnsTest, a_text_column_without_value_gives_error_1) {
  // " Ab " has four units with its blanks, so 4 shows that the column was really read and not
  // trimmed. Without this row, the errors below could also come from columns that are not bound at
  // all.
  EXPECT_EQ(U8(Read(u"len(s)")), "4");
  EXPECT_EQ(U8(Read(u"trim(lcase(s))")), "'ab'");
  for (const char16_t* text : {u"len(e)", u"ucase(e)", u"mirror(e)", u"trim(e)", u"asc(e)", u"left(e,1)",
                               u"mid(e,1)", u"findstring(s,e)", u"text(e)", u"val(e)"})
    EXPECT_EQ(U8(Read(text)), "error 1") << U8(text);
}

// Random calls of every function with random arguments, compiled in both
// modes and evaluated whole and in random token ranges: nothing may crash,
// trap, loop without end or read out of bounds (the sanitizers judge).
constexpr std::u16string_view FuzzArguments[] = {
    u"0",     u"1",       u"-1",  u"2.5",  u"-0.5", u"65", u"65601", u"9223372036854775807", u"-9223372036854775807",
    u"1e300", u"2147483647", u"-2147483648", u"4294967295", u"1/0", u"1/3", u"''", u"'abc'", u"'  x '",
    u"'ß€'",  u"#03.10.2016#", u"#10:30#", u"now", u"pi", u"",  u"'a','b'", u"(1,2)", u"-1e30",
};

// Builds one call with zero to four arguments, so required ones are often missing and surplus ones
// occur. An argument may be a further call while depth is below 3, which limits the nesting to
// four calls and ends the recursion.
std::u16string RandomCall(std::mt19937& random, int depth) {
  // The last entry of the name table is the end entry, which has no usable name, so the draw
  // leaves it out.
  const FormulaName& f = FormulaFunctionNames[random() % (FormulaFunctionNames.size() - 1)];
  std::u16string text(f.name);
  text += u"(";
  const unsigned count = random() % 5;
  for (unsigned i = 0; i < count; ++i) {
    if (i > 0) text += u",";
    if (depth < 3 && random() % 4 == 0) {
      text += RandomCall(random, depth + 1);
    } else {
      text += FuzzArguments[random() % std::size(FuzzArguments)];
    }
    // Adding 1 puts an operator behind the argument: a text then fails in the addition, the
    // largest integer overflows in FixedMode, and an empty argument becomes "+1".
    if (random() % 6 == 0) text += u"+1";
  }
  text += u")";
  return text;
}

TEST(FormulaFunctions, random_calls_evaluate_without_undefined_behaviour) {
  platform::UseManualLocalTime({2016, 10, 9, 13, 45, 30});
  // The seed is fixed and numbers are drawn with % rather than a library distribution, whose
  // results may differ between standard libraries, so a failing call comes back on the next run.
  std::mt19937 random(918273);
  int evaluated = 0;
  int failed = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::u16string text = RandomCall(random, 0);
    const int mode = static_cast<int>(random() % 2);
    auto p = Compiled(text, mode);
    // Failing to compile is an allowed outcome for a random text; the count at the end makes sure
    // it does not become the usual one.
    if (p->errorCode != 0) continue;
    FormulaValue v = Exact(*p);
    ++evaluated;
    if (v.error != 0) ++failed;
    if (v.type == FormulaTextValue) {
      EXPECT_LE(v.text.size(), MaxFormulaTextLength) << U8(text);
    }
    FormulaValue scaled;
    EvaluateFormula(*p, scaled, static_cast<int>(random() % 2), 0, static_cast<int>(random() % 9));
    // An empty program has lastToken -1, and the % below would then divide by zero, so the loop is
    // not entered for it.
    for (int k = 0; k < 4 && p->lastToken >= 0; ++k) {
      const auto from = static_cast<std::int32_t>(random() % static_cast<unsigned>(p->lastToken + 1));
      // The two ends are drawn independently, so a range may run backwards, start in the middle of
      // an argument or cut through a pair of brackets. The results are not compared, since such a
      // range has no defined value; the calls only have to return.
      const auto to = static_cast<std::int32_t>(random() % static_cast<unsigned>(p->lastToken + 1));
      FormulaValue part;
      EvaluateTokenRange(*p, from, to, part);
      FormulaValue a;
      FormulaValue b;
      FormulaValue c;
      EvaluateFunctionArguments(*p, from, to, a, &b, &c);
    }
  }
  platform::UseRealLocalTime();
  // These lower limits keep the test meaningful: if a change made nearly all calls fail early, the
  // loop would still pass without reaching the functions.
  EXPECT_GT(evaluated, 1500) << "most random calls compile";
  EXPECT_GT(evaluated - failed, 250) << "and many give a value";
}

}  // namespace
