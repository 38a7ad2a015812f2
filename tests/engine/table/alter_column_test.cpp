// Restructuring a table: inserting, deleting and retyping a column rewrites
// every record into the new layout, keeps the record order, moves comments
// and default values with their columns, frees what only the old layout
// held, and refuses what it cannot do without writing anything but the use
// count it gives back.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/table/alter_column.h"
#include "engine/store/blob.h"
#include "engine/table/column_attributes.h"
#include "engine/table/info_window.h"
#include "engine/store/large_object.h"
#include "engine_consistency.h"
#include "platform/core/clock.h"
#include "platform/core/memory_status.h"
#include "record_test_support.h"
#include "values/number_text.h"

namespace {

using namespace record_test;

// Reads the counter straight from the file header, so a test can take it before and after a call:
// a restructuring that succeeds raises it by exactly one, and a name refused as malformed leaves
// it alone.
int32_t CatalogVersion(Database& db) {
  uint8_t bytes[4];
  ReadAt(db, HeaderCatalogVersionOffset, bytes, 4);
  return ReadI32(bytes);
}

// Stores `x` as raw integer payload of the width the type has in a record. For an 8-byte type that
// is the bit pattern of the integer, so a double made from 1 does not hold 1.0. Widths other than
// 8 and 4 set the low byte alone, so `x` must then lie within 0 to 255.
FieldValue TypedValue(FieldType type, int64_t x) {
  FieldValue v;
  v.type = type;
  v.state = StatusPresent;
  if (StoredWidth(type) == 8) SetPayloadInt64(v, x);
  else if (StoredWidth(type) == 4) SetPayloadInt32(v, static_cast<int32_t>(x));
  else v.value[0] = static_cast<uint8_t>(x);
  return v;
}

// Marks a text as present without carrying its characters; these go into the `texts` entry of the
// same index in the FieldValueSet. Without such an entry the set's own default text stands.
FieldValue TextValue() {
  FieldValue v;
  v.type = TypeText;
  v.state = StatusPresent;
  return v;
}

// Fixture whose helpers go through a recordset of their own and close it again, so that between
// calls no use count is left that would make AlterColumn refuse the table.
struct AlterColumnTest : RecordTestBase {
  // The whole-file checks refuse to scan when memory seems short, and the
  // memory guard changes how writes are held: neither may depend on what
  // the other programs of a busy machine take.
  void SetUp() override {
    platform::SetMemoryStatusOverride({0x7FFFFFFF, int64_t{8} << 30});
    // Time moves only when a test advances it, which keeps the refresh of the progress window
    // independent of the speed of the machine.
    StartManualClock();
    RecordTestBase::SetUp();
    // Throws away notes left from earlier, so that the notes a test takes come from its own calls.
    TakeInfoWindowNotes();
  }
  void TearDown() override {
    platform::ClearMemoryStatusOverride();
    // One test installs hooks that write into its own static record; they must not stay in place
    // for the tests after it.
    platform::ResetUiHooks();
    RecordTestBase::TearDown();
  }

  // Appends one record: column i of the set gets values[i - 1] (a text
  // value takes texts[i - 1]); an entry of type 0 stays null.
  void Insert(std::u16string_view table, const std::vector<FieldValue>& values,
              const std::vector<std::u16string>& texts = {}) {
    Recordset* rs = OpenTable(*db, table);
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on with
    // the record missing.
    ASSERT_TRUE(rs != nullptr);
    FieldValueSet set;
    set.count = static_cast<int32_t>(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      // The vectors count from 0 but the set counts columns from 1: `values[0]` becomes column 1.
      // A `texts` list shorter than `values` is allowed and leaves the remaining texts untouched.
      set.values[i + 1] = values[i];
      if (i < texts.size()) set.texts[i + 1] = texts[i];
    }
    // The insertion runs inside a lock section of its own; the result is checked before the
    // unlock, while `lastError` still belongs to it.
    LockDatabase(*db);
    EXPECT_NE(InsertRecordValues(*rs, set), 0) << "lastError " << db->lastError;
    UnlockDatabase(*db);
    // Closing gives back the use count. A recordset left open here would make the next AlterColumn
    // on this table return 14.
    CloseRecordset(rs);
  }

