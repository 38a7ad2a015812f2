// A damaged free-area table in the file header: entries that point at live
// blocks (a table header, a record, a column block), at the file header, past
// the end of the file, or that carry a negative position. Such an entry is
// never handed out: the rows already stored keep their values through the
// appends that follow, and the damage is reported once as damaged data.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/store/blob.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/recordset.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"
#include "engine_consistency.h"
#include "engine_rows.h"
#include "platform/core/ui_hooks.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;
using namespace engine_rows;

constexpr int kWriter = 3;
// Ids without a large object, so that the large-object file left by one
// case does not matter to the next.
const std::vector<int> kFirstIds = {0, 1, 2, 3, 4, 5};
const std::vector<int> kLaterIds = {100, 101, 102, 103, 104, 105};

// Where the blocks of the base database lie.
struct Layout {
  std::int32_t sysQueriesHeader = 0;
  std::int32_t rowsHeader = 0;
  std::int32_t firstRecord = 0;
  std::int32_t lastRecord = 0;
  std::int32_t recordLength = 0;
  std::int32_t columnBlock = 0;  // as stored: negative when packed
  std::int32_t treeRoot = 0;
  std::int32_t fileLength = 0;
};

struct DamagedFreeAreaTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("pool.dbs");
  std::vector<uint8_t> base;
  Layout layout;

  void SetUp() override {
    platform::ResetUiHooks();
    auto db = CreateDatabase(path, 0, 0);
    ASSERT_TRUE(db != nullptr);
    ASSERT_EQ(CreateTable(*db, TableName, DefaultTableKind, u"", u"", OwnSourceKind, Columns), 0);
    Recordset* rs = OpenTableByName(*db, TableName, u"", 0, 0);
    ASSERT_TRUE(rs != nullptr);
    for (int id : kFirstIds) ASSERT_NE(AddRow(*rs, kWriter, id, true), 0) << "row " << id;
    CloseRecordset(rs);
    TableHeader h;
    ASSERT_TRUE(LoadTableHeader(*db, FindTable(*db, TableName), h));
    layout.rowsHeader = FindTable(*db, TableName);
    layout.sysQueriesHeader = FindTable(*db, SysQueriesName);
    layout.firstRecord = h.firstRecord;
    layout.lastRecord = h.lastRecord;
    layout.recordLength = h.recordLength;
    layout.columnBlock = h.columnBlock;
    CloseDatabase(std::move(db), 1);
    base = ReadWholeFile(path);
    layout.treeRoot = ReadI32(base.data() + HeaderTextTreeRootOffset);
    layout.fileLength = static_cast<std::int32_t>(base.size());
    ASSERT_NE(layout.firstRecord, layout.lastRecord);
  }

  // The base file with one more entry in the first empty slot of the table.
  void LayDownWithEntry(std::int32_t position, std::int32_t length) {
    std::vector<uint8_t> file = base;
    for (int i = 0; i < kFreeAreaTableEntries; ++i) {
      uint8_t* entry = file.data() + kHeaderFreeAreaTable + 8 * i;
      if (ReadI32(entry) != 0) continue;
      WriteI32(entry, position);
      WriteI32(entry + 4, length);
      break;
    }
    WriteWholeFile(path, file);
  }

  bool PoolHolds(std::int32_t position) {
    const std::vector<uint8_t> file = ReadWholeFile(path);
    for (int i = 0; i < kFreeAreaTableEntries; ++i) {
      if (ReadI32(file.data() + kHeaderFreeAreaTable + 8 * i) == position) return true;
    }
    return false;
  }

  // Every row is there once with all its values.
  void ExpectRows(Database& db, const std::vector<int>& ids, const std::string& why) {
    Recordset* rs = OpenTableByName(db, TableName, u"", 0, 0);
    ASSERT_TRUE(rs != nullptr) << why;
    std::set<int> seen;
    int rows = 0;
    for (std::int32_t c = MoveFirst(rs); c != 0 && rows < 100; c = MoveNext(*rs)) {
      ++rows;
      const RowRead row = ReadRow(*rs);
      EXPECT_TRUE(row.intact) << why << ": row " << row.w << "/" << row.id << " at " << c;
      EXPECT_EQ(row.w, kWriter) << why;
      EXPECT_TRUE(seen.insert(row.id).second) << why << ": row " << row.id << " twice";
    }
    EXPECT_EQ(seen, std::set<int>(ids.begin(), ids.end())) << why;
    CloseRecordset(rs);
  }
};

