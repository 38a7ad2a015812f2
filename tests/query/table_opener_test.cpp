/*
 * Opens one table in several ways, as a live cursor, a loaded copy, a link into a second database
 * file or a saved query, and checks what each open, close or failure leaves behind. The traces are
 * the use count stored with the table, the count of open recordsets, the list of attached
 * databases, and the error code and text on the database. Failure cases take OpenCount() first and
 * compare it afterwards, so a recordset left over from a refused open shows up. A linked database
 * is closed on a closer thread, so tests that attach one wait for that thread before they end or
 * open the file again.
 */
#include "engine/table/table_opener.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/engine_errors.h"
#include "engine/record/string_pool.h"
#include "engine/upward_calls.h"
#include "query/statements/open_query.h"
#include "query_fixture.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// T holds 3, 1, 2 in the order added, so a result in key order cannot be mistaken for one in
// stored order. The text x occurs twice, which lets the pool test tell shared texts from copied
// ones.
struct TableOpenerTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"T", u"a,5,b,10");
    Add(u"T", {3, u"x"});
    Add(u"T", {1, u"y"});
    Add(u"T", {2, u"x"});
  }
  // Another database file in the folder with one table Items (n int, s text).
  std::u16string MakeOtherDatabase(const std::string& file) {
    const std::u16string other = folder.File(file);
    std::unique_ptr<Database> o = CreateDatabase(other, 0, 0);
    EXPECT_TRUE(o != nullptr);
    EXPECT_EQ(CreateTable(*o, u"Items", DefaultTableKind, u"", u"", OwnSourceKind, u"n,5,s,10"), 0);
    AddRow(*o, u"Items", {10, u"ten"});
    AddRow(*o, u"Items", {20, u"twenty"});
    // Closed before the path is handed out, so the link under test finds a complete file that
    // nobody else holds open.
    CloseDatabase(std::move(o), 1);
    return other;
  }
  // A link is a table created with a file and a table name but no columns of its own. ASSERT_EQ
  // leaves only this helper, so after a failed link the calling test still runs on.
  void Link(std::u16string_view name, std::u16string_view file, std::u16string_view table) {
    ASSERT_EQ(CreateTable(*db, name, DefaultTableKind, file, table, OwnSourceKind, u""), 0) << db->lastError;
  }
  // The thread exists only once a database has been handed to it, hence the check. Call this after
  // the last recordset on the link is closed; earlier there may be nothing to wait for.
  void WaitForCloser() {
    if (db->table.closerThread) platform::WaitThread(*db->table.closerThread);
  }
};

TEST_F(TableOpenerTest, use_counts_follow_the_open_cursors) {
  Recordset* one = OpenTableRecordset(*db, u"T", u"T", 0, 0);
  Recordset* two = OpenQuery(*db, u"T", u"", 0, 0);
  ASSERT_TRUE(one != nullptr && two != nullptr);
  // The count is stored as two bytes, low byte first, so 2 reads as 02 00. Opening by table and
  // opening through the query call raise the same count.
  EXPECT_EQ(UseCountBytes(u"T"), (Bytes{2, 0}));
  CloseRecordset(one);
  CloseRecordset(two);
  EXPECT_EQ(UseCountBytes(u"T"), (Bytes{0, 0}));
  Recordset* loaded = OpenTableRecordset(*db, u"T", u"T", 1, 0);
  ASSERT_TRUE(loaded != nullptr);
  EXPECT_EQ(UseCountBytes(u"T"), (Bytes{0, 0})) << "loading raises and lowers the count";
  CloseRecordset(loaded);
  EXPECT_EQ(UseCountBytes(u"T"), (Bytes{0, 0}));
}