  // Column `name` of every record in chain order: its text, or for other
  // types the integer payload as text; "null" for a null value.
  std::vector<std::u16string> Column(std::u16string_view table, std::u16string_view name) {
    std::vector<std::u16string> out;
    Recordset* rs = OpenTable(*db, table);
    EXPECT_TRUE(rs != nullptr) << "lastError " << db->lastError;
    // ASSERT cannot be used in a function that returns a value, so the failure is noted above and
    // an empty list returned.
    if (rs == nullptr) return out;
    const int32_t column = FindField(*rs, name);
    EXPECT_NE(column, 0) << "no column named so";
    // MoveFirst and MoveNext give 0 when there is no further record, so a table without records
    // yields an empty list.
    for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      FieldValue v;
      const std::u16string text = GetFieldValue(*rs, column, v);
      // The state has to be looked at before the type: a null value has no payload worth printing,
      // whatever its column type.
      if (v.state != StatusPresent) out.push_back(u"null");
      else if (v.type == TypeText) out.push_back(text);
      else if (v.type == TypeBlob || v.type == TypeLargeObject)
        out.push_back(u"data:" + FormatIntegerText(static_cast<int64_t>(v.data.size())));
      else if (StoredWidth(v.type) == 8) out.push_back(FormatIntegerText(PayloadInt64(v)));
      else if (StoredWidth(v.type) == 4) out.push_back(FormatIntegerText(PayloadInt32(v)));
      else out.push_back(FormatIntegerText(v.value[0]));
    }
    CloseRecordset(rs);
    return out;
  }
};

// ---- Inserting ------------------------------------------------------------

TEST_F(AlterColumnTest, an_auto_number_column_numbers_the_records_from_the_last_one) {
  MakeTable(u"A", u"A,5");
  for (int32_t x : {10, 20, 30}) Insert(u"A", {TypedValue(TypeInt32, x)});
  // A record starts with a 4-byte link and the null bitmap, here one byte; with the 4-byte integer
  // that makes 4 + 1 + 4 = 9. The new column adds 4 more, giving 13.
  EXPECT_EQ(HeaderOf(*db, u"A").recordLength, 9);
  const int32_t version = CatalogVersion(*db);

  EXPECT_EQ(AddColumn(*db, u"A", u"N", TypeAutoNumber, false), 0);

  const TableHeader h = HeaderOf(*db, u"A");
  EXPECT_EQ(h.recordLength, 13);
  EXPECT_EQ(h.columnCount, 2);
  // The counter must end at the highest number handed out, here 3 for three records, so that the
  // next record inserted does not repeat one.
  EXPECT_EQ(h.autoNumber, 3);
  EXPECT_EQ(h.recordCount, 3);
  EXPECT_EQ(h.useCount, 0);
  EXPECT_EQ(CatalogVersion(*db), version + 1);
  EXPECT_EQ(Column(u"A", u"A"), (std::vector<std::u16string>{u"10", u"20", u"30"})) << "order kept";
  // Numbers are given from the end of the chain to its start: the last record (30) gets 1, the
  // first (10) gets 3. The chain itself is not reversed, as the check of column A shows.
  EXPECT_EQ(Column(u"A", u"N"), (std::vector<std::u16string>{u"3", u"2", u"1"}));
  engine_check::ExpectFreeAreasUnreachable(*db);
  engine_check::ExpectNoLeakedSpace(*db);
}

