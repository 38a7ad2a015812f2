// Deleting records: the kept head or the whole area, the chain and the
// counters, the values freed with the record, and cursors that stand on a
// deleted record or on one that is not in the chain at all.

#include <gtest/gtest.h>

#include "engine/store/large_object.h"
#include "engine/store/text_store.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

struct RecordDeleteTest : RecordTestBase {
  Recordset* rs = nullptr;
  void SetUp() override {
    RecordTestBase::SetUp();
    // Whether a delete's unforced consolidation runs, and how long the
    // record buffer is trusted, must not depend on the machine's speed.
    StartManualClock();
    MakeTable(u"T", u"ID,12,N,5,S,10");
    rs = OpenTable(*db, u"T");
    ASSERT_TRUE(rs != nullptr);
  }
  // The positions come back in append order, and on the new table T the auto-numbers are 1 to n in
  // the same order. The cursor ends on the last record, so tests place it themselves before they
  // delete.
  std::vector<int32_t> AddRows(int n) {
    std::vector<int32_t> positions;
    for (int i = 0; i < n; ++i) positions.push_back(AddRecord(*rs));
    return positions;
  }
  // Reads column 1 of each record, so it suits any table that begins with its auto-number. It
  // moves the cursor of r to the end; a test that goes on with that cursor must set it again.
  std::vector<int32_t> Walk(Recordset& r) {
    std::vector<int32_t> ids;
    for (int32_t c = MoveFirst(&r); c != 0; c = MoveNext(r)) {
      FieldValue v;
      GetFieldValue(r, 1, v);
      ids.push_back(PayloadInt32(v));
    }
    return ids;
  }
};

TEST_F(RecordDeleteTest, keep_header_leaves_a_deleted_head_and_frees_the_rest) {
  const auto p = AddRows(2);
  rs->cursor = p[0];
  // The second argument asks for the head to be kept, even though no other recordset has the table
  // open.
  DeleteRecord(*rs, 1);
  EXPECT_EQ(db->lastError, 0);
  // Bit 0 marks the deletion and bit 1 is column 1, so 0x02 becomes 0x03. The 5 bytes of next and
  // bitmap stay; the other 16 of the 21 become free.
  EXPECT_EQ(BytesAt(*db, p[0] + 4, 1)[0], 0x03) << "deleted bit beside column 1's bit";
  EXPECT_EQ(ReadI32(BytesAt(*db, p[0], 4).data()), p[1]) << "the head still leads on";
  EXPECT_TRUE(IsFree(*db, p[0] + 5, 16));
  EXPECT_FALSE(AnyFree(*db, p[0], 5));
  EXPECT_EQ(rs->cursor, p[0]) << "the cursor keeps the deleted position";
}

TEST_F(RecordDeleteTest, sole_user_without_keep_header_frees_the_whole_record) {
  const auto p = AddRows(2);
  // The whole record may go only while nobody else has the table open, since another cursor could
  // stand on it and would need its next position.
  ASSERT_EQ(HeaderOf(*db, u"T").useCount, 1);
  rs->cursor = p[1];
  DeleteRecord(*rs, 0);
  EXPECT_TRUE(IsFree(*db, p[1], 21));
  const TableHeader h = HeaderOf(*db, u"T");
  EXPECT_EQ(h.lastRecord, p[0]) << "the predecessor becomes the last record";
  EXPECT_EQ(ReadI32(BytesAt(*db, p[0], 4).data()), 0);
  EXPECT_EQ(h.recordCount, 1);
  EXPECT_EQ(rs->recordCount, 1);
}

TEST_F(RecordDeleteTest, another_open_recordset_keeps_the_head) {
  const auto p = AddRows(1);
  // With a second user, the 0 passed to DeleteRecord no longer frees everything: the head stays
  // just as if it had been asked for.
  Recordset* other = OpenTable(*db, u"T");
  ASSERT_TRUE(other != nullptr);
  rs->cursor = p[0];
  DeleteRecord(*rs, 0);
  EXPECT_FALSE(AnyFree(*db, p[0], 5));
  EXPECT_TRUE(IsFree(*db, p[0] + 5, 16));
  CloseRecordset(other);
}

TEST_F(RecordDeleteTest, deleting_the_only_record_empties_the_chain) {
  const auto p = AddRows(1);
  rs->cursor = p[0];
  DeleteRecord(*rs, 0);
  const TableHeader h = HeaderOf(*db, u"T");
  EXPECT_EQ(h.firstRecord, 0);
  EXPECT_EQ(h.lastRecord, 0);
  EXPECT_EQ(h.recordCount, 0);
  EXPECT_EQ(h.autoNumber, 1) << "a deletion gives no number back";
  EXPECT_EQ(MoveFirst(rs), 0);
  EXPECT_GT(AddRecord(*rs), 0);
  // The counter stays at 1 after the deletion, so the new record gets 2 and no number is given
  // twice.
  EXPECT_EQ(Walk(*rs), (std::vector<int32_t>{2}));
}

