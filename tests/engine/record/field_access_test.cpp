// A stored table read and written through a TableCursor: records laid down
// by hand hold a value of every stored type, texts in all three stored
// forms, a BLOB and a large object; moves over the chain, deleted records,
// the use count, column names and the refusals of field access.

#include "engine/record/field_access.h"

#include <gtest/gtest.h>

#include "engine/store/blob.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/engine_errors.h"
#include "engine/store/large_object.h"
#include "engine/record/recordset.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"
#include "record_fixture.h"
#include "storage_fixture.h"
#include "values/utf8.h"

namespace {

using namespace storage_test;
using namespace record_test;

// Columns 1..15 and their offsets behind a 6-byte record head (15 columns
// need two bitmap bytes), each slot as wide as its type.
constexpr std::u16string_view kAllTypes =
    u"b2,2,b3,3,s4,4,i5,5,l6,6,f7,7,d8,8,t9,9,x10,10,y10,10,z10,10,o11,11,a12,12,k14,14,g21,21";
// Entry 0 is only a filler, so that a column number is its own index. Each entry is the one before
// plus that column's width: i5 lies at 10 and takes 4 bytes, so l6 lies at 14, and its 8 bytes put
// f7 at 22.
constexpr int kOffsets[16] = {0, 6, 7, 8, 10, 14, 22, 26, 34, 42, 50, 58, 66, 74, 78, 86};
// The last column, g21, starts at 86 and takes 4 bytes, which makes 90.
constexpr int kRecordLength = 90;

// Holds two characters outside ASCII, so its 40 UTF-16 units become 42 bytes of UTF-8. The length
// stored in the record must be the byte count, not the character count.
const std::u16string kDirectText = u"Grüße aus der direkt gespeicherten Zeile";
const std::u16string kShortText = u"Kurz";
// The parentheses matter: with braces this would be a text of two characters instead of 400 times
// the same one.
const std::u16string kLongText(400, u'a');

// The records are assembled byte by byte instead of through SetFieldValue, so the read tests don't
// depend on the write path. Every test gets its own file with three records: one with all columns
// set and two that hold only column 4.
struct FieldAccessTest : StorageTestBase {
  TempFolder folder;
  // Built from `folder`, which therefore has to be declared before it.
  std::u16string path = folder.File("fields.dbs");
  std::unique_ptr<Database> db;
  std::int32_t table = 0;
  // One repeated byte, so that the BLOB is stored compressed and its stored length differs from
  // the 10000 bytes a reader must get back.
  std::vector<uint8_t> blobData = std::vector<uint8_t>(10000, 0x5A);
  std::vector<uint8_t> bigData = std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Positions of the three records in the file. A table cursor holds such a position, so the moves
  // are compared with these and not with row numbers.
  std::int32_t first = 0, second = 0, third = 0;
  TextRef huffman;

