// Values of appended records as field access reads and writes them: the
// stored width of a small integer, auto-numbers that are not overwritten,
// and BLOB and large-object columns set to a value of another type.

#include <gtest/gtest.h>

#include "engine/store/large_object.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

// Each test starts from a new table with one appended record, and reaches the columns by number: 1
// is the auto-number, 2 the small integer, 3 the BLOB and 4 the large object. The base SetUp runs
// first because MakeTable and OpenTable need the database it provides.
struct RecordValuesTest : RecordTestBase {
  Recordset* rs = nullptr;
  void SetUp() override {
    RecordTestBase::SetUp();
    MakeTable(u"T", u"ID,12,B,2,BL,11,LO,21");
    rs = OpenTable(*db, u"T");
    ASSERT_TRUE(rs != nullptr);
    ASSERT_GT(AddRecord(*rs), 0);
  }
};

TEST_F(RecordValuesTest, int8_minus_one_reads_as_ff_then_zeros) {
  FieldValue v;
  v.type = TypeInt8;
  v.state = StatusPresent;
  SetPayloadInt8(v, -1);
  SetFieldValue(*rs, 2, v, u"", false);
  FieldValue read;
  // The buffer is filled with ee first, so a byte that GetFieldValue left untouched would show up
  // in the comparison instead of passing as a zero.
  read.value.fill(0xEE);
  GetFieldValue(*rs, 2, read);
  EXPECT_EQ(read.state, StatusPresent);
  EXPECT_EQ(Hex(std::vector<uint8_t>(read.value.begin(), read.value.end())), "ff 00 00 00 00 00 00 00");
}

TEST_F(RecordValuesTest, auto_number_is_kept_unless_forced) {
  FieldValue v = Int32Value(500);
  SetFieldValue(*rs, 1, v, u"", false);
  FieldValue read;
  GetFieldValue(*rs, 1, read);
  // 1 is the number the record got when SetUp appended it. The unforced write of 500 is dropped
  // without setting an error.
  EXPECT_EQ(PayloadInt32(read), 1);
  EXPECT_EQ(db->lastError, 0);
  v = Int32Value(500);
  v.type = TypeAutoNumber;
  SetFieldValue(*rs, 1, v, u"", true);
  GetFieldValue(*rs, 1, read);
  EXPECT_EQ(PayloadInt32(read), 500);
}

TEST_F(RecordValuesTest, int32_value_nulls_a_blob_column_and_frees_the_old_blob) {
  FieldValue b = DataValue(TypeBlob, std::vector<uint8_t>(700, 3));
  SetFieldValue(*rs, 3, b, u"", false);
  // The payload is read after the store, when its low word holds the BLOB's reference and its high
  // word the length. The sign is dropped to get the file position. Both must be kept now, because
  // the column no longer leads to the old block once it is NULL.
  const int32_t at = std::abs(PayloadInt32(b));
  const int32_t length = static_cast<int32_t>(PayloadHighWord(b));
  ASSERT_GT(at, 0);
  FieldValue n = Int32Value(5);
  SetFieldValue(*rs, 3, n, u"", false);
  FieldValue read;
  GetFieldValue(*rs, 3, read);
  EXPECT_EQ(read.state, StatusNull);
  EXPECT_TRUE(IsFree(*db, at, length)) << "the old BLOB is not orphaned";
}

TEST_F(RecordValuesTest, int32_value_nulls_a_large_object_column_and_deletes_the_old_object) {
  FieldValue o = DataValue(TypeLargeObject, std::vector<uint8_t>(900, 4));
  SetFieldValue(*rs, 4, o, u"", false);
  const int32_t id = PayloadInt32(o);
  ASSERT_GT(id, 0);
  FieldValue n = Int32Value(5);
  SetFieldValue(*rs, 4, n, u"", false);
  FieldValue read;
  GetFieldValue(*rs, 4, read);
  EXPECT_EQ(read.state, StatusNull);
  // No buffer is passed, so only the return value matters: 0 means there is nothing to read under
  // this id.
  EXPECT_EQ(ReadBigData(db->file.bigDataPath, id, 0, nullptr), 0) << "the old object is deleted";
}

TEST_F(RecordValuesTest, replacing_a_large_object_deletes_the_old_one) {
  FieldValue o = DataValue(TypeLargeObject, std::vector<uint8_t>(900, 4));
  SetFieldValue(*rs, 4, o, u"", false);
  const int32_t first = PayloadInt32(o);
  FieldValue p = DataValue(TypeLargeObject, std::vector<uint8_t>(100, 6));
  SetFieldValue(*rs, 4, p, u"", false);
  // The new object must have an id of its own, otherwise the next check would look up the
  // replacement instead of the old object.
  EXPECT_NE(PayloadInt32(p), first);
  EXPECT_EQ(ReadBigData(db->file.bigDataPath, first, 0, nullptr), 0);
  FieldValue read;
  GetFieldValue(*rs, 4, read);
  EXPECT_EQ(read.data, std::vector<uint8_t>(100, 6));
}

}  // namespace