TEST_F(AlterColumnTest, an_eighth_column_grows_the_bitmap_by_one_byte) {
  MakeTable(u"S", u"C1,2,C2,2,C3,2,C4,2,C5,2,C6,2,C7,2");
  // 4 bytes of link, 1 of bitmap and 7 columns of one byte each.
  EXPECT_EQ(HeaderOf(*db, u"S").recordLength, 12);
  std::vector<FieldValue> values;
  for (int i = 1; i <= 7; ++i) values.push_back(TypedValue(TypeInt8, i * 11));
  // C4 is null before the change, so the test also shows that a null bit is carried over when the
  // bitmap grows and the data behind it shifts.
  values[3] = FieldValue{};  // C4 null
  Insert(u"S", values);

  EXPECT_EQ(AddColumn(*db, u"S", u"C8", TypeInt8, false), 0);
  const TableHeader h = HeaderOf(*db, u"S");
  // Two bytes more for a one-byte column: 4 + 2 + 8 = 14, since bit 8 does not fit into the first
  // bitmap byte.
  EXPECT_EQ(h.recordLength, 14);
  TableInfo info;
  ASSERT_NE(ReadTableInfo(*db, u"S", info, false), 0);
  // The first column now starts at 6, behind the link and two bitmap bytes; with a one-byte bitmap
  // it started at 5.
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(info.offsets[i], 5 + i) << "column " << i;
  EXPECT_EQ(Column(u"S", u"C1"), std::vector<std::u16string>{u"11"});
  EXPECT_EQ(Column(u"S", u"C4"), std::vector<std::u16string>{u"null"});
  EXPECT_EQ(Column(u"S", u"C7"), std::vector<std::u16string>{u"77"});
  EXPECT_EQ(Column(u"S", u"C8"), std::vector<std::u16string>{u"null"}) << "bit 8, in the second byte";
}

TEST_F(AlterColumnTest, an_insert_in_the_middle_moves_later_columns_and_their_comments_up) {
  MakeTable(u"T", u"A,5,B,10");
  Insert(u"T", {TypedValue(TypeInt32, 7), TextValue()}, {u"", u"sieben"});
  SetColumnComment(*db, u"T", u"B", u"zu B");
  SetColumnDefault(*db, u"T", u"B", u"'x'");
  // An empty column name addresses the comment of the table itself, which must not move with the
  // columns.
  SetColumnComment(*db, u"T", u"", u"die Tabelle");

  // Position 2 is the slot B holds now. M takes it and B becomes column 3, so B's name, comment
  // and default all have to go from index 2 to 3.
  EXPECT_EQ(AlterColumn(*db, u"T", u"M", TypeInt16, AlterInsert, 2, false), 0);
  TableInfo info;
  ASSERT_NE(ReadTableInfo(*db, u"T", info, true), 0);
  EXPECT_EQ(info.texts[1], u"A");
  EXPECT_EQ(info.texts[2], u"M");
  EXPECT_EQ(info.texts[3], u"B");
  EXPECT_EQ(info.types[2], TypeInt16);
  EXPECT_EQ(info.texts[TableInfoColumnComments + 3], u"zu B");
  // M must start without a comment; B's old text left at index 2 would show up as M's.
  EXPECT_EQ(info.texts[TableInfoColumnComments + 2], u"");
  EXPECT_EQ(info.texts[TableInfoDefaults + 3], u"'x'");
  EXPECT_EQ(info.texts[TableInfoCommentText], u"die Tabelle");
  EXPECT_EQ(Column(u"T", u"B"), std::vector<std::u16string>{u"sieben"});
  EXPECT_EQ(Column(u"T", u"M"), std::vector<std::u16string>{u"null"});
  engine_check::ExpectTextNodeCountsMatch(*db);
  engine_check::ExpectNoLeakedSpace(*db);
}

// ---- Deleting -------------------------------------------------------------

TEST_F(AlterColumnTest, deleting_a_text_column_frees_its_texts_and_moves_later_comments_down) {
  MakeTable(u"T", u"A,5,B,10,C,5");
  const std::u16string longText(300, u'x');
  // One long and one short text, so that freeing is tried on texts of very different length.
  Insert(u"T", {TypedValue(TypeInt32, 1), TextValue(), TypedValue(TypeInt32, 100)}, {u"", longText});
  Insert(u"T", {TypedValue(TypeInt32, 2), TextValue(), TypedValue(TypeInt32, 200)}, {u"", u"kurz"});
  SetColumnComment(*db, u"T", u"B", u"weg");
  SetColumnComment(*db, u"T", u"C", u"zu C");

  EXPECT_EQ(AlterColumn(*db, u"T", u"b", 0, AlterDelete, 0, false), 0) << "names compare in upper case";
  TableInfo info;
  ASSERT_NE(ReadTableInfo(*db, u"T", info, true), 0);
  EXPECT_EQ(info.header.columnCount, 2);
  // 4 + 1 + 4 + 4 = 13: only the slots of A and C are left behind the head.
  EXPECT_EQ(info.header.recordLength, 13);
  EXPECT_EQ(info.texts[2], u"C");
  // C moved from column 3 to column 2, and its comment must have replaced the one of the deleted B
  // there.
  EXPECT_EQ(info.texts[TableInfoColumnComments + 2], u"zu C");
  EXPECT_EQ(Column(u"T", u"C"), (std::vector<std::u16string>{u"100", u"200"}));
  engine_check::ExpectTextNodeCountsMatch(*db);
  engine_check::ExpectFreeAreasUnreachable(*db);
  engine_check::ExpectNoLeakedSpace(*db) ;
}

