// The catalog: table creation and columns with their byte layout, the chain
// of table headers, the error codes of CreateTable and AddColumns, lookups
// by name, statement kinds, and a table made by another process.

#include "engine/table/catalog.h"

#include <gtest/gtest.h>

#include "engine/table/column_attributes.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/store/packed_block.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"
#include "values/date_time.h"
#include "record_fixture.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// Runs table creation, column definition and name lookup against a real database file in a
// temporary folder. The fixture makes a new database for each test; its helpers load a table's
// header and then the column block that header refers to, so stored bytes can be compared with
// what the calls report. Tests that write headers or rows by hand then bump the catalog version
// and refresh, because the cached table list follows that version and not the raw bytes. Errors
// are checked through the return code, lastError and lastErrorText together.
std::u16string FormatColumnNumber(int i) {
  std::string digits = std::to_string(i);
  return std::u16string(digits.begin(), digits.end());
}

// Declaration order matters here: path is built from folder, so folder has to be initialised
// first, and db is destroyed before the folder that holds its file.
struct CatalogTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("catalog.dbs");
  std::unique_ptr<Database> db;
  void SetUp() override {
    // Table stamps are part of the bytes some tests damage.
    platform::UseManualLocalTime(kFixedLocalTime);
    db = CreateDatabase(path, 0, 0);
    ASSERT_TRUE(db != nullptr);
  }
  // The database is closed before the base class tears down. The check on db covers a SetUp that
  // failed to create one.
  void TearDown() override {
    if (db) CloseDatabase(std::move(db), 1);
    StorageTestBase::TearDown();
  }
  // Looks the table up and loads its header from the database at each call, so a test sees what
  // the previous call stored. EXPECT is used because ASSERT cannot be used in a function that
  // returns a value; after a failure the returned header means nothing.
  TableHeader Header(std::u16string_view table) {
    TableHeader h;
    EXPECT_TRUE(LoadTableHeader(*db, FindTable(*db, table), h));
    return h;
  }
  // Goes through LoadColumnBlock, so callers get the same plain bytes whether the block is stored
  // packed or raw. For a linked table these bytes hold the link instead of columns.
  ColumnBlockBytes Block(const TableHeader& h) {
    ColumnBlockBytes bytes{};
    EXPECT_TRUE(LoadColumnBlock(*db, h, bytes));
    return bytes;
  }
};

// The record head is 5 bytes for two columns. A (type 5) takes 4 bytes at offset 5, B (type 10)
// takes 8 bytes at offset 9, and 9 + 8 gives the record length 17. The comma at the end of the
// list adds no third column.
TEST_F(CatalogTest, columns_get_offsets_behind_the_record_head) {
  ASSERT_EQ(CreateTable(*db, u"T", 255, u"", u"", u"KOLM", u""), 0);
  ASSERT_EQ(AddColumns(*db, u"T", u"A,5,B,10,"), 0);
  const TableHeader h = Header(u"T");
  EXPECT_EQ(h.columnCount, 2);
  EXPECT_EQ(h.recordLength, 17);
  EXPECT_EQ(h.recordCount, 0);
  EXPECT_LT(h.columnBlock, 0) << "a mostly empty column block is stored packed";
  const ColumnBlockBytes b = Block(h);
  // In the column block, byte i is the type of column i and the 16-bit value at 256 + 2 * i is its
  // offset, so columns 1 and 2 have theirs at 258 and 260. The reference to the name of column 1
  // sits at 776.
  EXPECT_EQ(b[1], 5);
  EXPECT_EQ(b[2], 10);
  EXPECT_EQ(ReadI16(b.data() + 258), 5);
  EXPECT_EQ(ReadI16(b.data() + 260), 9);
  const TextRef name = ReadTextRef(b.data() + 776);
  EXPECT_EQ(ReadText(*db, name.reference, name.storedLength), u"A");
}

