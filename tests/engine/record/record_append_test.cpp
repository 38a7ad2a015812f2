// Appending records: the stored layout with its auto-numbers, the chain and
// the header counters, the values of InsertRecordValues, the refusals, and
// the record buffer right after an append.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/store/blob.h"
#include "engine/table/column_attributes.h"
#include "engine/store/large_object.h"
#include "engine/store/text_store.h"
#include "record_fixture.h"
#include "record_test_support.h"
#include "values/utf8.h"

namespace {

using namespace record_test;

// The empty struct only gives these tests a suite of their own in GoogleTest; set-up and helpers
// come from RecordTestBase.
struct RecordAppendTest : RecordTestBase {};

// Lowest byte first: Le32(100) gives the hex bytes 64 00 00 00. The shifts spell the order out, so
// the expected layout does not depend on the byte order of the machine that runs the test.
std::vector<uint8_t> Le32(int32_t x) {
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x >> 16),
          static_cast<uint8_t>(x >> 24)};
}

// Record of a table of types 12, 5, 10: next, bitmap, then 4 + 4 + 8 bytes.
std::vector<uint8_t> AutoNumberRecord(int32_t next, int32_t number) {
  std::vector<uint8_t> r = Le32(next);
  r.push_back(0x02);  // column 1 present, not deleted
  for (uint8_t b : Le32(number)) r.push_back(b);
  // Next, bitmap and number make 9 bytes; the 12 zero bytes added here stand for N and S. Columns
  // left null are therefore expected to be stored as zeros, not as leftovers of whatever the area
  // held before.
  r.resize(21, 0);
  return r;
}

// An append changes its predecessor too, because that record's next must lead to the new one. The
// record bytes are therefore compared only after the third append, when the first two records
// point onward and the last one holds 0.
TEST_F(RecordAppendTest, three_appends_chain_records_of_21_bytes_with_auto_numbers) {
  MakeTable(u"T", u"ID,12,N,5,S,10");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  // 4 bytes next, 1 byte bitmap, then 4 + 4 + 8 bytes for the three columns.
  EXPECT_EQ(rs->rowSize, 21);

  const int32_t first = AddRecord(*rs);
  ASSERT_GT(first, 0);
  // This is a copy and does not follow later appends, so the header is fetched again after the
  // third one.
  TableHeader h = HeaderOf(*db, u"T");
  EXPECT_EQ(h.firstRecord, first) << "the first append starts the chain";
  EXPECT_EQ(h.lastRecord, first);
  const int32_t second = AddRecord(*rs);
  const int32_t third = AddRecord(*rs);
  ASSERT_GT(second, 0);
  ASSERT_GT(third, 0);
  EXPECT_EQ(rs->cursor, third) << "the recordset stands on the new record";
  EXPECT_EQ(rs->recordCount, 3);

  EXPECT_EQ(Hex(BytesAt(*db, first, 21)), Hex(AutoNumberRecord(second, 1)));
  EXPECT_EQ(Hex(BytesAt(*db, second, 21)), Hex(AutoNumberRecord(third, 2)));
  EXPECT_EQ(Hex(BytesAt(*db, third, 21)), Hex(AutoNumberRecord(0, 3)));
  h = HeaderOf(*db, u"T");
  EXPECT_EQ(h.firstRecord, first);
  EXPECT_EQ(h.lastRecord, third);
  EXPECT_EQ(h.autoNumber, 3);
  EXPECT_EQ(h.recordCount, 3);
}