TEST_F(AlterColumnTest, deleting_the_only_column_keeps_records_of_their_head) {
  MakeTable(u"T", u"A,8");
  Insert(u"T", {TypedValue(TypeDouble, 1)});
  Insert(u"T", {TypedValue(TypeDouble, 2)});
  EXPECT_EQ(AlterColumn(*db, u"T", u"A", 0, AlterDelete, 0, false), 0);
  const TableHeader h = HeaderOf(*db, u"T");
  EXPECT_EQ(h.columnCount, 0);
  // The head alone: 4 bytes of link and 1 of bitmap. The records stay in the chain and in the
  // count although they hold no values any more.
  EXPECT_EQ(h.recordLength, 5);
  EXPECT_EQ(h.recordCount, 2);
  // The walk reports, for each table, how many records of the header's count it did not reach; 0
  // means both records are still linked.
  EXPECT_TRUE(engine_check::WalkEveryTable(*db)[u"T"] == 0);
  engine_check::ExpectNoLeakedSpace(*db);
}

// ---- Changing a type ------------------------------------------------------

struct Retype {
  const char* why;
  FieldType to;
  // What Column gives for the first record after the change, whose V was 42. The second record's V
  // is null and must stay null in every case.
  std::u16string reads;
};

TEST_F(AlterColumnTest, a_retyped_column_holds_its_value_converted) {
  const std::vector<Retype> cases = {
      {"an integer becomes its decimal text", TypeText, u"42"},
      {"an integer gives no BLOB", TypeBlob, u"null"},
      {"an integer gives no large object", TypeLargeObject, u"null"},
      {"a wider integer", TypeInt64, u"42"},
      {"a fixed decimal with two places", TypeFixed2, u"4200"},
      {"the same type copies the value", TypeInt32, u"42"},
  };
  for (const Retype& c : cases) {
    SCOPED_TRACE(c.why);
    // The type number in the name gives every case a table of its own in the one database, so the
    // checks after the loop cover the results of all conversions together.
    const std::u16string table = u"R" + FormatIntegerText(c.to);
    MakeTable(table, u"K,5,V,5,W,10");
    Insert(table, {TypedValue(TypeInt32, 1), TypedValue(TypeInt32, 42), TextValue()}, {u"", u"", u"hinten"});
    Insert(table, {TypedValue(TypeInt32, 2), FieldValue{}, TextValue()}, {u"", u"", u"auch"});
    EXPECT_EQ(AlterColumn(*db, table, u"V", c.to, AlterChangeType, 0, false), 0);
    // For the two-place decimal the payload counts hundredths, so 42 is stored as 4200. An integer
    // has no BLOB or large-object form and becomes null, which is not an error: the call still
    // returns 0.
    EXPECT_EQ(Column(table, u"V"), (std::vector<std::u16string>{c.reads, u"null"}));
    EXPECT_EQ(Column(table, u"W"), (std::vector<std::u16string>{u"hinten", u"auch"}))
        << "the slots behind move by the difference of the widths";
    // K lies before the retyped column at offset 5 and must not move, while W behind V goes, for
    // the 8-byte integer, from offset 13 to 17.
    EXPECT_EQ(Column(table, u"K"), (std::vector<std::u16string>{u"1", u"2"}));
  }
  engine_check::ExpectTextNodeCountsMatch(*db);
  engine_check::ExpectNoLeakedSpace(*db);
}