TEST_F(RecordDeleteTest, unlinking_first_middle_and_last_keeps_the_rest_in_order) {
  struct Case {
    int remove;  // index of the record deleted
    std::vector<int32_t> left;
  };
  // The index counts from 0 and the auto-numbers from 1, so removing index 1 takes away number 2
  // and leaves 1 and 3. First, middle and last each change something different: firstRecord, a
  // predecessor's link, or lastRecord as well.
  const Case cases[] = {{0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}}};
  for (const Case& c : cases) {
    MakeTable(u"U" + std::u16string(1, char16_t(u'0' + c.remove)), u"ID,12");
    Recordset* r = OpenTable(*db, u"U" + std::u16string(1, char16_t(u'0' + c.remove)));
    ASSERT_TRUE(r != nullptr);
    std::vector<int32_t> p;
    for (int i = 0; i < 3; ++i) p.push_back(AddRecord(*r));
    r->cursor = p[c.remove];
    DeleteRecord(*r, 0);
    EXPECT_EQ(Walk(*r), c.left) << "removing record " << c.remove;
    // Each number is put in front, so the list ends up ascending and can be compared with the same
    // expectation. Walking back also tests lastRecord, which the forward walk never uses.
    std::vector<int32_t> backwards;
    for (int32_t pos = MoveLast(r); pos != 0; pos = MovePrevious(*r)) {
      FieldValue v;
      GetFieldValue(*r, 1, v);
      backwards.insert(backwards.begin(), PayloadInt32(v));
    }
    EXPECT_EQ(backwards, c.left) << "removing record " << c.remove;
    CloseRecordset(r);
  }
}

TEST_F(RecordDeleteTest, the_same_record_deleted_through_two_recordsets_gives_error_3) {
  const auto p = AddRows(2);
  Recordset* other = OpenTable(*db, u"T");
  ASSERT_TRUE(other != nullptr);
  rs->cursor = p[0];
  // Both cursors are placed before the first deletion, so the second one works with a position
  // that was valid when it was set.
  other->cursor = p[0];
  DeleteRecord(*rs, 0);
  EXPECT_EQ(db->lastError, 0);
  const std::vector<uint8_t> before = ReadWholeFile(path);
  // The list of free areas is compared besides the file, because an area entered twice need not
  // show in the file's bytes.
  const auto areas = db->file.freeAreas.size();
  DeleteRecord(*other, 0);
  EXPECT_EQ(db->lastError, ErrAlreadyDeleted);
  EXPECT_EQ(HeaderOf(*db, u"T").recordCount, 1);
  EXPECT_EQ(db->file.freeAreas.size(), areas);
  EXPECT_EQ(ReadWholeFile(path), before) << "nothing changed";
  CloseRecordset(other);
}

TEST_F(RecordDeleteTest, cursor_on_a_record_deleted_by_another_recordset_moves_on) {
  const auto p = AddRows(3);  // A, B, C
  Recordset* other = OpenTable(*db, u"T");
  ASSERT_TRUE(other != nullptr);
  other->cursor = p[1];
  rs->cursor = p[1];
  DeleteRecord(*rs, 0);
  FieldValue v;
  GetFieldValue(*other, 1, v);
  EXPECT_EQ(v.state, StatusNoRecord) << "a deleted record reads as no record";
  EXPECT_EQ(MoveNext(*other), p[2]) << "B goes on to C";
  // The move before took this cursor on to C, so it is set back to the deleted record.
  other->cursor = p[1];
  EXPECT_EQ(MovePrevious(*other), 0) << "a deleted record has no predecessor";
  CloseRecordset(other);
}

TEST_F(RecordDeleteTest, a_record_not_in_the_chain_changes_nothing) {
  MakeTable(u"Other", u"ID,12,N,5,S,10");
  Recordset* foreign = OpenTable(*db, u"Other");
  ASSERT_TRUE(foreign != nullptr);
  const auto p = AddRows(2);
  const int32_t stranger = AddRecord(*foreign);
  ASSERT_GT(stranger, 0);
  // Taken after all appends, so the delete alone could change the file. The stranger has the same
  // layout and length as a record of T; only following T's chain shows that it does not belong
  // there.
  const std::vector<uint8_t> before = ReadWholeFile(path);
  const auto areas = db->file.freeAreas.size();
  rs->cursor = stranger;  // a stale cursor: same length, other table
  DeleteRecord(*rs, 0);
  EXPECT_EQ(db->lastError, ErrNoCurrentRecord);
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(db->file.freeAreas.size(), areas);
  EXPECT_EQ(Walk(*rs), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Walk(*foreign), (std::vector<int32_t>{1}));
  CloseRecordset(foreign);
}

