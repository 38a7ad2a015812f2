// Damage that the structure of a table shows: links of the record chain that
// leave the file, a chain that ends before the header's record count, a
// column block that cannot describe the record, a large object that cannot
// be read. Each is reported (16 "beschädigt: <table>", 93 for data) instead
// of a shorter table or a silent null; and no state that a kill between two
// writes of an append or a delete can leave is taken for damage.

#include <gtest/gtest.h>

#include <functional>

#include "engine/store/blob.h"
#include "engine/store/large_object.h"
#include "engine/store/packed_block.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

constexpr std::int32_t kRecordLength = 13;  // head 5, ID (12) at 5, N (5) at 9

struct DamagedTableTest : RecordTestBase {
  std::int32_t table = 0;
  std::vector<std::int32_t> rows;  // record positions of IDs 1, 2, 3

  void SetUp() override {
    RecordTestBase::SetUp();
    StartManualClock();
    platform::UseManualLocalTime(kFixedLocalTime);
    MakeTable(u"T", u"ID,12,N,5");
    table = FindTable(*db, u"T");
    Recordset* rs = OpenTable(*db, u"T");
    ASSERT_TRUE(rs != nullptr);
    for (int i = 0; i < 3; ++i) rows.push_back(AddRecord(*rs));
    ASSERT_EQ(rs->rowSize, kRecordLength);
    CloseRecordset(rs);
    CloseDatabase(std::move(db), 1);
  }
  // The file as it lies on disk, changed by hand, then opened anew: no
  // buffer of this process remembers the bytes before the damage.
  void Damage(const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> file = ReadWholeFile(path);
    change(file);
    WriteWholeFile(path, file);
    db = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(db != nullptr);
  }
  // The IDs a walk reads, and the error it ends with.
  std::vector<std::int32_t> Walk(Recordset& rs) {
    std::vector<std::int32_t> ids;
    db->lastError = 0;
    for (std::int32_t c = MoveFirst(&rs); c != 0 && ids.size() < 100; c = MoveNext(rs)) {
      FieldValue v;
      GetFieldValue(rs, 1, v);
      ids.push_back(PayloadInt32(v));
    }
    return ids;
  }
};

struct ChainCase {
  const char* why;
  std::function<void(std::vector<uint8_t>&, const std::vector<std::int32_t>&, std::int32_t)> damage;
  bool opens;                       // false: the table is refused at open with 16
  std::vector<std::int32_t> ids;    // the rows a walk reads before the damage
  bool damaged;                     // the walk ends with 16
};

TEST_F(DamagedTableTest, a_damaged_chain_or_header_is_reported_not_cut_short) {
  using File = std::vector<uint8_t>;
  using Rows = std::vector<std::int32_t>;
  const auto fileEnd = [](const File& f) { return static_cast<std::int32_t>(f.size()); };
  const ChainCase cases[] = {
      {"a link past the end of the file",
       [&](File& f, const Rows& r, std::int32_t) { WriteI32(f.data() + r[1], fileEnd(f) + 1000); }, true,
       {1, 2}, true},
      {"a link to a record that the file's end cuts off",
       [&](File& f, const Rows& r, std::int32_t) { WriteI32(f.data() + r[1], fileEnd(f) - 3); }, true,
       {1, 2}, true},
      {"a link into the file header",
       [](File& f, const Rows& r, std::int32_t) { WriteI32(f.data() + r[1], 100); }, true, {1, 2}, true},
      {"a negative link",
       [](File& f, const Rows& r, std::int32_t) { WriteI32(f.data() + r[1], -r[2]); }, true, {1, 2}, true},
      {"a chain cut short: 1 record of 3",
       [](File& f, const Rows& r, std::int32_t) { WriteI32(f.data() + r[0], 0); }, true, {1}, true},
      {"a chain that leads back to its first record",
       [](File& f, const Rows& r, std::int32_t) { WriteI32(f.data() + r[2], r[0]); }, true, {1, 2, 3}, true},
      {"an empty chain under a count of 3",
       [](File& f, const Rows&, std::int32_t t) {
         WriteI32(f.data() + t + 2, 0);
         WriteI32(f.data() + t + 6, 0);
       },
       true, {}, true},
      {"a first record past the end of the file",
       [&](File& f, const Rows&, std::int32_t t) { WriteI32(f.data() + t + 2, fileEnd(f) + 64); }, false,
       {}, true},
      {"a last record in the file header",
       [](File& f, const Rows&, std::int32_t t) { WriteI32(f.data() + t + 6, 4000); }, false, {}, true},
      {"a first record without a last one",
       [](File& f, const Rows&, std::int32_t t) { WriteI32(f.data() + t + 6, 0); }, false, {}, true},
      // States a kill can leave: an append linked its record but did not
      // count it; a delete counted its record off but did not unlink it.
      {"one record more than counted, the last one not named",
       [](File& f, const Rows& r, std::int32_t t) {
         WriteI32(f.data() + t + 6, r[1]);
         WriteI32(f.data() + t + 14, 2);
       },
       true, {1, 2, 3}, false},
      {"one record more than counted",
       [](File& f, const Rows&, std::int32_t t) { WriteI32(f.data() + t + 14, 2); }, true, {1, 2, 3}, false},
  };
  const std::vector<uint8_t> sound = ReadWholeFile(path);
  for (const ChainCase& c : cases) {
    WriteWholeFile(path, sound);
    Damage([&](std::vector<uint8_t>& f) { c.damage(f, rows, table); });
    db->lastError = 0;
    Recordset* rs = OpenTable(*db, u"T");
    if (!c.opens) {
      EXPECT_TRUE(rs == nullptr) << c.why;
      EXPECT_EQ(db->lastError, ErrTableNotFound) << c.why;
      EXPECT_EQ(db->lastErrorText, u"beschädigt: T") << c.why;
    } else if (rs == nullptr) {
      ADD_FAILURE() << c.why << ": not opened, error " << db->lastError;
    } else {
      EXPECT_EQ(Walk(*rs), c.ids) << c.why;
      EXPECT_EQ(db->lastError, c.damaged ? ErrTableNotFound : 0) << c.why;
      if (c.damaged) {
        EXPECT_EQ(db->lastErrorText, u"beschädigt: T") << c.why;
      }
      db->lastError = 0;
      EXPECT_EQ(Walk(*rs), c.ids) << c.why << ", walked again";
      EXPECT_EQ(db->lastError, c.damaged ? ErrTableNotFound : 0) << c.why << ", walked again";
      CloseRecordset(rs);
    }
    CloseDatabase(std::move(db), 1);
  }
}