TEST_F(AlterColumnTest, a_text_retyped_to_auto_number_raises_the_counter_to_its_largest_value) {
  MakeTable(u"T", u"V,10");
  Insert(u"T", {TextValue()}, {u"17"});
  Insert(u"T", {TextValue()}, {u"5"});
  EXPECT_EQ(AlterColumn(*db, u"T", u"V", TypeAutoNumber, AlterChangeType, 0, false), 0);
  EXPECT_EQ(Column(u"T", u"V"), (std::vector<std::u16string>{u"17", u"5"}));
  // The counter follows the largest converted value, 17, not the number of records, which is 2.
  // The values themselves are kept and not numbered anew.
  EXPECT_EQ(HeaderOf(*db, u"T").autoNumber, 17);
  engine_check::ExpectTextNodeCountsMatch(*db);
  engine_check::ExpectNoLeakedSpace(*db);
}

TEST_F(AlterColumnTest, a_blob_retyped_to_a_number_becomes_null_and_its_area_is_freed) {
  MakeTable(u"T", u"K,5,B,11");
  const std::vector<uint8_t> contents(700, 0x5A);
  Insert(u"T", {TypedValue(TypeInt32, 1), DataValue(TypeBlob, contents)});
  // A BLOB has no numeric form, so the value is given up. The record then no longer refers to the
  // 700 bytes, and unless their area is freed the check for leaked space finds it.
  EXPECT_EQ(AlterColumn(*db, u"T", u"B", TypeInt32, AlterChangeType, 0, false), 0);
  EXPECT_EQ(Column(u"T", u"B"), std::vector<std::u16string>{u"null"});
  EXPECT_EQ(Column(u"T", u"K"), std::vector<std::u16string>{u"1"});
  engine_check::ExpectFreeAreasUnreachable(*db);
  engine_check::ExpectNoLeakedSpace(*db);
}

TEST_F(AlterColumnTest, a_large_object_retyped_to_text_becomes_null_and_the_object_is_deleted) {
  MakeTable(u"T", u"K,5,L,21");
  const std::vector<uint8_t> contents(300, 0x33);
  Insert(u"T", {TypedValue(TypeInt32, 1), DataValue(TypeLargeObject, contents)});
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  MoveFirst(rs);
  FieldValue v;
  // The type set before the call is part of the request and asks for something other than the
  // plain value; the test uses only the state that comes back.
  v.type = TypeAskStoredSize;
  GetFieldValue(*rs, 2, v);
  ASSERT_EQ(v.state, StatusPresent);
  CloseRecordset(rs);
  const std::vector<uint8_t> record = BytesAt(*db, HeaderOf(*db, u"T").firstRecord, 13);
  // Link 4, bitmap 1 and K 4 bytes put the slot of L at offset 9 of the 13. The id must be taken
  // now, since the rewritten record no longer holds it.
  const int32_t id = ReadI32(record.data() + 9);
  // Proves that the object can be read under this id beforehand; otherwise the 0 expected after
  // the change would show nothing.
  ASSERT_GT(ReadBigData(db->file.bigDataPath, id, 0, nullptr), 0);

  EXPECT_EQ(AlterColumn(*db, u"T", u"L", TypeText, AlterChangeType, 0, false), 0);
  EXPECT_EQ(Column(u"T", u"L"), std::vector<std::u16string>{u"null"});
  EXPECT_EQ(ReadBigData(db->file.bigDataPath, id, 0, nullptr), 0) << "the old object is deleted";
  engine_check::ExpectTextNodeCountsMatch(*db);
}

TEST_F(AlterColumnTest, a_blob_retyped_to_a_large_object_keeps_its_contents) {
  MakeTable(u"T", u"B,11");
  std::vector<uint8_t> contents(900);
  // The pattern repeats only after 256 bytes, so contents that were cut, shifted or filled with
  // one value would not compare equal.
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i * 7);
  Insert(u"T", {DataValue(TypeBlob, contents)});
  EXPECT_EQ(AlterColumn(*db, u"T", u"B", TypeLargeObject, AlterChangeType, 0, false), 0);
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  ASSERT_NE(MoveFirst(rs), 0);
  FieldValue v;
  GetFieldValue(*rs, 1, v);
  EXPECT_EQ(v.type, TypeLargeObject);
  EXPECT_EQ(v.data, contents);
  CloseRecordset(rs);
  engine_check::ExpectNoLeakedSpace(*db);

  // The way back takes the large object as its source. Column shows the size alone, so this
  // direction is checked by its 900 bytes of length and by the space in the file.
  EXPECT_EQ(AlterColumn(*db, u"T", u"B", TypeBlob, AlterChangeType, 0, false), 0);
  EXPECT_EQ(Column(u"T", u"B"), std::vector<std::u16string>{u"data:900"});
  engine_check::ExpectNoLeakedSpace(*db);
}