// The sign of columnBlock tells the two forms apart: negative for a packed block, positive for a
// raw one. The test writes the unpacked bytes back as a raw block and points the header at it;
// both ReadTableInfo and OpenTableByName must then follow the positive reference.
TEST_F(CatalogTest, a_column_block_stored_raw_reads_like_a_packed_one) {
  ASSERT_EQ(CreateTable(*db, u"T", 255, u"", u"", u"KOLM", u"A,5,B,10"), 0);
  TableHeader h = Header(u"T");
  const ColumnBlockBytes packed = Block(h);
  h.columnBlock = WriteNewBlock(*db, packed.data(), ColumnBlockSize);
  ASSERT_GT(h.columnBlock, 0);
  StoreTableHeader(*db, FindTable(*db, u"T"), h);
  TableInfo info;
  ASSERT_NE(ReadTableInfo(*db, u"T", info, false), 0);
  EXPECT_EQ(info.texts[2], u"B");
  EXPECT_EQ(info.types[2], 10);
  EXPECT_EQ(info.offsets[2], 9);
  Recordset* rs = OpenTableByName(*db, u"T", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(rs->columns[1].name, u"A");
}

// The ninth column makes the head one byte longer: 9 / 8 + 5 = 6. With nine columns of one byte
// each the record length is 6 + 9 = 15.
TEST_F(CatalogTest, nine_columns_need_a_six_byte_record_head) {
  ASSERT_EQ(CreateTable(*db, u"Nine", 255, u"", u"", u"KOLM", u"a,2,b,2,c,2,d,2,e,2,f,2,g,2,h,2,i,2"), 0);
  const TableHeader h = Header(u"Nine");
  const ColumnBlockBytes b = Block(h);
  EXPECT_EQ(ReadI16(b.data() + 258), 6);
  EXPECT_EQ(h.recordLength, 15);
}

// New tables are linked behind the last one: the file header points to SysQueries, that to Alpha,
// Alpha to Beta, and 0 ends the chain. The cached list keeps the same order, so Beta is at index
// 2.
TEST_F(CatalogTest, tables_chain_in_creation_order) {
  const std::int32_t sysQueries = FindTable(*db, u"SysQueries");
  EXPECT_EQ(ReadI32(ReadWholeFile(path).data() + 25), sysQueries)
      << "the first table of an empty file is entered at offset 25";
  ASSERT_EQ(CreateTable(*db, u"Alpha", 255, u"", u"", u"KOLM", u""), 0);
  ASSERT_EQ(CreateTable(*db, u"Beta", 255, u"", u"", u"KOLM", u""), 0);
  EXPECT_EQ(Header(u"SysQueries").nextTable, FindTable(*db, u"Alpha"));
  EXPECT_EQ(Header(u"Alpha").nextTable, FindTable(*db, u"Beta"));
  EXPECT_EQ(Header(u"Beta").nextTable, 0);
  ASSERT_EQ(db->table.tables.size(), 3u);
  EXPECT_EQ(db->table.tables[2].name, u"Beta");
  EXPECT_EQ(db->table.tables[2].kind, 255);
  EXPECT_GT(db->table.tables[2].created, 0);
  EXPECT_EQ(db->table.tables[2].created, db->table.tables[2].modified);
}

// One character too few and one too many must both miss, which rules out a comparison by prefix.
// FindTable returns 0 for no match, otherwise the position of the table's header.
TEST_F(CatalogTest, find_table_compares_names_without_case) {
  EXPECT_NE(FindTable(*db, u"sysqueries"), 0);
  EXPECT_EQ(FindTable(*db, u"sysquerie"), 0);
  EXPECT_EQ(FindTable(*db, u"sysqueriesx"), 0);
}

// Name errors stop CreateTable before a table exists, whereas column errors come after the table
// is made. N2 therefore exists without columns, while 1x was never entered.
TEST_F(CatalogTest, create_and_add_columns_report_their_errors) {
  ASSERT_EQ(CreateTable(*db, u"Used", 255, u"", u"", u"KOLM", u""), 0);
  struct Case {
    std::u16string table;
    std::u16string columns;
    std::int32_t code;
    // An empty detail means no particular text is expected; for code 11 the loop then checks that
    // the text was left alone.
    std::u16string detail;
    const char* why;
  } cases[] = {
      {u"", u"", 11, u"", "empty table name"},
      {u"1x", u"", 11, u"", "table name beginning with a digit"},
      {std::u16string(256, u'a'), u"", 11, u"", "table name of 256 characters"},
      {u"select", u"", 12, u"", "table named like an SQL keyword"},
      {u"sysqueries", u"", 12, u"", "table name already used"},
      {u"N1", u"A,5,a,5", 15, u"", "column names that differ in case only"},
      {u"N2", u"A,1", 10, u"", "type below 2"},
      {u"N3", u"A,22", 10, u"", "type above 21"},
      {u"N4", u"A", 10, u"", "last name without a type"},
      {u"N5", u"from,5", 11, u"from", "column named like an SQL keyword"},
      {u"N6", u" A,5", 11, u" A", "column name beginning with a blank"},
  };
  for (const Case& c : cases) {
    // A known marker makes it visible whether the call wrote a detail text. With code 11 for a bad
    // table name it must survive, with code 11 for a bad column name the column's name replaces
    // it.
    db->lastErrorText = u"before";
    const std::int32_t code = CreateTable(*db, c.table, 255, u"", u"", u"KOLM", c.columns);
    EXPECT_EQ(code, c.code) << c.why;
    EXPECT_EQ(db->lastError, c.code) << c.why;
    if (!c.detail.empty()) {
      EXPECT_EQ(db->lastErrorText, c.detail) << c.why;
    } else if (c.code == 11) {
      EXPECT_EQ(db->lastErrorText, u"before") << "CreateTable leaves the detail text: " << c.why;
    }
  }
  EXPECT_EQ(AddColumns(*db, u"Missing", u"A,5"), 13);
  EXPECT_EQ(db->lastErrorText, u"Missing");
  EXPECT_EQ(FindTable(*db, u"1x"), 0) << "a refused name makes no table";
  EXPECT_NE(FindTable(*db, u"N2"), 0) << "a refused column list leaves the table made";
  EXPECT_EQ(Header(u"N2").columnCount, 0) << "and without columns";
}

// The whole list is checked before a column is defined: in "A,0,B,5" type 0 gives error 10, and
// the valid pair B,5 behind it is not entered either.
TEST_F(CatalogTest, trailing_comma_and_pairs_after_the_first_error) {
  ASSERT_EQ(CreateTable(*db, u"T", 255, u"", u"", u"KOLM", u"A,5,"), 0);
  EXPECT_EQ(Header(u"T").columnCount, 1);
  ASSERT_EQ(CreateTable(*db, u"U", 255, u"", u"", u"KOLM", u""), 0);
  EXPECT_EQ(AddColumns(*db, u"U", u"A,0,B,5"), 10);
  EXPECT_EQ(Header(u"U").columnCount, 0) << "a refused list defines no column";
}

TEST_F(CatalogTest, more_than_255_columns_are_refused_and_nothing_is_written) {
  std::u16string list;
  for (int i = 0; i < 256; ++i) list += u"c" + FormatColumnNumber(i) + u",2,";
  ASSERT_EQ(CreateTable(*db, u"Wide", 255, u"", u"", u"KOLM", u""), 0);
  // Read after the table was made, so that growth of the file can come from the refused AddColumns
  // alone.
  const auto before = ReadWholeFile(path);
  EXPECT_EQ(AddColumns(*db, u"Wide", list), 14);
  EXPECT_EQ(Header(u"Wide").columnCount, 0);
  EXPECT_EQ(ReadWholeFile(path).size(), before.size());
  std::u16string most;
  for (int i = 0; i < 255; ++i) most += u"c" + FormatColumnNumber(i) + u",2,";
  EXPECT_EQ(AddColumns(*db, u"Wide", most), 0);
  const TableHeader h = Header(u"Wide");
  EXPECT_EQ(h.columnCount, 255);
  // 255 / 8 + 5 is a record head of 36 bytes, and 255 one-byte columns follow it, 291 bytes in
  // all.
  EXPECT_EQ(h.recordLength, 255 / 8 + 5 + 255);
}

// The other file is never created, so the test covers how a link is stored and reported, not how
// it is followed. A recordCount of -42 marks the linked table. Both files are in one folder, which
// is why the stored path has "@" in place of the folder. Although ReadTableInfo returns 0, it
// leaves the message in texts[256], the table's own comment.
TEST_F(CatalogTest, linked_table_stores_its_link_folder_relative) {
  const std::u16string other = folder.File("other.dbs");
  ASSERT_EQ(CreateTable(*db, u"Linked", 255, other, u"Kunden", u"KOLM", u""), 0);
  const TableHeader h = Header(u"Linked");
  EXPECT_EQ(h.recordCount, -42);
  EXPECT_EQ(db->table.tables.back().external, 1);
  LinkedTableBlock link;
  DecodeLinkedTableBlock(Block(h), link);
  EXPECT_EQ(link.path, "@other.dbs");
  EXPECT_EQ(link.tableName, "Kunden");
  EXPECT_EQ(link.sourceKind, "KOLM");
  TableInfo info;
  EXPECT_EQ(ReadTableInfo(*db, u"Linked", info, true), 0) << "linked tables do not open yet";
  EXPECT_EQ(info.texts[256], u"Fehler bei EXTERN [KOLM] @other.dbs - Kunden");
  EXPECT_EQ(GetColumnComment(*db, u"Linked", u""), u"Fehler bei EXTERN [KOLM] @other.dbs - Kunden");
}

// The limits count UTF-8 bytes, not characters: "/x/" and 511 two-byte letters are 514 characters
// but 3 + 1,022 = 1,025 bytes. The longest accepted values are 1,023 bytes for the path and 127
// for the table name.
TEST_F(CatalogTest, link_texts_that_do_not_fit_are_refused_before_anything_is_written) {
  const auto before = ReadWholeFile(path);
  struct Case {
    std::u16string path;
    std::u16string table;
    const char* why;
  } cases[] = {
      {u"/x/" + std::u16string(1021, u'p'), u"T", "path of 1,024 UTF-8 bytes"},
      {u"/x/" + std::u16string(511, u'\u00e4'), u"T", "path of 1,025 UTF-8 bytes in 514 characters"},
      {u"/x/o.dbs", std::u16string(128, u't'), "table name of 128 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateTable(*db, u"L", 255, c.path, c.table, u"KOLM", u""), 11) << c.why;
    EXPECT_EQ(FindTable(*db, u"L"), 0) << c.why;
  }
  // Whole contents are compared, not just sizes, so a header or text written before the refusal
  // would show.
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(CreateTable(*db, u"L", 255, u"/x/" + std::u16string(1020, u'p'), std::u16string(127, u't'),
                        u"KOLM", u""),
            0)
      << "1,023 and 127 bytes still fit";
}

// Leading blanks and case do not matter. A bare "pivot" is no statement, while "selection" still
// counts as kind 0. A table name reads as kind 0 as well, and 255 stands for text that is none of
// these.
TEST_F(CatalogTest, statement_kinds) {
  ASSERT_EQ(CreateTable(*db, u"Orders", 255, u"", u"", u"KOLM", u""), 0);
  struct Case {
    std::u16string text;
    StatementKind kind;
  } cases[] = {
      {u"  SeLeCt x from y", 0}, {u"selection", 0}, {u"pivot x", 1}, {u"pivot", 255},
      {u"update t set a=1", 2},  {u"DELETE from t", 3}, {u"insert into t", 4}, {u"append t", 4},
      {u"Orders", 0},            {u"orders", 0},       {u"", 255},              {u"grant", 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetStatementKind(*db, c.text), c.kind) << std::string(c.text.begin(), c.text.end());
  }
}

TEST_F(CatalogTest, saved_queries_are_read_from_sys_queries) {
  ASSERT_TRUE(db->record.savedQueryRecordset != nullptr);
  EXPECT_TRUE(db->table.savedQueries.empty());
  EXPECT_EQ(FindSavedQuery(*db, u"Monthly"), 0);
  // A SysQueries row laid down by hand: NAME@5, SQL@13, CREATE@21,
  // MODIFIED@29, COMMENT@37, TYP@45, 46 bytes.
  TextRef name, sql;
  WriteText(*db, u"Monthly", &name, false);
  WriteText(*db, u"pivot sum(a) select b from T group by c", &sql, false);
  // The column numbers and offsets have to match the SysQueries layout, 46 bytes per record.
  // Column 5, the comment, is left unset.
  record_test::RecordBytes row(46);
  row.Pair(1, 5, name.reference, name.storedLength)
      .Pair(2, 13, sql.reference, sql.storedLength)
      .I64(3, 21, 1000)
      .I64(4, 29, 2000)
      .I8(6, 45, 1);
  const std::int32_t at = record_test::AppendByHand(*db, FindTable(*db, u"SysQueries"), row);
  EXPECT_TRUE(db->table.savedQueries.empty()) << "rows reach the catalog with the next version change";
  // The cached list is rebuilt when the version has moved, so the bump has to come before the
  // refresh; without it the new row would stay unseen.
  BumpCatalogVersion(*db);
  RefreshCatalog(*db);
  ASSERT_EQ(db->table.savedQueries.size(), 1u);
  const CatalogEntry& e = db->table.savedQueries[0];
  EXPECT_EQ(e.name, u"Monthly");
  EXPECT_EQ(e.position, at);
  EXPECT_EQ(e.created, 1000);
  EXPECT_EQ(e.modified, 2000);
  EXPECT_EQ(e.kind, 1);
  // A hit returns -1, not a position. The position is left in the cursor of savedQueryRecordset,
  // which is then on the found row.
  EXPECT_EQ(FindSavedQuery(*db, u"MONTHLY"), -1);
  EXPECT_EQ(db->record.savedQueryRecordset->cursor, at);
  EXPECT_EQ(GetSavedQuerySql(*db, u"monthly"), u"pivot sum(a) select b from T group by c");
  EXPECT_EQ(GetStatementKind(*db, u"Monthly"), 1);
  // Saved queries and tables share one set of names, compared without case.
  EXPECT_EQ(CreateTable(*db, u"monthly", 255, u"", u"", u"KOLM", u""), 12);
  EXPECT_TRUE(OpenTableRecordset(*db, u"m", u"Monthly", 0, 0) == nullptr)
      << "running a saved query's SQL is not available: no recordset, a clear error";
  EXPECT_NE(db->lastError, 0);
}

TEST_F(CatalogTest, a_damaged_chain_is_cut_short_and_not_relinked) {
  ASSERT_EQ(CreateTable(*db, u"Alpha", 255, u"", u"", u"KOLM", u""), 0);
  const std::int32_t alpha = FindTable(*db, u"Alpha");
  TableHeader h = Header(u"SysQueries");
  // The link to Alpha now leads into the middle of nowhere.
  h.nextTable = alpha + 3;
  StoreTableHeader(*db, FindTable(*db, u"SysQueries"), h);
  BumpCatalogVersion(*db);
  RefreshCatalog(*db);
  EXPECT_EQ(db->table.tables.size(), 1u);
  // A new table would be linked behind the last one that can be reached, here SysQueries, and so
  // overwrite the damaged link. CreateTable has to fail instead.
  EXPECT_NE(CreateTable(*db, u"Beta", 255, u"", u"", u"KOLM", u""), 0);
  EXPECT_EQ(Header(u"SysQueries").nextTable, alpha + 3) << "the damaged link stays for repair";
}

// The second byte of a header's modified time, read 3 bytes off, is the top
// byte of the "record count": 0x80 and more make it negative, as a linked
// table's is. The damage must be seen at every time of day.
TEST_F(CatalogTest, a_link_into_a_header_is_seen_as_damage_at_every_time_of_day) {
  struct Case {
    int hour, minute, second;
  } cases[] = {{0, 0, 0},   {3, 7, 9},   {7, 0, 0},    {8, 30, 0},  {10, 0, 0},  {11, 11, 11},
               {12, 34, 56}, {14, 0, 0}, {15, 59, 59}, {17, 0, 0},  {19, 0, 1},  {23, 59, 59}};
  int negativeCounts = 0;
  int positiveCounts = 0;
  for (const Case& c : cases) {
    const std::string when = std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                             std::to_string(c.second);
    // Set before the database is created, because Alpha's stamps are taken from this clock and the
    // damage is read out of them.
    platform::UseManualLocalTime({2024, 5, 17, c.hour, c.minute, c.second});
    const std::u16string file = folder.File("at" + std::to_string(c.hour * 3600 + c.minute * 60 + c.second) + ".dbs");
    auto other = CreateDatabase(file, 0, 0);
    ASSERT_TRUE(other != nullptr) << when;
    ASSERT_EQ(CreateTable(*other, u"Alpha", 255, u"", u"", u"KOLM", u""), 0) << when;
    const std::int32_t alpha = FindTable(*other, u"Alpha");
    const std::int32_t sysQueries = FindTable(*other, u"SysQueries");
    TableHeader h;
    ASSERT_TRUE(LoadTableHeader(*other, alpha, h));
    // The record count is at offset 14 of a header, so read 3 bytes off it covers bytes 17 to 20
    // of Alpha's. Byte 20 holds bits 8 to 15 of the modified time, which makes bit 15 the sign of
    // the misread count.
    ASSERT_EQ(h.modified, EncodeDateTime(2024, 5, 17, c.hour, c.minute, c.second)) << when;
    ((h.modified >> 8) & 0x80) != 0 ? ++negativeCounts : ++positiveCounts;
    ASSERT_TRUE(LoadTableHeader(*other, sysQueries, h));
    h.nextTable = alpha + 3;
    StoreTableHeader(*other, sysQueries, h);
    BumpCatalogVersion(*other);
    RefreshCatalog(*other);
    EXPECT_EQ(other->table.tables.size(), 1u) << "the header 3 bytes into Alpha's is no table at " << when;
    EXPECT_NE(CreateTable(*other, u"Beta", 255, u"", u"", u"KOLM", u""), 0) << when;
    ASSERT_TRUE(LoadTableHeader(*other, sysQueries, h));
    EXPECT_EQ(h.nextTable, alpha + 3) << "the damaged link stays for repair at " << when;
    CloseDatabase(std::move(other), 1);
  }
  // Both signs have to occur among the twelve times, otherwise one way of misreading the header
  // would go untested.
  EXPECT_GE(negativeCounts, 3) << "times whose damaged count reads negative";
  EXPECT_GE(positiveCounts, 3) << "times whose damaged count reads positive";
}

// A second handle on the same file plays the other process. No refresh is called here: FindTable
// and CreateTable on db must notice the changed catalog themselves.
TEST_F(CatalogTest, table_made_by_another_process_is_found_without_reopening) {
  auto other = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(other != nullptr);
  EXPECT_EQ(FindTable(*db, u"Elsewhere"), 0);
  ASSERT_EQ(CreateTable(*other, u"Elsewhere", 255, u"", u"", u"KOLM", u"X,8"), 0);
  EXPECT_NE(FindTable(*db, u"Elsewhere"), 0);
  TableInfo info;
  ASSERT_NE(ReadTableInfo(*db, u"Elsewhere", info, false), 0);
  EXPECT_EQ(info.texts[1], u"X");
  EXPECT_EQ(info.types[1], 8);
  EXPECT_EQ(info.types[2], 5) << "types past the last column read as 5";
  EXPECT_EQ(CreateTable(*db, u"elsewhere", 255, u"", u"", u"KOLM", u""), 12)
      << "the name check sees the other process's table too";
  CloseDatabase(std::move(other), 1);
}

// The new columns go behind the old ones: head 5, A and B 4 each, C 8, so D starts at 5 + 4 + 4 +
// 8 = 21 and the record is 22 bytes long. Code 14 here means a name already taken, the same code
// that too many columns give.
TEST_F(CatalogTest, columns_added_to_a_defined_table_are_appended_by_restructuring) {
  ASSERT_EQ(CreateTable(*db, u"T", 255, u"", u"", u"KOLM", u"A,5"), 0);
  EXPECT_EQ(AddColumns(*db, u"T", u"B,5,C,10"), 0);
  EXPECT_EQ(AddColumn(*db, u"T", u"B", 5, false), 14) << "the name is taken";
  EXPECT_EQ(AddColumn(*db, u"T", u"D", 2, false), 0);
  EXPECT_EQ(Header(u"T").columnCount, 4);
  EXPECT_EQ(Header(u"T").recordLength, 5 + 4 + 4 + 8 + 1);
  TableInfo info;
  ASSERT_NE(ReadTableInfo(*db, u"T", info, false), 0);
  EXPECT_EQ(info.texts[2], u"B");
  EXPECT_EQ(info.texts[3], u"C");
  EXPECT_EQ(info.texts[4], u"D");
  EXPECT_EQ(info.offsets[4], 21);
}

}  // namespace
