// The calls a lower layer of the engine makes into a higher one: the top
// of the engine fills them at link time, and an entry taken away makes the
// operation that needed it fail safely with a clear error.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/layer_calls.h"
#include "engine/table/catalog.h"
#include "engine/table/database_open.h"
#include "engine/table/table_opener.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// Takes the entries away for one test and puts them back after it.
struct EmptyLayerCalls {
  LayerCalls before = ReplaceEngineLayerCalls(LayerCalls{});
  ~EmptyLayerCalls() { ReplaceEngineLayerCalls(before); }
};

TEST(LayerCallsTest, every_entry_is_filled_without_a_start_call) {
  const LayerCalls& calls = EngineLayerCalls();
  EXPECT_NE(calls.findLiveBlocks, nullptr);
  EXPECT_NE(calls.releaseLinkedSource, nullptr);
}

struct LayerCallsPoolTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("calls.dbs");
  std::unique_ptr<Database> db;

  void SetUp() override {
    StartManualClock();
    LayDownDatabase(path, {64}, 10000);  // the file ends at 75,584
    db = OpenHandle(path, 64);
  }

  // A header copy whose pool holds one sound entry.
  static std::vector<uint8_t> HeaderWithOneEntry() {
    std::vector<uint8_t> header = NewHeader();
    WriteI32(header.data() + kHeaderFreeAreaTable + 8, 70000);
    WriteI32(header.data() + kHeaderFreeAreaTable + 12, 12);
    return header;
  }
};

TEST_F(LayerCallsPoolTest, a_sound_pool_entry_is_taken_through_the_filled_call) {
  std::vector<uint8_t> header = HeaderWithOneEntry();
  TakeFreeAreasFromHeader(*db, header);
  ASSERT_EQ(db->file.freeAreas.size(), 1u);
  EXPECT_EQ(db->file.freeAreas[0].position, 70000);
  EXPECT_EQ(db->lastError, 0);
}

// Without the blocks in use no entry can be told free: it is dropped (its
// space leaks) rather than handed out over data that may be live.
TEST_F(LayerCallsPoolTest, without_the_live_block_call_every_pool_entry_is_dropped_with_a_clear_error) {
  const EmptyLayerCalls empty;
  std::vector<uint8_t> header = HeaderWithOneEntry();
  TakeFreeAreasFromHeader(*db, header);
  EXPECT_TRUE(db->file.freeAreas.empty());
  EXPECT_EQ(header, NewHeader()) << "the entry is cleared either way";
  EXPECT_EQ(db->lastError, ErrLayerCallMissing);
  EXPECT_NE(db->lastErrorText.find(u"Freibereichstabelle"), std::u16string::npos);
}

// Without the call back up, closing a linked table's recordset still closes
// its source; the attached database stays open until its owner closes.
TEST(LayerCallsLinkTest, without_the_release_call_a_linked_source_is_closed_and_its_database_stays_attached) {
  TempFolder folder;
  const std::u16string other = folder.File("other.dbs");
  {
    std::unique_ptr<Database> o = CreateDatabase(other, 0, 0);
    ASSERT_TRUE(o != nullptr);
    ASSERT_EQ(CreateTable(*o, u"Items", DefaultTableKind, u"", u"", OwnSourceKind, u"n,5"), 0);
    CloseDatabase(std::move(o), 1);
  }
  std::unique_ptr<Database> db = CreateDatabase(folder.File("main.dbs"), 0, 0);
  ASSERT_TRUE(db != nullptr);
  ASSERT_EQ(CreateTable(*db, u"L", DefaultTableKind, other, u"Items", OwnSourceKind, u""), 0);
  Recordset* rs = OpenTableRecordset(*db, u"L", u"L", 0, 0);
  ASSERT_TRUE(rs != nullptr) << db->lastError;
  ASSERT_EQ(db->table.linkedDatabases.size(), 1u);
  Database& attached = *db->table.linkedDatabases[0].database;
  const std::size_t open = db->record.recordsets.size();
  const std::size_t openInAttached = attached.record.recordsets.size();
  {
    const EmptyLayerCalls empty;
    CloseRecordset(rs);
  }
  EXPECT_EQ(db->lastError, ErrLayerCallMissing);
  ASSERT_EQ(db->table.linkedDatabases.size(), 1u);
  EXPECT_EQ(db->table.linkedDatabases[0].database.get(), &attached);
  EXPECT_EQ(attached.record.recordsets.size(), openInAttached - 1) << "the source is closed";
  EXPECT_EQ(db->record.recordsets.size(), open - 1);
  CloseDatabase(std::move(db), 1);
}

}  // namespace