// ---- Refusals -------------------------------------------------------------

TEST_F(AlterColumnTest, an_existing_name_or_an_open_table_is_refused_and_the_use_count_given_back) {
  MakeTable(u"T", u"A,5");
  Insert(u"T", {TypedValue(TypeInt32, 1)});
  const int32_t length = HeaderOf(*db, u"T").recordLength;

  // The name differs from the existing A only in case and still counts as the same column.
  EXPECT_EQ(AddColumn(*db, u"T", u"a", TypeInt32, false), 14);
  EXPECT_EQ(db->lastError, 14);
  EXPECT_EQ(HeaderOf(*db, u"T").useCount, 0);

  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(HeaderOf(*db, u"T").useCount, 1);
  // B would be a free name, so the 14 comes from the open recordset here, not from a clash of
  // names.
  EXPECT_EQ(AddColumn(*db, u"T", u"B", TypeInt32, false), 14);
  EXPECT_EQ(HeaderOf(*db, u"T").useCount, 1) << "the open recordset's count is left alone";
  CloseRecordset(rs);
  EXPECT_EQ(HeaderOf(*db, u"T").useCount, 0);
  EXPECT_EQ(HeaderOf(*db, u"T").recordLength, length);
  EXPECT_EQ(Column(u"T", u"A"), std::vector<std::u16string>{u"1"});
}

struct Refusal {
  const char* why;
  std::u16string table, column;
  FieldType type;
  int32_t mode;
  // Expected both as the return value and in `lastError`.
  int32_t code;
};

TEST_F(AlterColumnTest, refused_requests_change_nothing_but_what_they_must) {
  MakeTable(u"T", u"A,5");
  Insert(u"T", {TypedValue(TypeInt32, 1)});
  const std::vector<Refusal> cases = {
      {"a missing table", u"Nirgends", u"X", TypeInt32, AlterInsert, 13},
      {"deleting a missing column", u"T", u"X", 0, AlterDelete, 14},
      {"changing a missing column", u"T", u"X", TypeText, AlterChangeType, 14},
      {"a type that cannot be stored", u"T", u"X", 22, AlterInsert, 10},
      {"a type that cannot be stored, on a change", u"T", u"A", 0, AlterChangeType, 10},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.why);
    // Cleared for each case, because several share a code and a value left from the case before
    // would pass the check below.
    db->lastError = 0;
    EXPECT_EQ(AlterColumn(*db, c.table, c.column, c.type, c.mode, 0, false), c.code);
    EXPECT_EQ(db->lastError, c.code);
    // Looked up on T in every case, also when the request named another table: no refusal may
    // leave a use count or a column behind.
    const TableHeader h = HeaderOf(*db, u"T");
    EXPECT_EQ(h.useCount, 0);
    EXPECT_EQ(h.columnCount, 1);
    EXPECT_EQ(Column(u"T", u"A"), std::vector<std::u16string>{u"1"});
  }
}

TEST_F(AlterColumnTest, another_mode_returns_at_once_and_leaves_the_file_byte_for_byte) {
  MakeTable(u"T", u"A,5");
  Insert(u"T", {TypedValue(TypeInt32, 1)});
  // Dropped before both readings of the file, so that the two images are taken under the same
  // conditions and compare what is really in the file.
  DropPageCache(*db);
  const std::vector<uint8_t> before = ReadWholeFile(path);
  db->lastError = 0;
  // 4 and 0 are none of the modes for inserting, deleting or retyping. Progress is asked for, so
  // that the missing window below means the call returned before opening one.
  EXPECT_EQ(AlterColumn(*db, u"T", u"B", TypeInt32, 4, 0, true), 0);
  EXPECT_EQ(AlterColumn(*db, u"T", u"B", TypeInt32, 0, 0, true), 0);
  DropPageCache(*db);
  EXPECT_TRUE(ReadWholeFile(path) == before);
  EXPECT_EQ(db->lastError, 0);
  EXPECT_TRUE(TakeInfoWindowNotes().empty()) << "no progress window";
}