TEST_F(RecordAppendTest, append_writes_back_only_the_first_18_header_bytes) {
  MakeTable(u"T", u"ID,12");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  const int32_t table = FindTable(*db, u"T");
  // A marker behind the counters that the append must not overwrite.
  std::vector<uint8_t> before = BytesAt(*db, table, TableHeaderSize);
  // XOR with a non-zero constant changes the byte whatever it was, 0x00 becoming 0x5A for example.
  // An append that wrote back an older copy of the whole header would therefore be noticed.
  const uint8_t marker = static_cast<uint8_t>(before[18] ^ 0x5A);
  WriteAt(*db, table + 18, &marker, 1);
  // The expected bytes take over the marker, so the loop below can compare the whole rest of the
  // header against one array.
  before[18] = marker;
  ASSERT_GT(AddRecord(*rs), 0);
  const std::vector<uint8_t> after = BytesAt(*db, table, TableHeaderSize);
  for (int i = 18; i < TableHeaderSize; ++i) EXPECT_EQ(after[i], before[i]) << "header byte " << i;
  // Bytes 14 to 17 are the last of the 18 that may change. Checking them proves that the append
  // did write the counters; without this the test would also pass if no header byte were written
  // at all.
  EXPECT_EQ(ReadI32(after.data() + 14), 1) << "recordCount";
}

TEST_F(RecordAppendTest, appended_record_reads_the_same_inside_and_after_the_buffer_window) {
  // Time moves only when the test moves it, so the first walk falls within the buffer's 1,000 ms
  // even on a slow machine.
  StartManualClock();
  MakeTable(u"T", u"ID,12,N,5,S,10");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_GT(AddRecord(*rs), 0);

  // Both walks run the same checks, so a difference between buffer and file shows up in the values
  // as well as in the order. The moves return the record's position, and 0 ends the walk.
  auto walk = [&] {
    std::vector<int32_t> numbers;
    for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      FieldValue id, n, s;
      GetFieldValue(*rs, 1, id);
      GetFieldValue(*rs, 2, n);
      const std::u16string text = GetFieldValue(*rs, 3, s);
      EXPECT_EQ(id.state, StatusPresent);
      EXPECT_EQ(n.state, StatusNull);
      EXPECT_EQ(s.state, StatusNull);
      EXPECT_TRUE(text.empty());
      numbers.push_back(PayloadInt32(id));
    }
    return numbers;
  };
  EXPECT_EQ(walk(), (std::vector<int32_t>{1, 2, 3})) << "within 1,000 ms, from the record buffer";
  platform::AdvanceManualClock(5000);
  EXPECT_EQ(walk(), (std::vector<int32_t>{1, 2, 3})) << "afterwards, from the file";
}

TEST_F(RecordAppendTest, refused_without_the_right_to_add) {
  MakeTable(u"T", u"ID,12");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  // Only the flag of this open recordset is cleared; the table itself stays as it was, so the
  // refusal can come from nothing else.
  rs->canAdd = 0;
  EXPECT_EQ(AddRecord(*rs), 0);
  EXPECT_EQ(db->lastError, ErrCannotAdd);
  EXPECT_EQ(HeaderOf(*db, u"T").recordCount, 0);
}

// The engine tests do not register the formula language; a program that
// does gets the default values (the formula tests show them).
TEST_F(RecordAppendTest, column_with_a_default_text_fails_without_the_formula_language) {
  MakeTable(u"T", u"ID,12,N,5");
  SetColumnDefault(*db, u"T", u"N", u"6*7");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  // Measured after the table and its default exist, so any growth seen below would come from
  // AddRecord alone.
  const int64_t length = platform::FileLength(*db->file.descriptor);
  EXPECT_EQ(AddRecord(*rs), 0);
  EXPECT_EQ(db->lastError, ErrComputedFormula);
  EXPECT_NE(db->lastErrorText.find(u"N"), std::u16string::npos) << "names the column";
  const TableHeader h = HeaderOf(*db, u"T");
  EXPECT_EQ(h.recordCount, 0);
  EXPECT_EQ(h.autoNumber, 0) << "no number is used up";
  EXPECT_EQ(platform::FileLength(*db->file.descriptor), length) << "nothing written";
}

