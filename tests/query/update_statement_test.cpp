/*
 * Runs UPDATE texts through ExecuteUpdateStatement against a small table and reads the rows back
 * with select queries. The result is part of what is checked: the number of rows written, or of
 * rows selected when only counting, and -1 for a text that is refused. Statements within one test
 * build on the rows the earlier ones left, so their order matters. The plain tests at the end need
 * no database and check the steps on their own: finding FROM, reading the assignments, and quoting
 * a text for a formula.
 */
#include "query/statements/update_statement.h"

#include <gtest/gtest.h>

#include "formula/formula_compiler.h"
#include "formula/formula_evaluator.h"
#include "query/parsing/sql_tokenizer.h"
#include "query_fixture.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;

struct UpdateTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    // The rows are chosen for their edge cases: id 5 occurs twice, so a condition can select
    // several rows, and id 7 has price 0 and no name, for division by zero and for a missing text.
    // No value is given for nr, which the engine numbers itself.
    MakeTable(u"articles", u"id,5,price,5,name,10,label,10,nr,12");
    Add(u"articles", {1, 10, u"a", Null{}});
    Add(u"articles", {5, 20, u"b", Null{}});
    Add(u"articles", {7, 0, Null{}, Null{}});
    Add(u"articles", {5, 3, u"d", Null{}});
  }
  // Every statement goes through here, so the refused ones too must leave the lock depth at 0 and
  // as many open recordsets as before.
  std::int32_t Update(std::u16string_view text, bool countOnly = false) {
    const std::size_t before = OpenCount();
    const std::int32_t n = ExecuteUpdateStatement(*db, text, countOnly);
    EXPECT_EQ(db->lockDepth, 0) << ToUtf8(text) << ": the lock is released";
    EXPECT_EQ(OpenCount(), before) << ToUtf8(text) << ": every recordset is closed";
    return n;
  }
  Rows Prices() { return Run(u"select id, price from articles"); }
};

// The id and price pairs as SetUp stores them, for tests in which nothing may be written.
const Rows Unchanged = {"1|10", "5|20", "7|0", "5|3"};

TEST_F(UpdateTest, an_assignment_to_every_row_returns_the_row_count) {
  EXPECT_EQ(Update(u"UPDATE price = (price*2) from articles"), 4);
  EXPECT_EQ(Prices(), (Rows{"1|20", "5|40", "7|0", "5|6"}));
  EXPECT_EQ(Update(u"update articles.price = (0) from articles"), 4);
  EXPECT_EQ(Prices(), (Rows{"1|0", "5|0", "7|0", "5|0"}));
  EXPECT_EQ(Update(u"update x.price = (id + 1) from articles as x"), 4) << "an alias names the table";
  EXPECT_EQ(Prices(), (Rows{"1|2", "5|6", "7|8", "5|6"}));
  // Once the table has an alias, its own name no longer addresses it, and the statement is
  // refused.
  EXPECT_EQ(Update(u"update articles.price = (1) from articles as x"), -1);
}

TEST_F(UpdateTest, an_expression_reads_the_row_it_writes) {
  // Column names match without regard to case. The missing name of row 7 counts as an empty text,
  // so its label becomes "!" and the row is still written.
  EXPECT_EQ(Update(u"update price = (price*2), [Label] = (name + '!') from articles"), 4);
  EXPECT_EQ(Run(u"select price, label from articles"), (Rows{"20|a!", "40|b!", "0|!", "6|d!"}));
  // Reads the prices the statement before it wrote: 1 + 20 = 21, 5 + 40 = 45, 7 + 0 = 7, 5 + 6 =
  // 11.
  EXPECT_EQ(Update(u"update price = (id + price) from articles"), 4) << "any selected column may be read";
  EXPECT_EQ(Prices(), (Rows{"1|21", "5|45", "7|7", "5|11"}));
}

TEST_F(UpdateTest, count_only_counts_the_selected_rows_and_writes_nothing) {
  EXPECT_EQ(Update(u"update price = (price*2) from articles", true), 4);
  EXPECT_EQ(Prices(), Unchanged);
}

TEST_F(UpdateTest, texts_that_do_nothing_return_minus_one) {
  const std::u16string_view cases[] = {
      u"update price = (1)",                            // no FROM part
      u"update price = ('from x') [from] (from)",       // "from" only quoted or bracketed
      u"update t set price = (1) from articles",        // words before the first assignment
      u"select price = (1) from articles",              // not an UPDATE
      u"update from articles",                          // no assignment
      u"update nosuch = (1) from articles",             // a column the selection does not show
      u"update other.price = (1) from articles",        // a table the selection does not have
      u"update price = (price * * 2) from articles",    // an expression that does not compile
      u"update price = (1) from nosuch",                // a FROM part that does not open
      u"update price = (1) from articles union select * from articles",  // not Derived
  };
  // All cases share one table, so the rows are compared after each text and a stray write shows up
  // under the text that caused it.
  for (std::u16string_view text : cases) {
    EXPECT_EQ(Update(text), -1) << ToUtf8(text);
    EXPECT_EQ(Prices(), Unchanged) << ToUtf8(text);
  }
}