TEST_F(AlterColumnTest, a_malformed_name_is_refused_before_the_lock) {
  MakeTable(u"T", u"A,5");
  const int32_t version = CatalogVersion(*db);
  // A leading digit, no characters at all, a blank inside and a letter outside A to Z.
  for (std::u16string_view name : {u"1x", u"", u"mit blank", u"Ä"}) {
    EXPECT_EQ(AddColumn(*db, u"T", name, TypeInt32, true), 11);
    EXPECT_EQ(db->lastError, 11);
  }
  EXPECT_EQ(CatalogVersion(*db), version);
  EXPECT_EQ(HeaderOf(*db, u"T").columnCount, 1);
}

TEST_F(AlterColumnTest, a_damaged_chain_is_refused_and_the_table_left_as_it_was) {
  MakeTable(u"T", u"A,5");
  Insert(u"T", {TypedValue(TypeInt32, 1)});
  Insert(u"T", {TypedValue(TypeInt32, 2)});
  const TableHeader h = HeaderOf(*db, u"T");
  // The second record links back to the first: a cycle.
  uint8_t link[4];
  // The first 4 bytes of a record are its link. With two records the chain then runs 1, 2, 1, 2
  // and never reaches the 0 that ends it, while the header still counts two.
  WriteI32(link, h.firstRecord);
  LockDatabase(*db);
  WriteAt(*db, h.lastRecord, link, 4);
  UnlockDatabase(*db);
  EXPECT_EQ(AddColumn(*db, u"T", u"B", TypeInt32, false), ErrTableNotFound);
  // The code is shared with a table that does not exist; the text is what tells damage apart.
  EXPECT_EQ(db->lastErrorText, u"beschädigt: T");
  // Header fields alone are compared, since the chain is still a cycle. An unchanged `firstRecord`
  // shows that no half-built new chain was hung into the table.
  const TableHeader after = HeaderOf(*db, u"T");
  EXPECT_EQ(after.useCount, 0);
  EXPECT_EQ(after.columnCount, 1);
  EXPECT_EQ(after.firstRecord, h.firstRecord);
}

// ---- The shared record buffer ---------------------------------------------

TEST_F(AlterColumnTest, a_record_read_before_the_restructure_is_not_read_from_the_buffer_after_it) {
  // Records longer than any catalog block, so that the only free area that
  // fits the second rewrite's record is the one the first rewrite freed.
  MakeTable(u"T", u"A,5,F1,6,F2,6,F3,6,F4,6,F5,6,F6,6,F7,6,F8,6,F9,6,F10,6");
  MakeTable(u"U", u"X,5");  // keeps the record apart from T's column block
  std::vector<FieldValue> values = {TypedValue(TypeInt32, 1)};
  for (int i = 1; i <= 10; ++i) values.push_back(TypedValue(TypeInt64, i));
  Insert(u"T", values);
  const int32_t first = HeaderOf(*db, u"T").firstRecord;
  // Inside one lock section the buffer is trusted for as long as the lock
  // is held.
  LockDatabase(*db);
  // Brings the record into the buffer under its address and in its old layout, which sets up what
  // the later reads could wrongly find.
  EXPECT_EQ(Column(u"T", u"F1"), std::vector<std::u16string>{u"1"});
  // With 11 columns the record takes 4 + 2 + 4 + 80 = 90 bytes; without A it takes 86 and goes to
  // a new area, freeing the 90. Inserting C needs 90 again, which fits exactly there.
  EXPECT_EQ(AlterColumn(*db, u"T", u"A", 0, AlterDelete, 0, false), 0);
  EXPECT_EQ(AlterColumn(*db, u"T", u"C", TypeInt32, AlterInsert, 1, false), 0);
  ASSERT_EQ(HeaderOf(*db, u"T").firstRecord, first) << "the old area is used again";
  // C now lies where A lay, with the same type. A record still served from the buffer would show
  // A's value 1 here instead of null.
  EXPECT_EQ(Column(u"T", u"C"), std::vector<std::u16string>{u"null"});
  EXPECT_EQ(Column(u"T", u"F10"), std::vector<std::u16string>{u"10"});
  UnlockDatabase(*db);
}

// ---- The progress window --------------------------------------------------