TEST_F(RecordDeleteTest, a_stale_cursor_on_a_reused_area_frees_nothing_of_the_new_owner) {
  MakeTable(u"Other", u"ID,12,N,5,S,10");
  Recordset* foreign = OpenTable(*db, u"Other");
  ASSERT_TRUE(foreign != nullptr);
  const auto p = AddRows(2);
  rs->cursor = p[0];
  DeleteRecord(*rs, 0);
  ConsolidateFreeAreas(*db, true);
  // The freed 21 bytes are the smallest fitting area: the next record of the
  // other table takes them.
  FieldValue text;
  text.type = TypeText;
  int32_t reused = 0;
  // Other free areas may be taken first, so records are added until one lands at p[0]. The limit
  // keeps the loop from running on if that never happens.
  for (int i = 0; i < 50 && reused != p[0]; ++i) reused = AddRecord(*foreign);
  ASSERT_EQ(reused, p[0]) << "the area was reused";
  SetFieldValue(*foreign, 3, text, u"ein Text der nicht freigegeben werden darf", false);
  // Counted after the text is stored, since storing it may use up a free area itself. A delete
  // that took the foreign record for its own would then add areas for the record and its text.
  const auto areas = db->file.freeAreas.size();
  rs->cursor = p[0];
  DeleteRecord(*rs, 0);
  EXPECT_NE(db->lastError, 0);
  EXPECT_EQ(db->file.freeAreas.size(), areas);
  FieldValue v;
  foreign->cursor = p[0];
  EXPECT_EQ(GetFieldValue(*foreign, 3, v), u"ein Text der nicht freigegeben werden darf");
  CloseRecordset(foreign);
}

TEST_F(RecordDeleteTest, cursor_on_its_own_freed_record_reads_nothing_writes_nothing_and_moves_on) {
  MakeTable(u"Other", u"ID,12,N,5,S,10");
  Recordset* foreign = OpenTable(*db, u"Other");
  ASSERT_TRUE(foreign != nullptr);
  const auto p = AddRows(3);  // A, B, C; this recordset is the table's only user
  rs->cursor = p[1];
  DeleteRecord(*rs, 0);
  ASSERT_TRUE(IsFree(*db, p[1], 21));
  ConsolidateFreeAreas(*db, true);
  int32_t reused = 0;
  for (int i = 0; i < 50 && reused != p[1]; ++i) reused = AddRecord(*foreign);
  ASSERT_EQ(reused, p[1]) << "the freed area holds a record of another table now";
  // The bytes of the new owner are the yardstick for both the write and the delete below.
  const std::vector<uint8_t> owner = BytesAt(*db, p[1], 21);

  FieldValue v;
  GetFieldValue(*rs, 2, v);
  EXPECT_EQ(v.state, StatusNoRecord);
  FieldValue n = Int32Value(77);
  SetFieldValue(*rs, 2, n, u"", false);
  EXPECT_EQ(BytesAt(*db, p[1], 21), owner) << "the write went nowhere";
  DeleteRecord(*rs, 0);
  EXPECT_EQ(db->lastError, ErrAlreadyDeleted);
  EXPECT_EQ(BytesAt(*db, p[1], 21), owner);
  // The bytes at p[1] now hold a next position of the other table. The move must therefore use
  // what the recordset remembered at its own deletion, or it would cross into the wrong chain.
  EXPECT_EQ(MoveNext(*rs), p[2]) << "on to C through the saved next position";
  rs->cursor = p[1];
  EXPECT_EQ(MovePrevious(*rs), 0);
  CloseRecordset(foreign);
}

TEST_F(RecordDeleteTest, predecessor_is_found_only_for_records_of_the_chain) {
  MakeTable(u"Other", u"ID,12,N,5,S,10");
  Recordset* foreign = OpenTable(*db, u"Other");
  ASSERT_TRUE(foreign != nullptr);
  const int32_t stranger = AddRecord(*foreign);
  // The two results must not be mixed up: 0 means the record is the first of the chain, -1 that it
  // is not in the chain at all. An unlinking that took -1 for 0 would change firstRecord for a
  // record the table does not own.
  EXPECT_EQ(FindPreviousRecord(*db, *rs, stranger), -1) << "empty chain";
  EXPECT_EQ(FindPreviousRecord(*db, *rs, 0), -1) << "empty chain, position 0";
  const auto p = AddRows(3);
  struct Case {
    int32_t position;
    int32_t previous;
  };
  const Case cases[] = {{p[0], 0}, {p[1], p[0]}, {p[2], p[1]}, {stranger, -1}, {0, -1}, {100, -1}};
  for (const Case& c : cases) EXPECT_EQ(FindPreviousRecord(*db, *rs, c.position), c.previous) << c.position;
  CloseRecordset(foreign);
}