TEST_F(DamagedTableTest, a_damaged_column_block_is_reported_by_read_table_info) {
  struct Case {
    const char* why;
    std::function<void(std::vector<uint8_t>&, std::int32_t block)> damage;
  } cases[] = {
      {"a packed length past the block's data",
       [](std::vector<uint8_t>& f, std::int32_t b) { WriteI16(f.data() + b, 0x7FFF); }},
      {"a column block reference into the file header",
       [](std::vector<uint8_t>&, std::int32_t) {}},
      {"column 2 at an offset past the record", nullptr},
  };
  const std::vector<uint8_t> sound = ReadWholeFile(path);
  std::int32_t columnBlock = 0;
  {
    db = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(db != nullptr);
    columnBlock = HeaderOf(*db, u"T").columnBlock;
    CloseDatabase(std::move(db), 1);
  }
  ASSERT_LT(columnBlock, 0) << "the block is stored packed";
  for (int i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    WriteWholeFile(path, sound);
    if (i == 0) {
      Damage([&](std::vector<uint8_t>& f) { c.damage(f, -columnBlock); });
    } else if (i == 1) {
      Damage([&](std::vector<uint8_t>& f) { WriteI32(f.data() + table + 61, 2000); });
    } else {
      // A raw block whose column 2 lies at 12: 12 + 4 > 13.
      db = OpenDatabase(path, 0, 1);
      ASSERT_TRUE(db != nullptr);
      ColumnBlockBytes bytes{};
      TableHeader h = HeaderOf(*db, u"T");
      ASSERT_TRUE(LoadColumnBlock(*db, h, bytes));
      WriteI16(bytes.data() + ColumnOffsetsAt + 4, 12);
      LockDatabase(*db);
      h.columnBlock = WriteNewBlock(*db, bytes.data(), ColumnBlockSize);
      StoreTableHeader(*db, table, h);
      UnlockDatabase(*db);
    }
    db->lastError = 0;
    TableInfo info;
    EXPECT_EQ(ReadTableInfo(*db, u"T", info, true), 0) << c.why;
    EXPECT_EQ(db->lastError, ErrTableNotFound) << c.why;
    EXPECT_EQ(db->lastErrorText, u"beschädigt: T") << c.why;
    db->lastError = 0;
    EXPECT_TRUE(OpenTable(*db, u"T") == nullptr) << c.why;
    EXPECT_EQ(db->lastError, ErrTableNotFound) << c.why;
    CloseDatabase(std::move(db), 1);
  }
}