TEST_F(AlterColumnTest, headless_the_progress_window_shows_nothing_and_notes_what_it_was_told) {
  MakeTable(u"T", u"A,5");
  Insert(u"T", {TypedValue(TypeInt32, 1)});
  EXPECT_EQ(AddColumn(*db, u"T", u"N", TypeInt32, true), 0);
  const std::vector<InfoWindowNote> notes = TakeInfoWindowNotes();
  // At least the opening, one update and the closing; the number of updates between is left open.
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(notes.front().call, InfoWindowCall::Open);
  EXPECT_EQ(notes.front().title, u"Spalten einfügen");
  EXPECT_EQ(notes.front().line1, u"Füge N ein");
  EXPECT_EQ(notes.front().line2, u"% fertig");
  EXPECT_EQ(notes.back().call, InfoWindowCall::Close);
  bool preloading = false;
  // Looked for anywhere between, as the position of this note is not fixed.
  for (const InfoWindowNote& n : notes) preloading |= n.line1 == u"PreLoading Records";
  EXPECT_TRUE(preloading) << "the first pass names itself";

  // The notes were emptied by the take above, so whatever is found now would come from this second
  // call.
  EXPECT_EQ(AddColumn(*db, u"T", u"O", TypeInt32, false), 0);
  EXPECT_TRUE(TakeInfoWindowNotes().empty()) << "without progress no window";
}

TEST_F(AlterColumnTest, with_99_records_the_progress_shows_50_after_50_records) {
  MakeTable(u"T", u"A,5");
  for (int32_t i = 1; i <= 99; ++i) Insert(u"T", {TypedValue(TypeInt32, i)});

  // A window that records every counter shown with the line 1 of its time;
  // each look at the window's events lets 10 s pass, so that every record
  // is due for a refresh.
  struct Shown {
    std::u16string line1;
    std::vector<std::pair<std::u16string, std::u16string>> counters;
    std::u16string title;
    int opened = 0, closed = 0;
  };
  // Static, so that the hooks can reach it without capturing anything. It outlives the test body
  // and is therefore reset before use.
  static Shown shown;
  shown = Shown{};
  platform::UiHooks hooks;
  hooks.openProgressWindow = [](const platform::ProgressWindowTexts& texts) {
    ++shown.opened;
    shown.title = texts.title;
    shown.line1 = texts.line1;
    // An arbitrary handle; the other hooks check that the same one is handed back to them.
    return 7;
  };
  hooks.setProgressText = [](int32_t window, platform::ProgressLine line, std::u16string_view text) {
    EXPECT_EQ(window, 7);
    if (line == platform::ProgressLine::Line1) shown.line1 = text;
    if (line == platform::ProgressLine::Counter) shown.counters.emplace_back(shown.line1, text);
  };
  hooks.pumpProgressWindow = [](int32_t) {
    platform::AdvanceManualClock(10000);
    return false;
  };
  hooks.closeProgressWindow = [](int32_t window) {
    EXPECT_EQ(window, 7);
    ++shown.closed;
  };
  platform::SetUiHooks(hooks);

  EXPECT_EQ(AddColumn(*db, u"T", u"N", TypeInt32, true), 0);
  EXPECT_EQ(shown.opened, 1);
  EXPECT_EQ(shown.closed, 1);
  EXPECT_EQ(shown.title, u"Spalten einfügen");
  std::vector<std::u16string> rewrite;
  // Counters shown while the window named another pass, such as the preloading, are left out, so
  // the indexes below count rewritten records.
  for (const auto& [line1, counter] : shown.counters) {
    if (line1 == u"Füge N ein") rewrite.push_back(counter);
  }
  ASSERT_GE(rewrite.size(), 51u);
  // The first counter shown is the empty one of the opening update; then
  // one per record rewritten.
  EXPECT_EQ(rewrite[0], u"");
  // With 99 records the divisor is 100, so the percentage equals the number of records done and
  // entry r holds r.
  EXPECT_EQ(rewrite[50], u"50") << "50 x 100 / (99 + 1)";
  // 99 x 100 / 100 = 99: because of the 1 added to the divisor the last record does not bring the
  // display to 100.
  EXPECT_EQ(rewrite.back(), u"99");
  EXPECT_EQ(Column(u"T", u"A").size(), 99u);
}

}  // namespace