// A table recordset is relabelled by hand to reach the branches for the other kinds without
// running a query. A return of 0 means two things here: for Materialized it comes without an
// error, for Derived with ErrCannotAdd. Callers must look at lastError to tell them apart.
TEST_F(RecordAppendTest, rows_of_query_results_follow_their_kind_and_store_nothing_here) {
  MakeTable(u"T", u"ID,12");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  // Rows held in memory: nothing is added, and nothing went wrong.
  rs->kind = Materialized;
  // Cleared first, because the checks for 0 would otherwise depend on what the set-up left behind.
  db->lastError = 0;
  EXPECT_EQ(AppendRecord(*rs), 0);
  EXPECT_EQ(db->lastError, 0);
  FieldValueSet set;
  EXPECT_EQ(InsertRecordValues(*rs, set), 0);
  EXPECT_EQ(db->lastError, 0);
  // A row over sources needs sources to add to.
  rs->kind = Derived;
  EXPECT_EQ(AppendRecord(*rs), 0);
  EXPECT_EQ(db->lastError, ErrCannotAdd);
  EXPECT_TRUE(rs->held.rows.empty());
  // A cursor that names no row removes nothing, of either kind.
  for (RecordsetKind kind : {Derived, Materialized}) {
    rs->kind = kind;
    // A non-zero cursor gets past a mere test for 0, so RemoveRecord has to notice that there is
    // no such row. lastError is cleared in each round, so the second kind cannot pass on the error
    // of the first.
    rs->cursor = 1;
    db->lastError = 0;
    RemoveRecord(*rs, 0);
    EXPECT_EQ(db->lastError, ErrNoCurrentRecord) << "kind " << int(kind);
  }
  // The recordset becomes a table cursor without a row again, so nothing that runs after this
  // meets the pretended kind.
  rs->kind = TableCursor;
  rs->cursor = 0;
  EXPECT_EQ(HeaderOf(*db, u"T").recordCount, 0);
}

TEST_F(RecordAppendTest, a_damaged_table_header_is_refused_before_anything_is_written) {
  MakeTable(u"T", u"ID,12");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  const int32_t table = FindTable(*db, u"T");
  // lastRecord pointing into the file header.
  std::vector<uint8_t> last = Le32(100);
  WriteAt(*db, table + 6, last.data(), 4);
  const int64_t length = platform::FileLength(*db->file.descriptor);
  EXPECT_EQ(AddRecord(*rs), 0);
  EXPECT_NE(db->lastError, 0);
  EXPECT_EQ(platform::FileLength(*db->file.descriptor), length);
  // The window from 96 to 103 covers the four bytes such a link would hit and the four before
  // them.
  EXPECT_EQ(Hex(BytesAt(*db, 96, 8)), Hex(std::vector<uint8_t>(8, 0))) << "header untouched";
}

// SetUp is overridden to do nothing, because each test picks its own text storage and calls Create
// first. The switches are 0 for off and -1 for on. Columns are numbered from 1 in the order of the
// MakeTable text, so A and B are 3 and 4, BL is 6 and LO is 7; the indexes into FieldValueSet
// below are these numbers.
struct InsertValuesTest : RecordTestBase {
  void SetUp() override {}
  void Create(int8_t compressTexts, int8_t directTexts) {
    platform::ResetUiHooks();
    db = CreateDatabase(path, compressTexts, directTexts);
    ASSERT_TRUE(db != nullptr);
    MakeTable(u"T", u"ID,12,N,5,A,10,B,10,D,8,BL,11,LO,21");
  }
};

