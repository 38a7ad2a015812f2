// Damaged database files: a loop of mutated copies of one database (file
// header fields, table headers, column and comment blocks, records and
// their chains) is opened and every table walked and read. Nothing may
// crash or hang; a damaged part opens with an error or reads as empty.

#include <gtest/gtest.h>

#include <random>

#include "engine/store/blob.h"
#include "engine/table/catalog.h"
#include "engine/table/column_attributes.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"
#include "platform/core/ui_hooks.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

struct Region {
  std::int32_t position;
  std::int32_t length;
};

// A database with two tables, records with texts of every stored form and a
// BLOB, comments and defaults; returns the regions worth damaging.
std::vector<Region> BuildBase(const std::u16string& path) {
  std::vector<Region> regions;
  // The same bytes at every hour: the mutations land on table stamps too.
  platform::UseManualLocalTime(kFixedLocalTime);
  auto db = CreateDatabase(path, 0, 0);
  EXPECT_TRUE(db != nullptr);
  if (!db) return regions;
  EXPECT_EQ(CreateTable(*db, u"People", 255, u"", u"", u"KOLM", u"Name,10,Age,5,Photo,11,Born,9"), 0);
  EXPECT_EQ(CreateTable(*db, u"Notes", 255, u"", u"", u"KOLM", u"Text,10,N,2"), 0);
  SetColumnComment(*db, u"People", u"Age", u"in Jahren");
  SetColumnDefault(*db, u"People", u"Age", u"18");
  regions.push_back({17, 30});  // catalog fields of the file header
  for (const CatalogEntry& e : db->table.tables) {
    TableHeader h;
    LoadTableHeader(*db, e.position, h);
    regions.push_back({e.position, TableHeaderSize});
    for (std::int32_t block : {h.columnBlock, h.commentBlock, h.defaultBlock}) {
      if (block != 0) regions.push_back({block < 0 ? -block : block, 64});
    }
    // Three records per table, chained by hand.
    std::int32_t previous = 0;
    for (int r = 0; r < 3; ++r) {
      std::vector<uint8_t> record(static_cast<size_t>(h.recordLength), 0);
      record[4] = 0xFE;
      if (h.recordLength > 5) record[5] = 0xFF;
      TextRef text;
      WriteText(*db, r == 0 ? std::u16string(40, u'x') : u"kurz", &text, false);
      WriteTextRef(record.data() + 5, text);
      if (e.name == u"People") {
        BlobRef blob;
        std::vector<uint8_t> data(300, static_cast<uint8_t>(r));
        const std::int32_t ref = WriteBlob(*db, data, blob);
        WriteI32(record.data() + 17, ref);
        WriteI32(record.data() + 21, blob.storedLength);
      }
      const std::int32_t at = WriteNewBlock(*db, record.data(), h.recordLength);
      regions.push_back({at, h.recordLength});
      if (previous != 0) {
        uint8_t next[4];
        WriteI32(next, at);
        WriteAt(*db, previous, next, 4);
      } else {
        h.firstRecord = at;
      }
      h.lastRecord = at;
      h.recordCount += 1;
      previous = at;
    }
    StoreTableCounters(*db, e.position, h);
  }
  CloseDatabase(std::move(db), 1);
  return regions;
}

void WalkEverything(Database& db) {
  const std::vector<CatalogEntry> tables = db.table.tables;
  for (const CatalogEntry& e : tables) {
    TableInfo info;
    ReadTableInfo(db, e.name, info, true);
    GetColumnComment(db, e.name, u"Age");
    Recordset* rs = OpenTableByName(db, e.name, u"", 0, 0);
    if (rs == nullptr) continue;
    int steps = 0;
    while (MoveNext(*rs) != 0) {
      ASSERT_LT(++steps, 10000) << "the walk of " << std::string(e.name.begin(), e.name.end()) << " does not end";
      for (std::int32_t c = 0; c <= rs->totalColumns + 1; ++c) {
        FieldValue v;
        GetFieldValue(*rs, c, v);
        v.type = TypeAskRawSize;
        GetFieldValue(*rs, c, v);
      }
    }
    MovePrevious(*rs);
    MovePrevious(*rs);
    CloseRecordset(rs);
  }
}

TEST(DamagedFile, mutated_files_open_and_walk_without_crash_or_hang) {
  TempFolder folder;
  const std::u16string basePath = folder.File("base.dbs");
  const std::vector<Region> regions = BuildBase(basePath);
  ASSERT_FALSE(regions.empty());
  const std::vector<uint8_t> base = ReadWholeFile(basePath);
  std::mt19937 random(20261216);
  const std::int32_t interesting[] = {0, 1, -1, 5, 255, 256, 4096, 4097, 65583, 65584, -65584,
                                      0x7FFFFFFF, static_cast<std::int32_t>(0x80000000)};
  for (int round = 0; round < 100; ++round) {
    std::vector<uint8_t> file = base;
    const int mutations = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < mutations; ++m) {
      const Region& r = regions[random() % regions.size()];
      const std::int32_t at = r.position + static_cast<std::int32_t>(random() % static_cast<unsigned>(r.length));
      if (at + 4 > static_cast<std::int32_t>(file.size())) continue;
      switch (random() % 4) {
        case 0: file[static_cast<size_t>(at)] = static_cast<uint8_t>(random()); break;
        case 1: WriteI32(file.data() + at, interesting[random() % std::size(interesting)]); break;
        case 2: {  // a link to another structure, or to itself
          const Region& other = regions[random() % regions.size()];
          WriteI32(file.data() + at, random() % 2 ? other.position : r.position);
          break;
        }
        default: WriteI32(file.data() + at, static_cast<std::int32_t>(random())); break;
      }
    }
    const std::u16string path = folder.File("round" + std::to_string(round) + ".dbs");
    WriteWholeFile(path, file);
    auto db = OpenDatabase(path, 0, 1);
    if (db) {
      WalkEverything(*db);
      if (HasFatalFailure()) {
        ADD_FAILURE() << "round " << round;
        return;
      }
      CloseDatabase(std::move(db), 1);
    }
    platform::TakeShownMessages();
    std::filesystem::remove(std::filesystem::path(path));
  }
  platform::UseRealLocalTime();
}

}  // namespace
