// Column default values of new records: each default text is evaluated for
// its column's type through the formula language the engine calls upward.

#include <gtest/gtest.h>

#include "../engine/record_test_support.h"
#include "engine/table/column_attributes.h"
#include "values/parse_value.h"
#include "values/utf8.h"

namespace {

using namespace record_test;

// Default texts are set on the columns of a fresh table, records are added, and the fields are
// read back with their state. Setting a default succeeds even when its text cannot be evaluated;
// the failure shows later as a null field in the new record. Read returns the value and, if asked,
// the text that belongs to it, with columns counted from 1.
struct DefaultValuesTest : RecordTestBase {
  FieldValue Read(Recordset& rs, int column, std::u16string* text = nullptr) {
    FieldValue v;
    const std::u16string t = GetFieldValue(rs, column, v);
    if (text) *text = t;
    return v;
  }
};

TEST_F(DefaultValuesTest, new_records_take_the_values_of_their_default_texts) {
  MakeTable(u"T", u"ID,12,P,14,N,5,S,10,B,10,E,5,D,9,F,8,X,5");
  ASSERT_EQ(SetColumnDefault(*db, u"T", u"ID", u"99"), 0);
  ASSERT_EQ(SetColumnDefault(*db, u"T", u"P", u"1/4"), 0);
  ASSERT_EQ(SetColumnDefault(*db, u"T", u"N", u"6*7"), 0);
  ASSERT_EQ(SetColumnDefault(*db, u"T", u"S", u"'Berlin'"), 0);
  ASSERT_EQ(SetColumnDefault(*db, u"T", u"B", u"Berlin"), 0);
  // Accepted here although it divides by zero, and AddRecord succeeds as well; only column E is
  // left null.
  ASSERT_EQ(SetColumnDefault(*db, u"T", u"E", u"1/0"), 0);
  ASSERT_EQ(SetColumnDefault(*db, u"T", u"D", u"#24.12.2016#"), 0);
  ASSERT_EQ(SetColumnDefault(*db, u"T", u"F", u"1/8"), 0);
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  ASSERT_GT(AddRecord(*rs), 0) << "lastError " << db->lastError;
  // A second record makes the expected auto-number 2, which tells counting apart from a constant
  // start value.
  ASSERT_GT(AddRecord(*rs), 0);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "from the record buffer" : "from the file");
    FieldValue id = Read(*rs, 1);
    EXPECT_EQ(PayloadInt32(id), 2) << "a default on an auto-number column is ignored";
    FieldValue p = Read(*rs, 2);
    EXPECT_EQ(p.state, StatusPresent);
    // The column keeps hundredths: 1/4 = 0.25 is stored as 25.
    EXPECT_EQ(PayloadInt64(p), 25) << "1/4 on two decimals";
    EXPECT_EQ(PayloadInt32(Read(*rs, 3)), 42);
    std::u16string text;
    FieldValue s = Read(*rs, 4, &text);
    EXPECT_EQ(s.state, StatusPresent);
    EXPECT_EQ(ToUtf8(text), "Berlin");
    EXPECT_EQ(Read(*rs, 5).state, StatusNull) << "an unquoted word does not compile: no value, not \"0\"";
    EXPECT_EQ(Read(*rs, 6).state, StatusNull) << "a default that fails leaves its column null";
    FieldValue day;
    ParseValue(u"24.12.2016", day, TypeDate);
    FieldValue d = Read(*rs, 7);
    EXPECT_EQ(d.state, StatusPresent);
    EXPECT_EQ(PayloadInt64(d), PayloadInt64(day));
    EXPECT_EQ(PayloadDouble(Read(*rs, 8)), 0.125);
    EXPECT_EQ(Read(*rs, 9).state, StatusNull) << "no default";
    // Freezing the clock at the present and moving it on by 10000 makes the buffered record count
    // as old, so the second round has to read the file again.
    platform::UseManualClock(platform::NowMs());
    platform::AdvanceManualClock(10000);
  }
  // The counter in the table header has to agree too: the ignored default of 99 must not have
  // moved it.
  EXPECT_EQ(HeaderOf(*db, u"T").autoNumber, 2);
}

// The default compiles and yields a text of length 0, but the field ends up null and not as a
// present, empty text.
TEST_F(DefaultValuesTest, an_empty_text_default_leaves_the_column_null) {
  MakeTable(u"T", u"S,10");
  ASSERT_EQ(SetColumnDefault(*db, u"T", u"S", u"''"), 0);
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  ASSERT_GT(AddRecord(*rs), 0);
  EXPECT_EQ(Read(*rs, 1).state, StatusNull);
}

}  // namespace
