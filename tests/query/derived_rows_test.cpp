// Adding and deleting the rows of a query's result through its sources,
// and searching a column for a text.

#include <gtest/gtest.h>

#include "engine/engine_errors.h"
#include "engine/record/field_access.h"
#include "engine/record/record_edit.h"
#include "platform/core/thread.h"
#include "query_fixture.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;

struct DerivedRowsTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"T", u"ID,12,n,10");
    Add(u"T", {0, u"a"});
    Add(u"T", {0, u"b"});
    Add(u"T", {0, u"c"});
  }
  std::string Current(Recordset& rs, std::int32_t column) {
    FieldValue v;
    const std::u16string text = GetFieldValue(rs, column, v);
    return CellText(v, text);
  }
};

TEST_F(DerivedRowsTest, a_query_row_is_added_through_its_source_table) {
  Recordset* rs = Query(u"select * from T where ID > 0");
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  EXPECT_EQ(rs->kind, Derived);
  EXPECT_NE(rs->canAdd, 0);
  EXPECT_NE(rs->canEdit, 0);
  ASSERT_NE(AddRecord(*rs), 0) << db->lastError << " " << ToUtf8(db->lastErrorText);
  EXPECT_EQ(db->lastError, 0);
  EXPECT_EQ(rs->recordCount, 4);
  EXPECT_EQ(rs->endFlag, 0);
  EXPECT_EQ(Current(*rs, 1), "4") << "the new record's auto-number, read through the row";
  FieldValue v;
  v.type = TypeText;
  v.state = StatusPresent;
  SetFieldValue(*rs, 2, v, u"d", false);
  EXPECT_EQ(RowsOf(*rs), (Rows{"1|a", "2|b", "3|c", "4|d"}));
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select * from T"), (Rows{"1|a", "2|b", "3|c", "4|d"}));
}

TEST_F(DerivedRowsTest, a_query_row_with_values_is_inserted_through_its_source_table) {
  Recordset* rs = Query(u"select n, ID from T where ID > 0");
  ASSERT_TRUE(rs != nullptr);
  FieldValueSet set;
  set.count = 1;
  set.values[1].type = TypeText;
  set.values[1].state = StatusPresent;
  set.texts[1] = u"e";
  LockDatabase(*db);
  EXPECT_NE(InsertRecordValues(*rs, set), 0) << db->lastError;
  UnlockDatabase(*db);
  EXPECT_EQ(Current(*rs, 2), "4");
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select * from T"), (Rows{"1|a", "2|b", "3|c", "4|e"}));
}

TEST_F(DerivedRowsTest, deleting_a_query_row_removes_its_record_and_stands_on_the_row_before) {
  Recordset* rs = Query(u"select * from T where ID > 0");
  ASSERT_TRUE(rs != nullptr);
  ASSERT_NE(MoveFirst(rs), 0);
  ASSERT_NE(MoveNext(*rs), 0);
  EXPECT_EQ(Current(*rs, 2), "b");
  EXPECT_EQ(DeleteRecord(*rs, 0), 0);
  EXPECT_EQ(db->lastError, 0);
  EXPECT_EQ(rs->recordCount, 2);
  EXPECT_EQ(rs->endFlag, 0);
  EXPECT_EQ(Current(*rs, 2), "a") << "the row before the removed one is current";
  ASSERT_NE(MoveNext(*rs), 0);
  EXPECT_EQ(Current(*rs, 2), "c");
  // The first row: no current row is left, and a move goes on with the
  // former second row.
  ASSERT_NE(MoveFirst(rs), 0);
  EXPECT_EQ(DeleteRecord(*rs, 0), 0);
  EXPECT_EQ(rs->cursor, 0);
  EXPECT_EQ(rs->endFlag, 255);
  ASSERT_NE(MoveNext(*rs), 0);
  EXPECT_EQ(Current(*rs, 2), "c");
  EXPECT_EQ(RowsOf(*rs), (Rows{"3|c"}));
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select * from T"), (Rows{"3|c"}));
  EXPECT_EQ(UseCountBytes(u"T"), (std::vector<std::uint8_t>{0, 0}));
  // Without a current row nothing is removed.
  rs = Query(u"select * from T where ID > 0");
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(DeleteRecord(*rs, 0), 0);
  EXPECT_EQ(db->lastError, ErrCannotEdit);
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select * from T"), (Rows{"3|c"}));
}

TEST_F(DerivedRowsTest, rows_of_a_cross_product_are_added_and_deleted_in_every_source) {
  MakeTable(u"U", u"k,12");
  Add(u"U", {0});
  Recordset* rs = Query(u"select n, k from T, U");
  ASSERT_TRUE(rs != nullptr);
  ASSERT_NE(AddRecord(*rs), 0) << db->lastError;
  EXPECT_EQ(Current(*rs, 2), "2") << "U got its second record";
  EXPECT_EQ(DeleteRecord(*rs, 0), 0);
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select ID from T"), (Rows{"1", "2", "3"}));
  EXPECT_EQ(Run(u"select k from U"), (Rows{"1"}));
  // A source that refuses: the record already given to T is taken back.
  rs = Query(u"select n, k from T, U");
  ASSERT_TRUE(rs != nullptr);
  ASSERT_EQ(rs->derived.sources.size(), 2u);
  rs->derived.sources[1]->canAdd = 0;
  EXPECT_EQ(AddRecord(*rs), 0);
  EXPECT_EQ(db->lastError, ErrCannotAdd);
  EXPECT_EQ(rs->recordCount, 3);
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select ID from T"), (Rows{"1", "2", "3"}));
  EXPECT_EQ(Run(u"select k from U"), (Rows{"1"}));
}