TEST_F(UpdateTest, a_compile_error_leaves_the_compilers_message) {
  EXPECT_EQ(Update(u"update price = (cost * 2) from articles"), -1);
  EXPECT_NE(ToUtf8(db->lastErrorText).find("cost"), std::string::npos) << ToUtf8(db->lastErrorText);
}

// An evaluation that fails has no value: its bytes must not be stored as
// one, and the row is not counted as written.
TEST_F(UpdateTest, a_failed_evaluation_writes_nothing_and_is_not_counted) {
  // 100 / 10 = 10 and 100 / 20 = 5; 100 / 3 is stored as 33 in the integer column. Only the
  // division by 0 fails, which leaves 3 rows counted.
  EXPECT_EQ(Update(u"update price = (100 / price) from articles"), 3);
  EXPECT_EQ(Prices(), (Rows{"1|10", "5|5", "7|0", "5|33"})) << "the row with price 0 keeps its value";
  // This text compiles and fails only when evaluated, row by row, so the result is 0 and not the
  // -1 of a refused statement.
  EXPECT_EQ(Update(u"update label = (name - 1) from articles"), 0) << "a text in arithmetic";
  EXPECT_EQ(Run(u"select label from articles"), (Rows{"", "", "", ""}));
}

// A write that the engine passes over (an auto-number column without force)
// is no write.
TEST_F(UpdateTest, only_writes_that_happened_are_counted) {
  // The numbers are the engine's own, so they are read first and compared later instead of being
  // written into the test.
  const Rows numbers = Run(u"select nr from articles");
  EXPECT_EQ(Update(u"update nr = (99) from articles"), 0);
  EXPECT_EQ(Run(u"select nr from articles"), numbers);
  // One column written is enough for a row to count, and it counts once. The two assignments need
  // no comma between them.
  EXPECT_EQ(Update(u"update nr = (99) price = (1) from articles"), 4) << "the price is written";
  EXPECT_EQ(Run(u"select nr from articles"), numbers);
}

// An expression that names a table or query takes that one's first value,
// as a text literal; quotes inside it must not end the literal.
TEST_F(UpdateTest, a_value_from_a_query_keeps_its_quotes) {
  const struct {
    std::u16string value;
  } cases[] = {{u"plain"}, {u"O'Brien"}, {u"say \"hi\""}, {u"it's \"x\" ''"}, {u"'"}, {u""}};
  char16_t suffix = u'a';
  for (const auto& c : cases) {
    // Each value gets a table of its own, source_a, source_b and so on, because the expression
    // takes the first value of the table it names.
    const std::u16string source = std::u16string(u"source_") + suffix++;
    MakeTable(source, u"t,10");
    Add(source, {c.value});
    // The empty value also returns 4: writing an empty text is a write.
    EXPECT_EQ(Update(u"update label = (" + source + u") from articles"), 4) << ToUtf8(c.value);
    EXPECT_EQ(Run(u"select label from articles"), (Rows(4, ToUtf8(c.value)))) << ToUtf8(c.value);
  }
}

TEST_F(UpdateTest, a_number_from_a_query_is_converted_to_the_column) {
  MakeTable(u"tariff", u"p,5");
  Add(u"tariff", {42});
  EXPECT_EQ(Update(u"update price = (tariff) from articles"), 4);
  EXPECT_EQ(Prices(), (Rows{"1|42", "5|42", "7|42", "5|42"}));
}

TEST_F(UpdateTest, fixed_decimal_and_double_targets_keep_their_scale) {
  MakeTable(u"money", u"amount,14,rate,8");
  // The row starts with both columns null; it has to exist, since an UPDATE only changes rows it
  // selects.
  Add(u"money", {Null{}, Null{}});
  EXPECT_EQ(Update(u"update amount = (10 / 4) rate = (1 / 3) from money"), 1);
  Recordset* rs = Query(u"select amount, rate from money");
  ASSERT_TRUE(rs != nullptr);
  // The cursor of a new recordset stands before the first row, so it must move once before a field
  // is read.
  ASSERT_NE(MoveNext(*rs), 0);
  FieldValue v;
  GetFieldValue(*rs, 1, v);
  EXPECT_EQ(v.type, TypeFixed2);
  EXPECT_EQ(PayloadInt64(v), 250) << "2.50 at two decimals";
  GetFieldValue(*rs, 2, v);
  EXPECT_DOUBLE_EQ(PayloadDouble(v), 1.0 / 3.0) << "a double target is computed in double mode";
  CloseRecordset(rs);
}