// A value is taken only if its type matches the column's. A mismatch is not an error: the insert
// succeeds and the column reads as null, as the double column D shows.
TEST_F(InsertValuesTest, given_values_fill_columns_of_their_type_only) {
  Create(0, 0);
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  FieldValueSet set;
  set.count = 7;
  set.values[1] = Int32Value(99);  // an auto-number is never taken from the values
  set.values[2] = Int32Value(-5);
  set.values[3].type = TypeText;
  set.values[3].state = StatusPresent;
  set.texts[3] = u"kurz";
  set.values[4].type = TypeText;
  set.values[4].state = StatusPresent;
  set.texts[4] = u"ein Text, der länger ist als einunddreißig Bytes";
  set.values[5] = Int32Value(7);  // type 5 given for a double column: stays null
  set.values[6] = DataValue(TypeBlob, std::vector<uint8_t>(1000, 0xAB));
  set.values[7] = DataValue(TypeLargeObject, {1, 2, 3, 4, 5});

  // The tests of this suite call InsertRecordValues with the database lock held and let it go
  // before they read the values back.
  LockDatabase(*db);
  const int32_t at = InsertRecordValues(*rs, set);
  UnlockDatabase(*db);
  ASSERT_GT(at, 0);
  // No move comes between the insert and these reads; they rely on the insert leaving the
  // recordset on the new record.
  FieldValue v;
  GetFieldValue(*rs, 1, v);
  EXPECT_EQ(PayloadInt32(v), 1);
  GetFieldValue(*rs, 2, v);
  EXPECT_EQ(v.state, StatusPresent);
  EXPECT_EQ(PayloadInt32(v), -5);
  EXPECT_EQ(GetFieldValue(*rs, 3, v), u"kurz");
  // The sign of the reference tells the two ways of storing a text apart: negative for a shared
  // text, positive for one stored directly in the file.
  EXPECT_LT(ReadTextRef(v.value.data()).reference, 0) << "a short text is shared";
  EXPECT_EQ(GetFieldValue(*rs, 4, v), set.texts[4]);
  GetFieldValue(*rs, 5, v);
  EXPECT_EQ(v.state, StatusNull);
  GetFieldValue(*rs, 6, v);
  EXPECT_EQ(v.data, std::vector<uint8_t>(1000, 0xAB));
  GetFieldValue(*rs, 7, v);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// The value claims to be present but carries only a position and a length, no data. If those were
// copied into the record, it would own bytes 70000 to 70499, and deleting it would release an area
// that belongs to something else. The column must end up null instead.
TEST_F(InsertValuesTest, a_blob_reference_in_the_value_bytes_is_never_stored) {
  Create(0, 0);
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  FieldValueSet set;
  set.count = 6;
  set.values[6].type = TypeBlob;
  set.values[6].state = StatusPresent;
  SetPayloadInt32(set.values[6], 70000);  // some area of the file, not the caller's
  SetPayloadHighWord(set.values[6], 500);
  LockDatabase(*db);
  ASSERT_GT(InsertRecordValues(*rs, set), 0);
  UnlockDatabase(*db);
  FieldValue v;
  GetFieldValue(*rs, 6, v);
  EXPECT_EQ(v.state, StatusNull);
  DeleteRecord(*rs, 0);
  EXPECT_FALSE(AnyFree(*db, 70000, 500)) << "deleting the record frees no foreign area";
}

// With direct texts on, the texts of a record are written as one run in column order. Each
// reference still points at its own text, so B's is A's plus the stored length of A.
TEST_F(InsertValuesTest, direct_texts_of_one_record_share_one_block) {
  Create(0, -1);
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  FieldValueSet set;
  set.count = 4;
  for (int i : {3, 4}) {
    set.values[i].type = TypeText;
    set.values[i].state = StatusPresent;
  }
  set.texts[3] = u"abc";
  set.texts[4] = u"dëfgh";
  LockDatabase(*db);
  ASSERT_GT(InsertRecordValues(*rs, set), 0);
  UnlockDatabase(*db);
  FieldValue a, b;
  EXPECT_EQ(GetFieldValue(*rs, 3, a), u"abc");
  EXPECT_EQ(GetFieldValue(*rs, 4, b), u"dëfgh");
  const TextRef ra = ReadTextRef(a.value.data());
  const TextRef rb = ReadTextRef(b.value.data());
  EXPECT_GT(ra.reference, 0);
  EXPECT_EQ(ra.storedLength, 3);
  EXPECT_EQ(rb.reference, ra.reference + 3) << "the second text follows the first";
  // The ë takes two bytes in UTF-8, so five characters become six bytes. Lengths and offsets count
  // bytes, not characters.
  EXPECT_EQ(rb.storedLength, 6) << "UTF-8 bytes";
}


// Two texts for A and B that take 3 + 6 = 9 bytes; the tests below rely on that sum for their
// offsets. The set is returned by value, so a test may raise count and add further columns.
FieldValueSet TwoTexts() {
  FieldValueSet set;
  set.count = 4;
  for (int i : {3, 4}) {
    set.values[i].type = TypeText;
    set.values[i].state = StatusPresent;
  }
  set.texts[3] = u"abc";
  set.texts[4] = u"dëfgh";
  return set;
}

TEST_F(InsertValuesTest, at_the_end_of_the_file_the_record_lies_right_behind_its_texts) {
  Create(0, -1);
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  // The old end must be taken before the insert, since every position below is derived from it:
  // texts at end, record at end + 9, new end at the record's position plus rowSize.
  const int64_t end = platform::FileLength(*db->file.descriptor);
  LockDatabase(*db);
  const int32_t at = InsertRecordValues(*rs, TwoTexts());
  UnlockDatabase(*db);
  FieldValue a;
  EXPECT_EQ(GetFieldValue(*rs, 3, a), u"abc");
  EXPECT_EQ(ReadTextRef(a.value.data()).reference, end) << "the texts start at the old end";
  EXPECT_EQ(at, end + 9) << "the record follows the 9 text bytes";
  EXPECT_EQ(Hex(BytesAt(*db, static_cast<int32_t>(end), 9)),
            Hex(std::vector<uint8_t>{'a', 'b', 'c', 'd', 0xC3, 0xAB, 'f', 'g', 'h'}));
  EXPECT_EQ(platform::FileLength(*db->file.descriptor), at + rs->rowSize);
}

// Putting a record back where an equal one was deleted must not make the file grow. This works
// only if the insert looks for room for texts and record together, in the same order as the first
// time.
TEST_F(InsertValuesTest, freed_areas_take_the_texts_and_the_record_again) {
  Create(0, -1);
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  LockDatabase(*db);
  const int32_t first = InsertRecordValues(*rs, TwoTexts());
  UnlockDatabase(*db);
  FieldValue a;
  GetFieldValue(*rs, 3, a);
  const int32_t firstText = ReadTextRef(a.value.data()).reference;
  DeleteRecord(*rs, 0);
  // The texts and the record lay side by side: one area once consolidated.
  ConsolidateFreeAreas(*db, true);
  // Taken after the delete and the consolidation, so the comparison at the end covers the second
  // insert alone.
  const int64_t length = platform::FileLength(*db->file.descriptor);

  LockDatabase(*db);
  const int32_t second = InsertRecordValues(*rs, TwoTexts());
  UnlockDatabase(*db);
  EXPECT_EQ(second, first) << "the record goes into its old area";
  // This call also refills a with the new record's reference, which the next check needs. B's text
  // starts 3 bytes behind A's.
  EXPECT_EQ(GetFieldValue(*rs, 4, a), u"dëfgh");
  EXPECT_EQ(ReadTextRef(a.value.data()).reference, firstText + 3) << "so do the texts";
  EXPECT_EQ(platform::FileLength(*db->file.descriptor), length) << "nothing went to the end";
}

TEST_F(InsertValuesTest, a_blob_goes_between_the_texts_and_the_record) {
  Create(0, -1);
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  const int64_t end = platform::FileLength(*db->file.descriptor);
  FieldValueSet set = TwoTexts();
  set.count = 6;
  set.values[6] = DataValue(TypeBlob, std::vector<uint8_t>(40, 0x5A));
  LockDatabase(*db);
  const int32_t at = InsertRecordValues(*rs, set);
  UnlockDatabase(*db);
  ASSERT_GT(at, 0);
  FieldValue v;
  EXPECT_EQ(GetFieldValue(*rs, 4, v), u"dëfgh");
  GetFieldValue(*rs, 6, v);
  EXPECT_EQ(v.data, std::vector<uint8_t>(40, 0x5A));
  // The sign is dropped because only the position matters here. The length comes from the value's
  // high word and not from the 40 bytes put in, so the check holds for the area actually taken up.
  const int32_t blob = std::abs(PayloadInt32(v));
  EXPECT_EQ(blob, end + 9) << "the BLOB follows the texts";
  EXPECT_EQ(at, blob + static_cast<int32_t>(PayloadHighWord(v))) << "and the record follows the BLOB";
}

TEST_F(InsertValuesTest, a_text_ends_at_its_first_u0000_on_every_way_in) {
  // With compression on, a text from the directly storing path that began
  // with a 0 byte would read as a compressed stream.
  struct Way {
    const char* name;
    int8_t compressTexts, directTexts;
  };
  // The zero character is added as a string of its own, because a literal that began with it would
  // be read as empty. This text has 36 characters behind the zero; all of them must be gone.
  const std::u16string leading = std::u16string(1, u'\0') + u"abcdefghijklmnopqrstuvwxyz0123456789";
  const std::u16string inside = u"ab" + std::u16string(1, u'\0') + u"cd";
  // The four entries are all combinations of the two switches, so no way of storing a text is left
  // out.
  for (const Way& way : {Way{"joined direct texts", 0, -1}, Way{"joined, compressing", -1, -1},
                         Way{"shared and plain texts", 0, 0}, Way{"compressed texts", -1, 0}}) {
    SCOPED_TRACE(way.name);
    // In the first round there is no database yet. In later rounds the file must be closed before
    // it is removed, and removed so that Create starts with a new one.
    if (db) CloseDatabase(std::move(db), 1);
    std::filesystem::remove(std::filesystem::path(path));
    Create(way.compressTexts, way.directTexts);
    Recordset* rs = OpenTable(*db, u"T");
    ASSERT_TRUE(rs != nullptr);
    FieldValueSet set = TwoTexts();
    set.texts[3] = leading;
    set.texts[4] = inside;
    LockDatabase(*db);
    ASSERT_GT(InsertRecordValues(*rs, set), 0);
    UnlockDatabase(*db);
    FieldValue a, b;
    EXPECT_EQ(GetFieldValue(*rs, 3, a), u"");
    EXPECT_EQ(ReadTextRef(a.value.data()).storedLength, 0) << "nothing is stored for the empty text";
    EXPECT_EQ(GetFieldValue(*rs, 4, b), u"ab");
    EXPECT_EQ(ReadTextRef(b.value.data()).storedLength, 2);
  }
}

}  // namespace