TEST_F(DerivedRowsTest, rows_over_a_linked_table_are_added_and_deleted_in_its_database) {
  const std::u16string other = folder.File("other.dbs");
  {
    std::unique_ptr<Database> o = CreateDatabase(other, 0, 0);
    ASSERT_TRUE(o != nullptr);
    ASSERT_EQ(CreateTable(*o, u"Items", DefaultTableKind, u"", u"", OwnSourceKind, u"ID,12,s,10"), 0);
    AddRow(*o, u"Items", {0, u"ten"});
    CloseDatabase(std::move(o), 1);
  }
  ASSERT_EQ(CreateTable(*db, u"Linked", DefaultTableKind, other, u"Items", OwnSourceKind, u""), 0) << db->lastError;
  Recordset* rs = Query(u"select * from Linked where ID > 0");
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  ASSERT_NE(AddRecord(*rs), 0) << db->lastError << " " << ToUtf8(db->lastErrorText);
  EXPECT_EQ(Current(*rs, 1), "2");
  ASSERT_NE(MoveFirst(rs), 0);
  EXPECT_EQ(DeleteRecord(*rs, 0), 0);
  EXPECT_EQ(db->lastError, 0);
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select ID from Linked"), (Rows{"2"}));
  if (db->table.closerThread) platform::WaitThread(*db->table.closerThread);
}

TEST_F(DerivedRowsTest, what_a_result_cannot_change_it_says_and_refuses) {
  // Grouped, joined and loaded results hold no rows of their sources.
  MakeTable(u"U", u"ID,5");
  Add(u"U", {1});
  for (std::u16string_view sql : {u"select count(*) from T", u"select * from T.ID join U.ID"}) {
    Recordset* rs = Query(sql);
    ASSERT_TRUE(rs != nullptr) << ToUtf8(sql);
    EXPECT_EQ(rs->canAdd, 0) << ToUtf8(sql);
    EXPECT_EQ(rs->canEdit, 0) << ToUtf8(sql);
    EXPECT_EQ(AddRecord(*rs), 0);
    EXPECT_EQ(db->lastError, ErrCannotAdd) << ToUtf8(sql);
    CloseRecordset(rs);
  }
  Recordset* rs = Query(u"select * from T", 1);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(rs->kind, Materialized);
  EXPECT_EQ(rs->canAdd, 0);
  CloseRecordset(rs);
  // A Materialized recordset that is allowed to add still adds nothing,
  // and says nothing went wrong.
  rs = OpenTableRecordset(*db, u"T", u"T", 1, 0);
  ASSERT_TRUE(rs != nullptr);
  rs->canAdd = 255;
  db->lastError = 0;
  EXPECT_EQ(AddRecord(*rs), 0);
  EXPECT_EQ(db->lastError, 0);
  FieldValueSet set;
  EXPECT_EQ(InsertRecordValues(*rs, set), 0);
  EXPECT_EQ(db->lastError, 0);
  EXPECT_EQ(rs->recordCount, 3);
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select ID from T"), (Rows{"1", "2", "3"}));
}

TEST_F(DerivedRowsTest, locate_text_searches_after_the_current_row_then_from_the_first) {
  Add(u"T", {0, u"b"});  // rows a, b, c, b
  Recordset* rs = Query(u"select * from T where ID > 0");
  ASSERT_TRUE(rs != nullptr);
  // Without a current row the search begins at the first row.
  EXPECT_EQ(LocateText(*rs, 2, u"b"), 1);
  EXPECT_EQ(Current(*rs, 1), "2");
  // From a match the next one is found; from the last, the first again.
  EXPECT_EQ(LocateText(*rs, 2, u"b"), 1);
  EXPECT_EQ(Current(*rs, 1), "4");
  EXPECT_EQ(LocateText(*rs, 2, u"b"), 1);
  EXPECT_EQ(Current(*rs, 1), "2") << "started on the only later match it comes round in the second pass";
  // Started on the row before the match: the first pass finds it.
  ASSERT_NE(MoveFirst(rs), 0);
  EXPECT_EQ(LocateText(*rs, 2, u"c"), 1);
  EXPECT_EQ(Current(*rs, 1), "3");
  // Started on the matching row itself: the second pass.
  EXPECT_EQ(LocateText(*rs, 2, u"c"), 1);
  EXPECT_EQ(Current(*rs, 1), "3");
  // A number column is searched in its own type.
  EXPECT_EQ(LocateText(*rs, 1, u"1"), 1);
  EXPECT_EQ(Current(*rs, 2), "a");
  // No match: the cursor goes back to where it was.
  ASSERT_NE(MoveNext(*rs), 0);
  EXPECT_EQ(LocateText(*rs, 2, u"zz"), 0);
  EXPECT_EQ(Current(*rs, 2), "b");
  EXPECT_EQ(LocateText(*rs, 0, u"a"), 0);
  EXPECT_EQ(LocateText(*rs, 3, u"a"), 0);
  EXPECT_EQ(Current(*rs, 2), "b");
  CloseRecordset(rs);
  // On a table cursor too.
  rs = OpenTableRecordset(*db, u"T", u"T", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(LocateText(*rs, 2, u"c"), 1);
  EXPECT_EQ(Current(*rs, 1), "3");
  CloseRecordset(rs);
}

}  // namespace