TEST_F(UpdateTest, where_selects_the_rows_to_write) {
  EXPECT_EQ(Update(u"update price = (price*2) from articles where id = 5"), 2);
  EXPECT_EQ(Prices(), (Rows{"1|10", "5|40", "7|0", "5|6"}));
  // Counting alone gives the same 2, but the prices stay at 40 and 6 instead of doubling to 80 and
  // 12.
  EXPECT_EQ(Update(u"update price = (price*2) from articles where id = 5", true), 2);
  EXPECT_EQ(Prices(), (Rows{"1|10", "5|40", "7|0", "5|6"}));
}

// The offset is that of the "f", counted from 0. A word at the very end of the text still counts,
// and a parenthesis inside quotes opens nothing: in the case with '(' the FROM at 17 is found.
TEST(UpdateFrom, found_only_as_a_whole_word_outside_quotes_and_brackets) {
  const struct {
    std::u16string_view text;
    std::size_t at;
  } cases[] = {
      {u"update a = (1) from t", 15},
      {u"update a = (1) FROM t", 15},
      {u"update a = (1)\tfrom\tt", 15},
      {u"update a = (1) from", 15},
      {u"update a = (1) fromx t", std::u16string_view::npos},
      {u"update a = (1) xfrom t", std::u16string_view::npos},
      {u"update a = ('x from y') [b from] (from) t", std::u16string_view::npos},
      {u"update a = ('(') from t", 17},
      {u"update a = 'from' from t", 18},
  };
  for (const auto& c : cases) EXPECT_EQ(FindUpdateFrom(c.text), c.at) << ToUtf8(c.text);
}

// Each assignment is kept as a select item: table and field in lower case without their brackets
// or quotes, and the expression, without its outer parentheses, in the alias. Reading stops at the
// first part that does not fit but keeps what came before, so "a = (1) b c = (2)" yields one item.
TEST(UpdateSet, reads_both_assignment_forms_until_one_does_not_fit) {
  const struct {
    std::u16string_view text;
    std::vector<std::string> items;  // table.column=expression
  } cases[] = {
      {u"update price = (price*2)", {".price=price*2"}},
      {u"update Articles.Price = (0), b = (x + 1)", {"articles.price=0", ".b=x + 1"}},
      {u"update [My Col] = (1) \"T\".[c] = (2)", {".my col=1", "t.c=2"}},
      {u"update t set price = (1)", {}},
      {u"update a = (1) b c = (2)", {".a=1"}},
      {u"update a = 1", {}},
  };
  for (const auto& c : cases) {
    TokenList list;
    ASSERT_EQ(TokenizeSql(c.text, list, ClauseNone, 1), TokenizeOk) << ToUtf8(c.text);
    ParsedQuery query;
    // Set to a value other than 0 so that the check below proves ParseUpdateSet resets it.
    query.top = 5;
    EXPECT_EQ(ParseUpdateSet(list, query), static_cast<std::int32_t>(c.items.size())) << ToUtf8(c.text);
    EXPECT_EQ(query.top, 0);
    std::vector<std::string> items;
    for (const SelectItem& s : query.select) items.push_back(ToUtf8(s.table + u"." + s.field + u"=" + s.alias));
    EXPECT_EQ(items, c.items) << ToUtf8(c.text);
  }
}

TEST(FormulaTextQuoting, every_text_reads_back_exactly) {
  // Texts with both kinds of quote are the hard ones, as neither kind can simply enclose them. The
  // last text checks that letter case and double spaces survive.
  const std::u16string_view cases[] = {u"", u"abc", u"O'Brien", u"say \"hi\"", u"it's \"x\"", u"'", u"\"'\"", u"''a\"\"",
                                       u"A b  C"};
  for (std::u16string_view text : cases) {
    FormulaProgram program;
    // Here -1 means that the formula compiled, unlike the -1 of a refused UPDATE.
    ASSERT_EQ(CompileFormula(QuoteFormulaText(text), program, nullptr, nullptr, 0), -1) << ToUtf8(text);
    FormulaValue r;
    EvaluateFormula(program, r, 1, 0, 0);
    EXPECT_EQ(r.error, 0) << ToUtf8(text);
    EXPECT_EQ(r.type, FormulaTextValue) << ToUtf8(text);
    EXPECT_EQ(r.text, text) << ToUtf8(QuoteFormulaText(text));
  }
}

}  // namespace