TEST_F(DamagedFreeAreaTest, entries_over_live_blocks_or_outside_the_file_are_never_handed_out) {
  struct Case {
    std::int32_t position;
    std::int32_t length;
    std::string why;
  };
  const std::int32_t columnBlockAt = layout.columnBlock < 0 ? -layout.columnBlock : layout.columnBlock;
  const Case cases[] = {
      {kFileHeaderSize, 400, "the first block behind the header"},
      {layout.rowsHeader, 300, "a table header"},
      {layout.sysQueriesHeader + 20, 300, "the middle of a table header"},
      {layout.firstRecord + 3, 300, "inside the first record"},
      {layout.lastRecord + layout.recordLength / 2, 300, "inside the last record"},
      {-layout.firstRecord, 300, "a negative position, read as its absolute value a record"},
      {-(layout.fileLength + 100), 300, "a negative position behind the end"},
      {layout.fileLength - 20, 300, "reaching past the end of the file"},
      {layout.fileLength + 1000, 300, "wholly past the end of the file"},
      {kFileHeaderSize - 8, 400, "overlapping the file header"},
      {columnBlockAt + 2, 300, "overlapping a column block"},
      {layout.treeRoot, 300, "the root of the text tree"},
  };
  for (const Case& c : cases) {
    LayDownWithEntry(c.position, c.length);
    auto db = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(db != nullptr) << c.why;
    EXPECT_EQ(db->lastError, ErrDamagedData) << c.why;
    EXPECT_EQ(db->lastErrorText, u"Freibereichstabelle") << c.why;
    Recordset* rs = OpenTableByName(*db, TableName, u"", 0, 0);
    ASSERT_TRUE(rs != nullptr) << c.why;
    for (int id : kLaterIds) EXPECT_NE(AddRow(*rs, kWriter, id, id % 2 == 0), 0) << c.why;
    CloseRecordset(rs);
    std::vector<int> all = kFirstIds;
    all.insert(all.end(), kLaterIds.begin(), kLaterIds.end());
    ExpectRows(*db, all, c.why);
    CloseDatabase(std::move(db), 1);

    // Read again from the file alone, and the entry is gone for good.
    db = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(db != nullptr) << c.why;
    EXPECT_EQ(db->lastError, 0) << c.why << ": reported once";
    ExpectRows(*db, all, c.why + " (reopened)");
    engine_check::ExpectFreeAreasUnreachable(*db);
    CloseDatabase(std::move(db), 1);
  }
}

TEST_F(DamagedFreeAreaTest, sound_entries_are_taken_without_a_report) {
  // A deleted row leaves its record and texts to the pool at close.
  {
    auto db = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(db != nullptr);
    Recordset* rs = OpenTableByName(*db, TableName, u"", 0, 0);
    ASSERT_TRUE(rs != nullptr);
    MoveFirst(rs);
    MoveNext(*rs);
    ASSERT_EQ(DeleteRecord(*rs, 0), 0);
    CloseRecordset(rs);
    CloseDatabase(std::move(db), 1);
  }
  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  EXPECT_EQ(db->lastError, 0);
  std::int64_t listed = 0;
  for (const FreeArea& a : db->file.freeAreas) listed += a.length;
  EXPECT_GE(listed, layout.recordLength) << "the deleted record's area came back";
  Recordset* rs = OpenTableByName(*db, TableName, u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  for (int id : kLaterIds) EXPECT_NE(AddRow(*rs, kWriter, id, true), 0);
  CloseRecordset(rs);
  std::vector<int> all = {0, 2, 3, 4, 5};
  all.insert(all.end(), kLaterIds.begin(), kLaterIds.end());
  ExpectRows(*db, all, "after reuse");
  engine_check::ExpectFreeAreasUnreachable(*db);
  CloseDatabase(std::move(db), 1);
}

TEST_F(DamagedFreeAreaTest, a_lock_that_loads_the_pool_drops_a_bad_entry_too) {
  LayDownWithEntry(layout.lastRecord, 200);
  auto db = OpenHandle(path, 64);
  ASSERT_EQ(LockDatabase(*db), 0);
  for (const FreeArea& a : db->file.freeAreas) {
    EXPECT_FALSE(a.position < layout.lastRecord + layout.recordLength &&
                 layout.lastRecord < a.position + a.length)
        << "area {" << a.position << ", " << a.length << "} covers the last record";
  }
  EXPECT_EQ(db->lastError, ErrDamagedData);
  EXPECT_EQ(db->lastErrorText, u"Freibereichstabelle");
  UnlockDatabase(*db);
  EXPECT_FALSE(PoolHolds(layout.lastRecord)) << "the entry is cleared with the rest of the table";
  db.reset();
}

}  // namespace