TEST_F(TableOpenerTest, a_table_being_restructured_is_not_opened) {
  // A count of -1, stored as FF FF, marks the table as being restructured. A refused open must
  // neither raise nor lower it, otherwise the mark would turn into an ordinary count; the check
  // after the queries covers this.
  StoreUseCount(*db, FindTable(*db, u"T"), -1);
  ASSERT_EQ(UseCountBytes(u"T"), (Bytes{0xFF, 0xFF}));
  for (std::int32_t load : {0, 1}) {
    const std::size_t before = OpenCount();
    EXPECT_TRUE(OpenTableRecordset(*db, u"T", u"T", load, 0) == nullptr);
    EXPECT_EQ(db->lastError, 17);
    EXPECT_EQ(OpenCount(), before);
  }
  // The query layer reports codes of its own instead of the 17 above, and a bare table name gives
  // a different one from a select.
  ExpectFails(u"T", ErrQueryTableNotFound);
  ExpectFails(u"select a from T", ErrTableNotFound);
  EXPECT_EQ(UseCountBytes(u"T"), (Bytes{0xFF, 0xFF}));
  // No cursor stands behind the mark, so no close would ever remove it; it is taken off by hand.
  StoreUseCount(*db, FindTable(*db, u"T"), 0);
}

TEST_F(TableOpenerTest, loaded_rows_hold_their_values_and_pooled_texts) {
  Recordset* rs = OpenTableRecordset(*db, u"L", u"T", 1, 0);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(rs->kind, Materialized);
  EXPECT_EQ(rs->recordCount, 3);
  EXPECT_EQ(rs->rowSize, 1 + 4 + 8) << "the bitmap, an int32 and a text reference";
  EXPECT_EQ(RowsOf(*rs), (Rows{"3|x", "1|y", "2|x"}));
  // Three rows but two entries: x is pooled once for the rows 3 and 2, y once for row 1.
  EXPECT_EQ(PoolEntryCount(*rs), 2);
  // A text reads with its length in the second value word.
  MoveFirst(rs);
  FieldValue v;
  EXPECT_EQ(GetFieldValue(*rs, 2, v), u"x");
  EXPECT_EQ(PayloadHighWord(v), 1u);
  CloseRecordset(rs);
  MakeTable(u"Empty", u"e,5");
  rs = OpenTableRecordset(*db, u"Empty", u"", 1, 0);
  // A table without rows loads as an empty recordset; null is kept for failure.
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(rs->recordCount, 0);
  CloseRecordset(rs);
  rs = OpenTableRecordset(*db, u"T", u"", 0, 1);
  ASSERT_TRUE(rs != nullptr);
  // Asking for the structure alone gives a Materialized recordset even though the load argument is
  // 0.
  EXPECT_EQ(rs->kind, Materialized);
  EXPECT_EQ(NamesOf(*rs), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(rs->held.rows.empty()) << "structure only";
  CloseRecordset(rs);
}

TEST_F(TableOpenerTest, loading_a_damaged_chain_ends) {
  // The header is read while the chain is still whole, because its first and last record positions
  // are needed to damage the chain and to mend it.
  const TableHeader h = [&] {
    TableHeader t;
    LoadTableHeader(*db, FindTable(*db, u"T"), t);
    return t;
  }();
  std::uint8_t next[4];
  const struct {
    std::int32_t link;
    const char* what;
  } cases[] = {
      {h.firstRecord, "a chain that comes back to its first record"},
      {100, "a link into the file header"},
      {0x7FFFFF00, "a link past the end of the file"},
  };
  for (const auto& c : cases) {
    WriteI32(next, c.link);
    // The first four bytes of a record link to the next one. Overwriting them in the last record
    // keeps all three rows readable, so the load meets the bad link only after it has already
    // taken rows.
    WriteAt(*db, h.lastRecord, next, 4);
    const std::size_t before = OpenCount();
    EXPECT_TRUE(OpenTableRecordset(*db, u"T", u"T", 1, 0) == nullptr) << c.what;
    EXPECT_EQ(db->lastError, ErrTableNotFound) << c.what;
    EXPECT_EQ(ToUtf8(db->lastErrorText), "beschädigt: T") << c.what;
    EXPECT_EQ(OpenCount(), before) << c.what;
    // Loading raises the use count for its duration, so the failing path has to lower it again
    // too.
    EXPECT_EQ(UseCountBytes(u"T"), (Bytes{0, 0})) << c.what;
  }
  // A link of 0 ends the chain. With it back in place the three rows are found again.
  WriteI32(next, 0);
  WriteAt(*db, h.lastRecord, next, 4);
  EXPECT_EQ(Run(u"select a from T").size(), 3u);
}

TEST_F(TableOpenerTest, linked_tables_share_one_attached_database) {
  const std::u16string other = MakeOtherDatabase("other.dbs");
  Link(u"L1", other, u"Items");
  Link(u"L2", other, u"Items");
  Recordset* one = OpenQuery(*db, u"L1", u"", 0, 0);
  ASSERT_TRUE(one != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  Recordset* two = OpenTableRecordset(*db, u"L2", u"L2", 0, 0);
  ASSERT_TRUE(two != nullptr);
  ASSERT_EQ(db->table.linkedDatabases.size(), 1u);
  // One entry used twice: the count follows the open recordsets, not the number of links.
  EXPECT_EQ(db->table.linkedDatabases[0].useCount, 2);
  EXPECT_EQ(one->kind, Derived);
  // The recordset carries its share of the attached database, and closing it gives that share
  // back.
  EXPECT_EQ(one->ownsLinkedDatabase, 1);
  EXPECT_EQ(RowsOf(*one), (Rows{"10|ten", "20|twenty"}));
  // This query uses the attached database as well, and must release it when it closes. If it did
  // not, closing the first recordset below would leave 2 instead of 1.
  EXPECT_EQ(Run(u"select s from L2 order by s desc"), (Rows{"twenty", "ten"}));
  CloseRecordset(one);
  ASSERT_EQ(db->table.linkedDatabases.size(), 1u);
  EXPECT_EQ(db->table.linkedDatabases[0].useCount, 1);
  CloseRecordset(two);
  EXPECT_TRUE(db->table.linkedDatabases.empty()) << "the last user hands the database to the closer";
  // The list is already empty while the file may still be closing, so opening it again without
  // this wait would race with the closer thread.
  WaitForCloser();
  // The other file is free again: its first opener may open it.
  std::unique_ptr<Database> again = OpenDatabase(other, 0, 1);
  ASSERT_TRUE(again != nullptr);
  CloseDatabase(std::move(again), 1);
}

TEST_F(TableOpenerTest, a_linked_table_without_columns_still_has_its_rows) {
  const std::u16string other = folder.File("bare.dbs");
  {
    std::unique_ptr<Database> o = CreateDatabase(other, 0, 0);
    ASSERT_TRUE(o != nullptr);
    // No columns at all, so the two rows added next differ in nothing and only their number can be
    // checked.
    ASSERT_EQ(CreateTable(*o, u"Bare", DefaultTableKind, u"", u"", OwnSourceKind, u""), 0);
    AddRow(*o, u"Bare", {});
    AddRow(*o, u"Bare", {});
    CloseDatabase(std::move(o), 1);
  }
  Link(u"LB", other, u"Bare");
  Recordset* rs = OpenTableRecordset(*db, u"LB", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  EXPECT_EQ(rs->visibleColumns, 0);
  EXPECT_GE(rs->rowSize, 1) << "a row of no columns is still a row";
  EXPECT_EQ(rs->recordCount, 2);
  EXPECT_EQ(RowsOf(*rs).size(), 2u);
  CloseRecordset(rs);
  WaitForCloser();
}

TEST_F(TableOpenerTest, another_spelling_of_the_same_file_is_the_same_attached_database) {
  const std::u16string other = MakeOtherDatabase("other.dbs");
  // The directory has to exist, or the file system could not resolve the path that leads through
  // it and back.
  std::filesystem::create_directory(std::filesystem::path(folder.File("sub")));
  Link(u"L1", other, u"Items");
  Link(u"L2", folder.File("sub/../other.dbs"), u"Items");
  Recordset* one = OpenTableRecordset(*db, u"L1", u"", 0, 0);
  Recordset* two = OpenTableRecordset(*db, u"L2", u"", 0, 0);
  ASSERT_TRUE(one != nullptr && two != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  // Comparing the paths as text would give two entries with one use each.
  ASSERT_EQ(db->table.linkedDatabases.size(), 1u);
  EXPECT_EQ(db->table.linkedDatabases[0].useCount, 2);
  CloseRecordset(two);
  CloseRecordset(one);
  WaitForCloser();
}

TEST_F(TableOpenerTest, a_missing_or_unknown_linked_database_fails_with_19) {
  const std::u16string missing = folder.File("missing.dbs");
  // Creating the link succeeds without the file; the path is tried only when the table is opened.
  Link(u"Gone", missing, u"Items");
  const std::size_t before = OpenCount();
  EXPECT_TRUE(OpenTableRecordset(*db, u"Gone", u"", 0, 0) == nullptr);
  EXPECT_EQ(db->lastError, 19);
  EXPECT_EQ(db->lastErrorText, missing) << "the expanded path";
  EXPECT_EQ(OpenCount(), before);
  EXPECT_TRUE(db->table.linkedDatabases.empty());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(missing))) << "no file is made for it";
  ExpectFails(u"select * from Gone", ErrTableNotFound);
  ExpectFails(u"Gone", ErrQueryTableNotFound);
  // A table the other database does not have.
  const std::u16string other = MakeOtherDatabase("other.dbs");
  Link(u"Wrong", other, u"Nothing");
  EXPECT_TRUE(OpenTableRecordset(*db, u"Wrong", u"", 0, 0) == nullptr);
  // 20 means the other database was opened but its table was not, while 19 above means the
  // database itself could not be had. Here it was attached for a moment, so it must leave the list
  // again.
  EXPECT_EQ(db->lastError, 20);
  EXPECT_TRUE(db->table.linkedDatabases.empty());
  WaitForCloser();
}

TEST_F(TableOpenerTest, a_link_of_another_source_kind_fails_through_the_foreign_opener) {
  // The file and its table Items both exist, so only the source kind can make the open fail.
  const std::u16string other = MakeOtherDatabase("other.dbs");
  ASSERT_EQ(CreateTable(*db, u"Sheet", DefaultTableKind, other, u"Items", u"XLS", u""), 0) << db->lastError;
  const std::size_t before = OpenCount();
  EXPECT_TRUE(OpenTableRecordset(*db, u"Sheet", u"", 0, 0) == nullptr);
  EXPECT_EQ(db->lastError, 19);
  EXPECT_EQ(db->lastErrorText, u"Format nicht bekannt");
  EXPECT_EQ(OpenCount(), before);
  EXPECT_TRUE(db->table.linkedDatabases.empty()) << "nothing is attached for it";
  ExpectFails(u"select * from Sheet", ErrTableNotFound);
  // The opener itself opens nothing, for any kind and table.
  db->lastError = 0;
  EXPECT_TRUE(OpenForeignTableRecordset(*db, nullptr, u"XLS", u"Items", 0, 0) == nullptr);
  EXPECT_EQ(db->lastError, 19);
  EXPECT_EQ(db->lastErrorText, u"Format nicht bekannt");
  EXPECT_EQ(OpenCount(), before);
}

TEST_F(TableOpenerTest, a_link_back_to_an_open_database_is_refused_at_once) {
  // To itself, under its own name and under another spelling.
  Link(u"Me", path, u"T");
  std::filesystem::create_directory(std::filesystem::path(folder.File("sub")));
  Link(u"AlsoMe", folder.File("sub/../query.dbs"), u"T");
  for (std::u16string_view name : {u"Me", u"AlsoMe"}) {
    const std::size_t before = OpenCount();
    EXPECT_TRUE(OpenTableRecordset(*db, name, u"", 0, 0) == nullptr) << ToUtf8(name);
    EXPECT_EQ(db->lastError, 19) << ToUtf8(name);
    EXPECT_EQ(OpenCount(), before);
  }
  // In a cycle: this database links to B, whose table links back here.
  const std::u16string b = MakeOtherDatabase("b.dbs");
  {
    std::unique_ptr<Database> o = OpenDatabase(b, 0, 1);
    ASSERT_TRUE(o != nullptr);
    // Back in b.dbs points at ToB here, and ToB below points at Back, so following the links would
    // never reach a stored table.
    ASSERT_EQ(CreateTable(*o, u"Back", DefaultTableKind, path, u"ToB", OwnSourceKind, u""), 0);
    CloseDatabase(std::move(o), 1);
  }
  Link(u"ToB", b, u"Back");
  EXPECT_TRUE(OpenTableRecordset(*db, u"ToB", u"", 0, 0) == nullptr);
  // 20 and not 19 as for the direct links: b.dbs itself can be opened, and the refusal comes one
  // step further on, when its table Back leads to this database again.
  EXPECT_EQ(db->lastError, 20);
  EXPECT_TRUE(db->table.linkedDatabases.empty());
  WaitForCloser();
  EXPECT_EQ(UseCountBytes(u"T"), (Bytes{0, 0}));
}

TEST_F(TableOpenerTest, a_name_that_is_no_table_runs_its_saved_query_through_the_query_calls) {
  SaveQuery(u"Big", u"select a from T where a > 1");
  Recordset* rs = OpenTableRecordset(*db, u"m", u"Big", 0, 0);
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  EXPECT_EQ(rs->name, u"m") << "the saved query runs under the alias";
  EXPECT_EQ(RowsOf(*rs), (Rows{"3", "2"}));
  CloseRecordset(rs);

  // Without the query engine the engine neither runs the saved query nor
  // takes its name for a missing table, and leaves nothing open.
  const QueryCalls registered = RegisteredQueryCalls();
  QueryCalls without = registered;
  // Only this one call is taken out; the others stay registered.
  without.openSavedQuery = nullptr;
  RegisterQueryCalls(without);
  const std::size_t before = OpenCount();
  EXPECT_TRUE(OpenTableRecordset(*db, u"m", u"Big", 0, 0) == nullptr);
  EXPECT_EQ(db->lastError, ErrQueryTableNotFound);
  EXPECT_EQ(db->lastErrorText, u"gespeicherte Abfrage Big: die Abfragemaschine ist nicht angemeldet");
  // A name that is neither table nor saved query still counts as a missing table, so the two cases
  // stay apart even without the query engine.
  EXPECT_TRUE(OpenTableRecordset(*db, u"m", u"Nothing", 0, 0) == nullptr);
  EXPECT_EQ(db->lastError, ErrTableNotFound);
  EXPECT_EQ(OpenCount(), before);
  // The registration belongs to the whole program, not to this database, so later tests depend on
  // it being put back. The checks since the change are EXPECTs, which do not return early and skip
  // this line.
  RegisterQueryCalls(registered);
}

TEST_F(TableOpenerTest, a_linked_table_may_name_a_saved_query_of_its_database) {
  const std::u16string other = MakeOtherDatabase("queries.dbs");
  {
    std::unique_ptr<Database> o = OpenDatabase(other, 0, 1);
    ASSERT_TRUE(o != nullptr);
    // The query is saved in the other database and names a table that exists there. Of its rows 10
    // and 20 only the first is below 15, which leaves ten.
    SaveQueryIn(*o, u"Small", u"select s from Items where n < 15");
    CloseDatabase(std::move(o), 1);
  }
  Link(u"LQ", other, u"Small");
  EXPECT_EQ(Run(u"select * from LQ"), (Rows{"ten"}));
  WaitForCloser();
}

}  // namespace
