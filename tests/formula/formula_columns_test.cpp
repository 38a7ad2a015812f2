// Column operands read from a bind recordset: a stored table's current
// record (texts, numbers, dates, nulls), and in row mode the source of a
// derived result, where a computed column reads as 0 with error 114.

#include <gtest/gtest.h>

#include "../engine/record_test_support.h"
#include "formula_test_support.h"
#include "values/parse_value.h"

namespace {

using namespace formula_test;
using namespace record_test;

// Formulas are compiled against a list of available columns and a recordset, then evaluated on
// that recordset's current record. The fixture fills one record, leaves two of its columns null
// and lists all six columns as already placed in the output. The first test reads them straight
// from the stored table. The second puts a hand-built derived result in between, so that a column
// is reached through its source.
struct FormulaColumnsTest : RecordTestBase {
  Recordset* table = nullptr;
  std::vector<AvailableColumn> columns;

  // E and Z are not set and so stay null, one as a text and one as a number. The date in W is 100
  // seconds after the start of year 0 (1 minute 40), which gives the small number the test
  // expects.
  void SetUp() override {
    RecordTestBase::SetUp();
    MakeTable(u"T", u"N,5,D,8,S,10,W,9,E,10,Z,5");
    table = OpenTable(*db, u"T");
    ASSERT_TRUE(table != nullptr);
    ASSERT_GT(AddRecord(*table), 0);
    Set(1, Int32Value(20), u"");
    FieldValue d;
    ParseValue(u"2.5", d, TypeDouble);
    Set(2, d, u"");
    FieldValue s;
    ParseValue(u"Ab c", s, TypeText);
    Set(3, s, u"Ab c");
    FieldValue w;
    ParseValue(u"01.01.0000 00:01:40", w, TypeDate);
    Set(4, w, u"");
    // The output column equals the table column, so each name is bound to an existing column and
    // compiling adds no hidden one.
    for (std::int16_t i = 1; i <= 6; ++i)
      columns.push_back({table->columns[i].name, table->columns[i].name, u"T", table->columns[i].type, i, i, 255, 1});
  }
  void Set(int column, FieldValue v, std::u16string_view text) {
    ASSERT_EQ(SetFieldValue(*table, column, v, text, false), 0) << db->lastError;
  }
  // A compile error is returned as text, so a case that fails to compile shows its error number in
  // the comparison instead of being evaluated.
  std::u16string Read(std::u16string_view text, int mode) {
    auto p = Compiled(text, mode, &columns, table);
    if (p->errorCode != 0) return u"compile " + FormatIntegerText(p->errorCode);
    return ShownValue(*p, Exact(*p));
  }
};

// The modes give the same text for d*2. [N]/3 is 20/3, shown with ten decimals, and t.n-n proves
// that the name with its table and the bare name reach the same column.
TEST_F(FormulaColumnsTest, columns_of_the_current_record_read_by_their_type) {
  struct Case {
    std::u16string text;
    int mode;
    std::u16string shown;
  } cases[] = {
      {u"n*2", Fixed, u"40"},
      {u"[N]/3", Fixed, u"6.6666666667"},
      {u"d*2", Fixed, u"5"},
      {u"d*2", Double, u"5"},
      {u"d+n", Double, u"22.5"},
      {u"s", Fixed, u"'Ab c'"},
      {u"s+'!'", Fixed, u"'Ab c!'"},
      {u"s='Ab c'", Fixed, u"1"},
      {u"w", Fixed, u"100"},          // a date reads as its seconds
      {u"z+1", Fixed, u"1"},          // a null number reads as 0
      {u"e", Fixed, u"error 1"},      // a null text cannot be read
      {u"e+'x'", Fixed, u"error 1"},
      {u"t.n-n", Fixed, u"0"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(Read(c.text, c.mode)), U8(c.shown)) << U8(c.text);
  // Checked after all the cases, because each compile may append to the table's columns.
  EXPECT_EQ(table->totalColumns, 6) << "every column had its output column";
}

TEST_F(FormulaColumnsTest, row_mode_reads_the_source_and_refuses_a_computed_column) {
  // A derived result over the table: column 1 is the table's N, column 2 is
  // computed.
  Recordset result;
  result.database = db.get();
  result.kind = Derived;
  ResizeColumns(result, 2);
  result.totalColumns = 2;
  result.visibleColumns = 2;
  result.columns[1].source = 1;
  result.columns[1].sourceColumn = 1;
  result.columns[2].source = 1;
  // A source column of -1 together with a formula number marks the column as computed: there is no
  // stored field behind it.
  result.columns[2].sourceColumn = -1;
  result.columns[2].formula = 1;
  result.derived.sources.push_back(table);
  std::vector<AvailableColumn> available = {
      {u"n", u"n", u"T", TypeInt32, 1, 1, 255, 1},
      {u"", u"c", u"q", TypeInt64, -1, 2, 0, 0},
  };

  auto plain = Compiled(u"n+1", Fixed, &available, &result);
  ASSERT_EQ(plain->errorCode, 0);
  FormulaValue v;
  // Column n leads through the result's column 1 to N in the table, which holds 20, so the value
  // is 20 + 1 = 21.
  EvaluateFormula(*plain, v, 1, 1, 0);
  EXPECT_EQ(v.error, 0);
  EXPECT_EQ(v.value, 21);
  EXPECT_EQ(result.derived.current, 1) << "the source of the column read is current";
  EXPECT_EQ(plain->rowMode, 1);

  // Cleared so that the error found at the end can come only from the computed column.
  db->lastError = 0;
  auto computed = Compiled(u"c+1", Fixed, &available, &result);
  // Compiling does not refuse the computed column. The refusal comes during evaluation and is
  // reported in the database's lastError, while the formula's own error stays 0 and the sum
  // becomes 0 + 1.
  ASSERT_EQ(computed->errorCode, 0);
  EvaluateFormula(*computed, v, 1, 1, 0);
  EXPECT_EQ(v.error, 0) << "the evaluation goes on";
  EXPECT_EQ(v.value, 1) << "the computed column reads as 0";
  EXPECT_EQ(db->lastError, ErrComputedColumnInRow);
}

}  // namespace