  void SetUp() override {
    db = CreateDatabase(path, 0, 0);
    ASSERT_TRUE(db != nullptr);
    ASSERT_EQ(CreateTable(*db, u"AllTypes", 255, u"", u"", u"KOLM", kAllTypes), 0);
    table = FindTable(*db, u"AllTypes");

    const std::string direct = ToUtf8(kDirectText);
    // The position of the block becomes the first half of the column's pair and the byte length
    // the second. A positive reference leads to a block in the file, a negative one into the
    // shared text tree.
    const std::int32_t directAt =
        WriteNewBlock(*db, reinterpret_cast<const uint8_t*>(direct.data()), static_cast<int32_t>(direct.size()));
    TextRef shared;
    WriteText(*db, kShortText, &shared, false);
    ASSERT_LT(shared.reference, 0) << "a short text is shared in the tree";
    // Compression is switched on for this one write and off again right after it, so texts written
    // later by a test are stored under the settings the database was created with.
    db->store.compressTexts = -1;
    WriteText(*db, kLongText, &huffman, false);
    db->store.compressTexts = 0;
    ASSERT_GT(huffman.reference, 0);
    // Starts with a value other than the expected 0, so a read that delivers nothing can't pass
    // for the marker.
    uint8_t marker = 0xFF;
    ReadAt(*db, huffman.reference, &marker, 1);
    ASSERT_EQ(marker, 0) << "a long repetitive text is stored Huffman-compressed";
    BlobRef blob;
    const std::int32_t blobReference = WriteBlob(*db, blobData, blob);
    ASSERT_LT(blobReference, 0) << "a repetitive BLOB is stored compressed";
    // The contents go to the large object file beside the database; the record keeps nothing but
    // the 4-byte id.
    const std::int32_t bigId = WriteBigData(db->file.bigDataPath, bigData);
    ASSERT_NE(bigId, 0);

    // Each call takes the column, its offset and the value. Offsets have to agree with kOffsets,
    // because nothing here derives them from the table definition.
    RecordBytes full(kRecordLength);
    full.I8(1, 6, -1)
        .I8(2, 7, 100)
        .I16(3, 8, -2000)
        .I32(4, 10, 123456789)
        .I64(5, 14, -1234567890123LL)
        .F32(6, 22, 1.5f)
        .F64(7, 26, -2.25)
        .I64(8, 34, 63000000000LL)
        .Pair(9, 42, directAt, static_cast<int32_t>(direct.size()))
        .Pair(10, 50, huffman.reference, huffman.storedLength)
        .Pair(11, 58, shared.reference, shared.storedLength)
        .Pair(12, 66, blobReference, blob.storedLength)
        .I32(13, 74, 41)
        .I64(14, 78, 31415)
        .I32(15, 86, bigId);
    first = AppendByHand(*db, table, full);
    // Only column 4 is set. The columns left out must read as null, which the second row is used
    // to check.
    RecordBytes sparse(kRecordLength);
    sparse.I32(4, 10, 2);
    second = AppendByHand(*db, table, sparse);
    RecordBytes last(kRecordLength);
    last.I32(4, 10, 3);
    third = AppendByHand(*db, table, last);
  }
  void TearDown() override {
    // A failed assertion in SetUp still leads here, possibly before a database exists. Closing
    // takes over the pointer and has to come before the base class cleans up.
    if (db) CloseDatabase(std::move(db), 1);
    StorageTestBase::TearDown();
  }
};

std::vector<uint8_t> Bytes(const FieldValue& v) { return std::vector<uint8_t>(v.value.begin(), v.value.end()); }

TEST_F(FieldAccessTest, columns_lie_where_the_hand_made_records_put_them) {
  TableInfo info;
  ASSERT_EQ(ReadTableInfo(*db, u"AllTypes", info, true), table);
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(info.offsets[i], kOffsets[i]) << "column " << i;
  EXPECT_EQ(info.header.recordLength, kRecordLength);
  EXPECT_EQ(info.texts[768], u"AllTypes");
}

TEST_F(FieldAccessTest, every_type_reads_from_a_stored_record) {
  Recordset* rs = OpenTableByName(*db, u"AllTypes", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(rs->kind, TableCursor);
  EXPECT_EQ(rs->recordCount, 3);
  ASSERT_EQ(MoveNext(*rs), first);
  // The same value object serves all the reads below, so type, state or data left over from the
  // column before would show up in the checks.
  FieldValue v;
  GetFieldValue(*rs, 1, v);
  // Only the first payload byte carries the value; the other seven stay zero, with no sign
  // extension into them.
  EXPECT_EQ(Bytes(v), (std::vector<uint8_t>{0xFF, 0, 0, 0, 0, 0, 0, 0})) << "-1 as a type-2 byte";
  EXPECT_EQ(v.state, StatusPresent);
  EXPECT_EQ(v.type, 2);
  GetFieldValue(*rs, 2, v);
  EXPECT_EQ(PayloadInt8(v), 100);
  GetFieldValue(*rs, 3, v);
  EXPECT_EQ(PayloadInt16(v), -2000);
  GetFieldValue(*rs, 4, v);
  EXPECT_EQ(PayloadInt32(v), 123456789);
  GetFieldValue(*rs, 5, v);
  EXPECT_EQ(PayloadInt64(v), -1234567890123LL);
  GetFieldValue(*rs, 6, v);
  EXPECT_EQ(PayloadFloat(v), 1.5f);
  EXPECT_EQ(v.type, 7);
  GetFieldValue(*rs, 7, v);
  EXPECT_EQ(PayloadDouble(v), -2.25);
  GetFieldValue(*rs, 8, v);
  EXPECT_EQ(PayloadInt64(v), 63000000000LL);
  EXPECT_EQ(v.type, 9);
  EXPECT_EQ(GetFieldValue(*rs, 9, v), kDirectText) << "stored directly as UTF-8";
  EXPECT_EQ(v.type, 10);
  EXPECT_EQ(GetFieldValue(*rs, 10, v), kLongText) << "stored as a Huffman stream";
  EXPECT_EQ(GetFieldValue(*rs, 11, v), kShortText) << "shared in the text tree";
  GetFieldValue(*rs, 12, v);
  EXPECT_EQ(v.state, StatusPresent);
  EXPECT_EQ(v.data, blobData);
  EXPECT_EQ(v.dataSize, blobData.size());
  GetFieldValue(*rs, 13, v);
  EXPECT_EQ(PayloadInt32(v), 41);
  EXPECT_EQ(v.type, 12);
  GetFieldValue(*rs, 14, v);
  EXPECT_EQ(PayloadInt64(v), 31415);
  EXPECT_EQ(v.type, 14);
  GetFieldValue(*rs, 15, v);
  EXPECT_EQ(v.data, bigData);
  EXPECT_EQ(v.type, 21);

  FieldValue size;
  // The request is passed in through the type field. The answer replaces it with type 6 and puts
  // the size into the payload: 10000, the length of the contents and not of the compressed form.
  size.type = TypeAskRawSize;
  GetFieldValue(*rs, 12, size);
  EXPECT_EQ(size.type, 6);
  EXPECT_EQ(PayloadInt64(size), 10000);
  EXPECT_TRUE(size.data.empty()) << "asking for a size loads no contents";
  // Has to be set again, since the first answer overwrote the request.
  size.type = TypeAskRawSize;
  GetFieldValue(*rs, 15, size);
  EXPECT_EQ(PayloadInt64(size), 9);

  // `v` still holds the large object of column 15 at this point, so the empty data expected below
  // also proves that reading a null clears old contents.
  ASSERT_EQ(MoveNext(*rs), second);
  GetFieldValue(*rs, 9, v);
  EXPECT_EQ(v.state, StatusNull);
  EXPECT_EQ(Bytes(v), std::vector<uint8_t>(8, 0));
  GetFieldValue(*rs, 12, v);
  EXPECT_EQ(v.state, StatusNull);
  EXPECT_TRUE(v.data.empty());
  EXPECT_EQ(PayloadInt32(v), 0);
}

TEST_F(FieldAccessTest, fixed_decimals_of_every_scale_read_as_scaled_integers) {
  // Eight 8-byte columns behind a 6-byte head (8 columns and the deleted
  // bit need two bitmap bytes): offsets 6, 14, ..., 62; 70 bytes.
  ASSERT_EQ(CreateTable(*db, u"Fixed", 255, u"", u"", u"KOLM",
                        u"f13,13,f14,14,f15,15,f16,16,f17,17,f18,18,f19,19,f20,20"),
            0);
  const std::int32_t fixed = FindTable(*db, u"Fixed");
  RecordBytes record(70);
  // Column 3, for example, lies at 6 + 8 * 2 = 22 and holds -3000003. The values all differ, so
  // reading a neighbour's slot would fail.
  for (int i = 1; i <= 8; ++i) record.I64(i, 6 + 8 * (i - 1), -1000000LL * i - i);
  AppendByHand(*db, fixed, record);
  Recordset* rs = OpenTableByName(*db, u"Fixed", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  ASSERT_NE(MoveNext(*rs), 0);
  for (int i = 1; i <= 8; ++i) {
    FieldValue v;
    GetFieldValue(*rs, i, v);
    EXPECT_EQ(v.type, 12 + i);
    EXPECT_EQ(v.state, StatusPresent);
    EXPECT_EQ(PayloadInt64(v), -1000000LL * i - i) << "column " << i;
  }
}

// A derived recordset over the table, put together as the query side does:
// each row holds the source cursor of its one column.
Recordset* DeriveOneColumn(Database& db, Recordset* source, std::vector<std::int32_t> cursors) {
  // The database owns the recordset; the pointer handed back is good until CloseRecordset removes
  // it.
  db.record.recordsets.push_back(std::make_unique<Recordset>());
  Recordset* d = db.record.recordsets.back().get();
  d->database = &db;
  d->kind = Derived;
  ResizeColumns(*d, 1);
  d->totalColumns = d->visibleColumns = 1;
  d->columns[1].name = u"Text";
  d->columns[1].type = TypeText;
  d->columns[1].offset = 0;
  // Refers to the recordset pushed into `derived.sources` below; column 11 of it is the shared
  // text.
  d->columns[1].source = 1;
  d->columns[1].sourceColumn = 11;
  d->columns[1].editable = 1;
  // A row is nothing but one 32-bit source cursor at offset 0. A cursor of 0 means that the source
  // has no matching row.
  d->rowSize = 4;
  d->derived.sources.push_back(source);
  for (std::int32_t c : cursors) {
    std::vector<uint8_t> row(4);
    WriteI32(row.data(), c);
    // The row must exist before its bytes can be filled; the handle leads to its place.
    const RowHandle h = AppendRow(*d);
    std::copy(row.begin(), row.end(), RowBytes(*d, h).begin());
  }
  return d;
}

TEST_F(FieldAccessTest, derived_rows_read_and_write_through_their_source) {
  // This local hides the fixture's table id of the same name, which is why the use count below is
  // read through `this->table`.
  Recordset* table = OpenTableByName(*db, u"AllTypes", u"", 0, 0);
  ASSERT_TRUE(table != nullptr);
  Recordset* d = DeriveOneColumn(*db, table, {first, 0, third});
  FieldValue v;
  // Moves on a derived recordset return row numbers, 1 to 3 here, and not file positions.
  ASSERT_EQ(MoveNext(*d), 1);
  EXPECT_EQ(GetFieldValue(*d, 1, v), kShortText);
  // Reading a field puts the source on the record named in the row, so it changes the cursor of a
  // recordset the caller may be using too.
  EXPECT_EQ(table->cursor, first);
  ASSERT_EQ(MoveNext(*d), 2);
  EXPECT_EQ(GetFieldValue(*d, 1, v), u"");
  EXPECT_EQ(v.state, StatusPresent) << "the missing side of an outer join";
  EXPECT_EQ(v.type, TypeText);
  EXPECT_EQ(MoveNext(*d), 3);
  FieldValue text;
  // The source still stands on the first record. The write has to move it to the third before
  // storing, or the text would land in the wrong record.
  SetFieldValue(*d, 1, text, u"über die Ableitung", false);
  EXPECT_EQ(table->cursor, third);
  EXPECT_EQ(GetFieldValue(*table, 11, v), u"über die Ableitung");
  EXPECT_EQ(MoveNext(*d), 0);
  EXPECT_EQ(MovePrevious(*d), 3);
  EXPECT_EQ(MoveRecord(*d, 2, true), 2);
  EXPECT_EQ(MoveRecord(*d, 4, true), 0);
  // The derived recordset adds no use of its own; the count comes from the one open source.
  EXPECT_EQ(LoadUseCount(*db, this->table), 1);
  CloseRecordset(d);
  EXPECT_EQ(LoadUseCount(*db, this->table), 0) << "closing a recordset closes its sources";
  EXPECT_EQ(db->record.recordsets.size(), 1u) << "only SysQueries stays open";
}

TEST_F(FieldAccessTest, moves_walk_the_chain_both_ways) {
  Recordset* rs = OpenTableByName(*db, u"AllTypes", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(rs->endFlag, 255);
  EXPECT_EQ(MoveNext(*rs), first) << "a fresh cursor starts at the first record";
  EXPECT_EQ(MoveNext(*rs), second);
  EXPECT_EQ(MoveNext(*rs), third);
  // Standing on the last record is not yet the end. Only the step beyond it sets the flag.
  EXPECT_EQ(rs->endFlag, 0);
  EXPECT_EQ(MoveNext(*rs), 0);
  EXPECT_EQ(rs->endFlag, 255);
  EXPECT_EQ(MoveNext(*rs), first) << "past the end, the walk begins again";
  // Stepping back from the first record leaves the cursor on no record, and from there the next
  // step back enters at the last one.
  EXPECT_EQ(MovePrevious(*rs), 0);
  EXPECT_EQ(MovePrevious(*rs), third);
  EXPECT_EQ(MovePrevious(*rs), second);
  EXPECT_EQ(MoveLast(rs), third);
  EXPECT_EQ(MoveFirst(rs), first);
  EXPECT_EQ(MoveFirst(nullptr), 0);
  EXPECT_EQ(MoveRecord(*rs, 5, true), 0);
  EXPECT_EQ(rs->endFlag, 255);
  EXPECT_EQ(MoveRecord(*rs, 0, true), 0);
  EXPECT_EQ(MoveRecord(*rs, 2, true), second);
  MoveRecord(*rs, 1, true);
  // The position behind the end counts as a step: second, third, no record, first.
  EXPECT_EQ(MoveRecord(*rs, 4, false), first) << "4 steps from row 1 of 3 pass the end";
  EXPECT_EQ(MoveRecord(*rs, -1, false), 0);
}

TEST_F(FieldAccessTest, a_cursor_on_a_deleted_record_moves_on_but_not_back) {
  // Second record deleted while others have the table open: unlinked from
  // the chain, its head kept with the deleted bit.
  SetNext(*db, first, third);
  uint8_t flags = 0;
  // The deleted bit is the lowest bit of the first bitmap byte, which follows the 4 bytes at the
  // start of the head. The byte is read first so that the value bits beside it survive.
  ReadAt(*db, second + 4, &flags, 1);
  flags |= 1;
  WriteAt(*db, second + 4, &flags, 1);
  Recordset* rs = OpenTableByName(*db, u"AllTypes", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  // Set by hand, because no move reaches a record that is out of the chain.
  rs->cursor = second;
  FieldValue v;
  EXPECT_EQ(GetFieldValue(*rs, 4, v), u"");
  EXPECT_EQ(v.state, StatusNoRecord);
  // Works because the deleted record kept its own link to the third; only the link of the first
  // was changed.
  EXPECT_EQ(MoveNext(*rs), third);
  rs->cursor = second;
  EXPECT_EQ(MovePrevious(*rs), 0);
  EXPECT_EQ(FindPreviousRecord(*db, *rs, third), first);
  // 0 means that the record is the first of the chain, as opposed to -1 for one the chain doesn't
  // contain.
  EXPECT_EQ(FindPreviousRecord(*db, *rs, first), 0);
  EXPECT_EQ(FindPreviousRecord(*db, *rs, second), -1) << "not in the chain";
  // A deleted record still linked in the chain is stepped over.
  SetNext(*db, first, second);
  rs->cursor = first;
  EXPECT_EQ(MoveNext(*rs), third);
}

TEST_F(FieldAccessTest, a_chain_that_comes_back_ends_the_walk) {
  SetNext(*db, third, first);
  Recordset* rs = OpenTableByName(*db, u"AllTypes", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  int steps = 0;
  while (MoveNext(*rs) != 0 && steps < 100) ++steps;
  // The limit of 100 is there only to let the test fail instead of hang; the walk must report its
  // end before that.
  EXPECT_LT(steps, 100);
  EXPECT_GE(steps, 3);
  rs->cursor = third;
  // The position belongs to no record, so the search would circle forever if it didn't notice the
  // loop.
  EXPECT_EQ(FindPreviousRecord(*db, *rs, 12345678), -1);
}

TEST_F(FieldAccessTest, refusals_of_field_access) {
  Recordset* rs = OpenTableByName(*db, u"AllTypes", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  FieldValue v;
  GetFieldValue(*rs, 1, v);
  EXPECT_EQ(db->lastError, ErrNoCurrentRecord);
  EXPECT_EQ(v.state, StatusNoRecord);
  MoveFirst(rs);
  // Two numbers below the range, the first one above the 15 columns and one far above.
  for (int column : {0, -3, 16, 300}) {
    // Error and state are reset before each call, so that a result of the previous round can't
    // satisfy the checks.
    db->lastError = 0;
    v.state = StatusPresent;
    EXPECT_EQ(GetFieldValue(*rs, column, v), u"");
    EXPECT_EQ(db->lastError, ErrBadFieldNumber) << column;
    EXPECT_EQ(v.state, StatusNull) << column;
    db->lastError = 0;
    SetFieldValue(*rs, column, v, u"", false);
    // Reading reports a bad field number on both sides of the range, while writing reports numbers
    // below 1 as not editable.
    EXPECT_EQ(db->lastError, column < 1 ? ErrCannotEdit : ErrBadFieldNumber) << column;
  }
  db->lastError = 0;
  GetFieldValueByName(*rs, u"nothing", v);
  EXPECT_EQ(db->lastError, ErrBadFieldNumber);
  EXPECT_EQ(GetFieldType(*rs, 0), 0);
  EXPECT_EQ(GetFieldType(*rs, 16), 0);
  EXPECT_EQ(GetFieldType(*rs, 15), 21);
}

TEST_F(FieldAccessTest, columns_are_found_by_name) {
  Recordset* rs = OpenTableByName(*db, u"AllTypes", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(FindField(*rs, u"I5"), 4);
  EXPECT_EQ(FindField(*rs, u"[i5]"), 4);
  EXPECT_EQ(FindField(*rs, u"[alltypes].[I5]"), 4);
  EXPECT_EQ(FindField(*rs, u"\"AllTypes\".'g21'"), 15);
  EXPECT_EQ(FindField(*rs, u"Other.i5"), 0);
  EXPECT_EQ(FindField(*rs, u""), 0);
  // Hides column 15 only, and is undone below because later checks need all the columns.
  rs->visibleColumns = 14;
  EXPECT_EQ(FindField(*rs, u"g21"), 0) << "hidden columns are never found";
  rs->visibleColumns = 15;
  EXPECT_EQ(GetFieldName(*rs, 2, true), u"AllTypes.b3");
  EXPECT_EQ(GetFieldName(*rs, 2, false), u"b3");
  EXPECT_EQ(GetFieldName(*rs, 16, false), u"");
  EXPECT_EQ(FindDuplicateFieldName(*rs), 0);
  // Column 5 now matches column 3, s4, except for case. The lower number is reported.
  rs->columns[5].name = u"S4";
  EXPECT_EQ(FindDuplicateFieldName(*rs), 3) << "the first of two names equal without case";
  rs->columns[5].name = u"l6";
  MoveFirst(rs);
  FieldValue v;
  EXPECT_EQ(GetFieldValueByName(*rs, u"[AllTypes].[z10]", v), kShortText);
}

TEST_F(FieldAccessTest, writes_change_one_slot_and_read_back) {
  Recordset* rs = OpenTableByName(*db, u"AllTypes", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  ASSERT_EQ(MoveNext(*rs), first);
  FieldValue v;
  v.type = TypeInt32;
  v.state = StatusPresent;
  SetPayloadInt32(v, 5);
  // The value passed in is changed as well: it held 5 and holds the stored 7 afterwards.
  SetFieldValue(*rs, 4, v, u"7", false);
  EXPECT_EQ(PayloadInt32(v), 7) << "a non-empty text wins over the value";
  FieldValue text;
  SetFieldValue(*rs, 9, text, u"neu", false);
  FieldValue auto12;
  auto12.type = TypeInt32;
  auto12.state = StatusPresent;
  SetPayloadInt32(auto12, 999);
  db->lastError = 0;
  // Without force the auto-number is skipped silently, so the error must stay 0 and 41 must still
  // be there below.
  SetFieldValue(*rs, 13, auto12, u"", false);
  EXPECT_EQ(db->lastError, 0);
  FieldValue number;
  number.type = TypeInt32;
  number.state = StatusPresent;
  SetPayloadInt32(number, 1);
  SetFieldValue(*rs, 12, number, u"", false);
  FieldValue big;
  big.type = TypeLargeObject;
  big.state = StatusPresent;
  SetFieldData(big, {9, 9, 9});
  SetFieldValue(*rs, 15, big, u"", false);

  // Read back after the record buffer expired: from the file.
  platform::UseManualClock(platform::NowMs() + 10000);
  FieldValue r;
  GetFieldValue(*rs, 4, r);
  EXPECT_EQ(PayloadInt32(r), 7);
  EXPECT_EQ(GetFieldValue(*rs, 9, r), u"neu");
  GetFieldValue(*rs, 13, r);
  EXPECT_EQ(PayloadInt32(r), 41) << "an auto-number is written only when forced";
  GetFieldValue(*rs, 12, r);
  EXPECT_EQ(r.state, StatusNull) << "a number written to a BLOB column makes it null";
  GetFieldValue(*rs, 15, r);
  EXPECT_EQ(r.data, (std::vector<uint8_t>{9, 9, 9}));
  GetFieldValue(*rs, 11, r);
  EXPECT_EQ(GetFieldValue(*rs, 11, r), kShortText) << "other slots unchanged";
  GetFieldValue(*rs, 1, r);
  EXPECT_EQ(PayloadInt8(r), -1);
}

TEST_F(FieldAccessTest, use_count_counts_open_cursors) {
  Recordset* a = OpenTableByName(*db, u"AllTypes", u"", 0, 0);
  Recordset* b = OpenTableByName(*db, u"alltypes", u"", 0, 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(LoadUseCount(*db, table), 2);
  EXPECT_EQ(CloseRecordset(a), -1);
  EXPECT_EQ(LoadUseCount(*db, table), 1);
  EXPECT_EQ(CloseRecordset(b), -1);
  EXPECT_EQ(LoadUseCount(*db, table), 0);
  EXPECT_EQ(CloseRecordset(nullptr), 0);
  // The last argument asks for the structure alone, which yields a materialized recordset with the
  // columns.
  Recordset* structure = OpenTableRecordset(*db, u"", u"AllTypes", 0, 1);
  ASSERT_TRUE(structure != nullptr);
  EXPECT_EQ(structure->kind, Materialized);
  EXPECT_EQ(structure->totalColumns, 15);
  EXPECT_EQ(LoadUseCount(*db, table), 0) << "a structure-only open gives its count back at once";
  CloseRecordset(structure);
  // A count of -1 marks the table as locked, so even an ordinary open is refused.
  StoreUseCount(*db, table, -1);
  const size_t open = db->record.recordsets.size();
  EXPECT_TRUE(OpenTableByName(*db, u"AllTypes", u"", 0, 0) == nullptr);
  EXPECT_EQ(db->lastError, ErrTableLocked);
  EXPECT_EQ(db->record.recordsets.size(), open) << "a refused open leaves no recordset behind";
  StoreUseCount(*db, table, 0);
}

TEST_F(FieldAccessTest, queries_other_than_a_table_name_fail_clearly) {
  EXPECT_TRUE(OpenTableByName(*db, u"Nowhere", u"", 0, 0) == nullptr);
  EXPECT_EQ(db->lastError, ErrQueryTableNotFound);
  EXPECT_EQ(db->lastErrorText, u"Nowhere");
  EXPECT_TRUE(OpenTableByName(*db, u"", u"select * from AllTypes", 0, 0) == nullptr);
  EXPECT_NE(db->lastError, 0);
  // The blanks around the table name are ignored. The name passed first becomes the name of the
  // recordset and the table name of its columns, in place of AllTypes.
  Recordset* rs = OpenTableByName(*db, u"x", u" AllTypes ", 0, 0);
  ASSERT_TRUE(rs != nullptr) << "an SQL text that is a bare table name opens the table";
  EXPECT_EQ(rs->name, u"x");
  EXPECT_EQ(rs->columns[1].table, u"x");
}

}  // namespace