TEST_F(DamagedTableTest, a_large_object_that_cannot_be_read_is_an_error_not_a_null) {
  db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  MakeTable(u"L", u"ID,12,Obj,21");
  Recordset* rs = OpenTable(*db, u"L");
  ASSERT_TRUE(rs != nullptr);
  const std::vector<uint8_t> data(300, 7);
  FieldValue stored;
  stored.type = TypeLargeObject;
  stored.state = StatusPresent;
  SetFieldData(stored, data);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(AddRecord(*rs), 0);
    if (i < 2) SetFieldValue(*rs, 2, stored, u"", false);
  }
  const std::int32_t third = rs->cursor;
  MoveFirst(rs);
  FieldValue v;
  GetFieldValue(*rs, 2, v);
  ASSERT_EQ(v.state, StatusPresent);
  const std::int32_t id = PayloadInt32(v);
  MoveNext(*rs);
  GetFieldValue(*rs, 2, v);
  const std::int32_t otherId = PayloadInt32(v);
  ASSERT_NE(id, otherId);

  struct Case {
    const char* why;
    bool asksSize;
  } cases[] = {{"the data", false}, {"the stored size", true}};
  DeleteBigData(db->file.bigDataPath, otherId);  // the record still names it
  for (const Case& c : cases) {
    rs->cursor = FindPreviousRecord(*db, *rs, third);
    db->lastError = 0;
    FieldValue read;
    if (c.asksSize) read.type = TypeAskStoredSize;
    GetFieldValue(*rs, 2, read);
    EXPECT_EQ(db->lastError, ErrDamagedData) << c.why << " of an object the file no longer holds";
    if (!c.asksSize) {
      EXPECT_EQ(read.state, StatusNull) << c.why;
    }

    rs->cursor = third;
    db->lastError = 0;
    GetFieldValue(*rs, 2, read);
    EXPECT_EQ(db->lastError, 0) << c.why << ": a null object is no damage";
  }
  rs->cursor = FindPreviousRecord(*db, *rs, FindPreviousRecord(*db, *rs, third));
  db->lastError = 0;
  GetFieldValue(*rs, 2, v);
  EXPECT_EQ(db->lastError, 0);
  EXPECT_EQ(v.data, data) << "a sound object still reads";
  std::filesystem::remove(std::filesystem::path(db->file.bigDataPath));
  db->lastError = 0;
  GetFieldValue(*rs, 2, v);
  EXPECT_EQ(db->lastError, ErrDamagedData) << "the large-object file is gone";
  EXPECT_EQ(v.state, StatusNull);
  CloseRecordset(rs);
}

// The file as it stands before every write of an operation is what a kill
// at that write leaves. None of these states may read as damage.
std::vector<std::vector<uint8_t>>* snapshots = nullptr;
std::u16string snapshotPath;

void TakeSnapshot(Database&, std::int32_t, const std::uint8_t*, std::int32_t) {
  if (snapshots != nullptr) snapshots->push_back(ReadWholeFile(snapshotPath));
}

TEST_F(DamagedTableTest, no_state_a_kill_in_an_append_or_a_delete_leaves_reads_as_damage) {
  struct Case {
    const char* why;
    int remove;  // index of the row deleted, -1: a row is appended
    std::vector<std::int32_t> before, after;
  } cases[] = {
      {"append", -1, {1, 2, 3}, {1, 2, 3, 4}},
      {"delete the first row", 0, {1, 2, 3}, {2, 3}},
      {"delete the middle row", 1, {1, 2, 3}, {1, 3}},
      {"delete the last row", 2, {1, 2, 3}, {1, 2}},
  };
  const std::vector<uint8_t> sound = ReadWholeFile(path);
  for (const Case& c : cases) {
    WriteWholeFile(path, sound);
    db = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(db != nullptr);
    Recordset* rs = OpenTable(*db, u"T");
    ASSERT_TRUE(rs != nullptr);
    std::vector<std::vector<uint8_t>> taken;
    snapshots = &taken;
    snapshotPath = path;
    SetBeforeWriteHook(TakeSnapshot);
    if (c.remove < 0) {
      AddRecord(*rs);
    } else {
      rs->cursor = rows[static_cast<size_t>(c.remove)];
      DeleteRecord(*rs, 0);
    }
    SetBeforeWriteHook(nullptr);
    snapshots = nullptr;
    EXPECT_EQ(db->lastError, 0) << c.why;
    CloseRecordset(rs);
    CloseDatabase(std::move(db), 1);
    ASSERT_GE(taken.size(), 1u) << c.why;
    for (size_t k = 0; k < taken.size(); ++k) {
      WriteWholeFile(path, taken[k]);
      db = OpenDatabase(path, 0, 1);
      ASSERT_TRUE(db != nullptr) << c.why << ", killed at write " << k;
      Recordset* after = OpenTable(*db, u"T");
      ASSERT_TRUE(after != nullptr) << c.why << ", killed at write " << k;
      const std::vector<std::int32_t> ids = Walk(*after);
      EXPECT_EQ(db->lastError, 0) << c.why << ", killed at write " << k;
      EXPECT_TRUE(ids == c.before || ids == c.after) << c.why << ", killed at write " << k;
      CloseRecordset(after);
      CloseDatabase(std::move(db), 1);
    }
  }
}

}  // namespace