namespace {

// The records of the table's chain from its first, at most `limit` of them.
std::vector<int32_t> ChainOf(Database& db, const TableHeader& h, int limit = 100) {
  // The chain is followed by the raw next positions in the file, without the recordset's moves or
  // buffer. The limit ends the loop even if a damaged chain runs in a circle.
  std::vector<int32_t> chain;
  for (int32_t at = h.firstRecord; at != 0 && static_cast<int>(chain.size()) < limit;) {
    chain.push_back(at);
    at = ReadI32(BytesAt(db, at, 4).data());
  }
  return chain;
}

}  // namespace

// Appends one after another under one lock take the header and the last
// record's head from the append before instead of reading them back; whatever
// is written between two of them must still be seen by the second.
TEST_F(RecordAppendTest, appends_under_one_lock_see_what_was_written_between_them) {
  struct Case {
    const char* between;
    // The difference from the three records of a plain run, so -1 stands for a deletion. Chain
    // length and recordCount must both agree with it.
    int recordsAdded;  // by the step between, besides the two appends
    void (*step)(Database& db, Recordset& rs, Recordset& other, int32_t table);
  };
  const Case cases[] = {
      {"nothing", 0, [](Database&, Recordset&, Recordset&, int32_t) {}},
      {"a record linked behind the last without its counters, as a kill leaves it", 1,
       [](Database& db, Recordset&, Recordset&, int32_t table) {
         TableHeader h;
         ASSERT_TRUE(LoadTableHeader(db, table, h));
         RecordBytes loose(21);
         const int32_t at = WriteLoose(db, loose);
         // The header still names the old last record and counts two, while the chain already has
         // three. The next append must follow this link and go behind the loose record; both
         // counts then have to be 4.
         SetNext(db, h.lastRecord, at);
       }},
      {"the last record deleted", -1,
       [](Database& db, Recordset& rs, Recordset&, int32_t) {
         db.lastError = 0;
         RemoveRecord(rs, 0);
         ASSERT_EQ(db.lastError, 0);
       }},
      {"an append of another recordset of the table", 1,
       [](Database&, Recordset&, Recordset& other, int32_t) { ASSERT_GT(AddRecord(other), 0); }},
      {"the lock let go and taken again, the counters written meanwhile", 0,
       [](Database& db, Recordset&, Recordset&, int32_t table) {
         UnlockDatabase(db);
         TableHeader h;
         ASSERT_TRUE(LoadTableHeader(db, table, h));
         // The number goes from 2 to 102, so the append after the step must give 103. A header
         // kept from before the lock was let go would give 3.
         h.autoNumber += 100;
         StoreTableCounters(db, table, h);
         LockDatabase(db);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    // Each case gets a table of its own, Ta, Tb and so on, so no case inherits another's chain or
    // counters.
    const std::u16string name = u"T" + std::u16string(1, static_cast<char16_t>(u'a' + n++));
    MakeTable(name, u"ID,12,N,5,S,10");
    Recordset* rs = OpenTable(*db, name);
    Recordset* other = OpenTable(*db, name);
    ASSERT_TRUE(rs != nullptr && other != nullptr);
    const int32_t table = FindTable(*db, name);
    LockDatabase(*db);
    ASSERT_GT(AddRecord(*rs), 0);
    ASSERT_GT(AddRecord(*rs), 0);
    c.step(*db, *rs, *other, table);
    // Read after the step, since the expected auto-number is one more than what the header holds
    // at this moment.
    const TableHeader before = HeaderOf(*db, name);
    const int32_t last = AddRecord(*rs);
    UnlockDatabase(*db);
    ASSERT_GT(last, 0);

    const TableHeader h = HeaderOf(*db, name);
    const std::vector<int32_t> chain = ChainOf(*db, h);
    EXPECT_EQ(static_cast<int>(chain.size()), 3 + c.recordsAdded);
    EXPECT_EQ(h.recordCount, 3 + c.recordsAdded);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.back(), last);
    EXPECT_EQ(h.lastRecord, last);
    EXPECT_EQ(h.autoNumber, before.autoNumber + 1) << "the auto-number follows the header as it stands";
    CloseRecordset(other);
    CloseRecordset(rs);
  }
}

// The counting side of the same promise: under one lock, only the first of a
// run of appends reads record bytes.
TEST_F(RecordAppendTest, appends_under_one_lock_read_no_record_bytes_after_the_first) {
  MakeTable(u"T", u"ID,12,N,5,S,10");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  // This record exists before the lock is taken, so the first append under the lock has a
  // predecessor whose bytes it may need to read. That append is left out of the count by taking
  // the starting value after it.
  ASSERT_GT(AddRecord(*rs), 0);
  LockDatabase(*db);
  ASSERT_GT(AddRecord(*rs), 0);
  const int64_t reads = db->record.recordReads;
  for (int i = 0; i < 20; ++i) ASSERT_GT(AddRecord(*rs), 0);
  EXPECT_EQ(db->record.recordReads - reads, 0);
  UnlockDatabase(*db);
  const TableHeader h = HeaderOf(*db, u"T");
  // One append before the lock, one under it and the 20 counted ones. Header and chain are checked
  // too, as saving reads must not cost a link or a count.
  EXPECT_EQ(h.recordCount, 22);
  EXPECT_EQ(static_cast<int>(ChainOf(*db, h).size()), 22);
}