TEST_F(RecordDeleteTest, refused_without_current_row_or_right_to_edit) {
  AddRows(1);
  rs->cursor = 0;
  DeleteRecord(*rs, 0);
  EXPECT_EQ(db->lastError, ErrCannotEdit);
  // The cursor is on a real row now, so the second refusal can only come from canEdit.
  MoveFirst(rs);
  rs->canEdit = 0;
  DeleteRecord(*rs, 0);
  EXPECT_EQ(db->lastError, ErrCannotEdit);
  EXPECT_EQ(HeaderOf(*db, u"T").recordCount, 1);
}

// The four columns are stored in four ways: a shared text, a text directly in the file, a BLOB
// area and an object in the separate big data file. Each has to be released in its own way when
// the record goes.
TEST_F(RecordDeleteTest, texts_blobs_and_large_objects_go_with_the_record) {
  MakeTable(u"V", u"S,10,L,10,B,11,O,21");
  Recordset* r = OpenTable(*db, u"V");
  ASSERT_TRUE(r != nullptr);
  ASSERT_GT(AddRecord(*r), 0);
  FieldValue s, l, b, o;
  s.type = l.type = TypeText;
  SetFieldValue(*r, 1, s, u"Kategorie-17", false);
  SetFieldValue(*r, 2, l, u"Ein längerer Text, der direkt gespeichert wird, weil er lang ist.", false);
  b = DataValue(TypeBlob, std::vector<uint8_t>(1024, 7));
  SetFieldValue(*r, 3, b, u"", false);
  o = DataValue(TypeLargeObject, std::vector<uint8_t>(300, 9));
  SetFieldValue(*r, 4, o, u"", false);
  // The places are noted before the delete, because the record that leads to them is freed with
  // it. SetFieldValue has left them in the value objects.
  const TextRef longRef = ReadTextRef(l.value.data());
  const int32_t blobAt = std::abs(PayloadInt32(b));
  const int32_t blobLength = static_cast<int32_t>(PayloadHighWord(b));
  const int32_t objectId = PayloadInt32(o);
  ASSERT_GT(objectId, 0);
  int side = 0;
  // Proves that the node is there beforehand; otherwise the search after the delete would find
  // nothing even if the delete had left the node alone.
  ASSERT_GT(FindTextNode(*db, u"Kategorie-17", &side, 0, 0), 0) << "shared node exists";

  DeleteRecord(*r, 0);
  EXPECT_TRUE(IsFree(*db, longRef.reference, longRef.storedLength));
  EXPECT_TRUE(IsFree(*db, blobAt, blobLength));
  EXPECT_EQ(ReadBigData(db->file.bigDataPath, objectId, 0, nullptr), 0) << "large object deleted";
  EXPECT_LT(FindTextNode(*db, u"Kategorie-17", &side, 0, 0), 0) << "its only reference is gone";
  CloseRecordset(r);
}

// The record buffer may hold the predecessor whose link a delete rewrites:
// a walk after the delete must not follow the old link to the freed record,
// inside a lock section or outside one.
TEST_F(RecordDeleteTest, a_walk_after_a_delete_skips_the_record_even_when_its_predecessor_is_buffered) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "under the lock" : "outside the lock");
    const std::u16string name = locked ? u"L1" : u"L0";
    MakeTable(name, u"ID,12,N,5");
    Recordset* r = OpenTable(*db, name);
    ASSERT_TRUE(r != nullptr);
    std::vector<int32_t> p;
    for (int i = 0; i < 3; ++i) p.push_back(AddRecord(*r));
    ASSERT_GT(p[2], 0);
    // The lock is taken before the buffer is filled, so the read, the delete and the walk all lie
    // in one lock section in the second round.
    if (locked) LockDatabase(*db);
    // The first record's values are read last, so that the buffer holds it
    // when the second is deleted.
    r->cursor = p[0];
    FieldValue v;
    GetFieldValue(*r, 1, v);
    r->cursor = p[1];
    DeleteRecord(*r, 0);
    EXPECT_EQ(db->lastError, 0);
    EXPECT_EQ(Walk(*r), (std::vector<int32_t>{1, 3}));
    if (locked) UnlockDatabase(*db);
    CloseRecordset(r);
  }
}

}  // namespace
