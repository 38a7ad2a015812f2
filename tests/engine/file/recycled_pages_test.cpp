// The page cache's memory, counted: a walk of a file larger than the cache
// reads its pages into buffers that earlier pages left, reads consecutive
// pages several at a time also outside a lock section, and the table of
// pages is built only where pages are cached.

#include <gtest/gtest.h>

#include <vector>

#include "engine/database.h"
#include "engine/file/file_lock.h"
#include "record_test_support.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

constexpr int32_t kLimit = 16;          // the cache's limit in these tests
constexpr int32_t kWalkPages = 2 * kLimit;

struct RecycledPagesTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("walk.dbs");
  std::unique_ptr<Database> db;
  int32_t firstPage = kFileHeaderSize / kPageSize + 1;  // the first page wholly behind the header

  // The header, then pages whose every byte is its position modulo 251.
  void SetUp() override {
    StartManualClock();
    std::vector<uint8_t> file = NewHeader();
    WriteU64(file.data() + kHeaderUserMask, uint64_t{1} << 63);
    file.resize(static_cast<size_t>(firstPage + kWalkPages) * kPageSize);
    for (size_t i = kFileHeaderSize; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i % 251);
    WriteWholeFile(path, file);
    db = OpenHandle(path, 64);
    db->file.maxCachedPages = kLimit;
  }

  // Reads the first `pages` pages of the walk in 100-byte pieces, checking
  // the bytes.
  void Walk(int32_t pages = kWalkPages) {
    uint8_t piece[100];
    for (int32_t page = firstPage; page < firstPage + pages; ++page) {
      for (int32_t at = page * kPageSize; at + 100 <= (page + 1) * kPageSize; at += 4000) {
        ReadAt(*db, at, piece, 100);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(piece[i], static_cast<uint8_t>((at + i) % 251)) << at + i;
      }
    }
  }

  int ChunksBuilt() const {
    int built = 0;
    for (const auto& chunk : db->file.pages.chunks) built += chunk != nullptr;
    return built;
  }
};

TEST_F(RecycledPagesTest, a_walk_of_twice_the_cache_reads_into_recycled_buffers) {
  Walk();
  const PagePool& pool = db->file.pagePool;
  // Only what the cache holds at most was ever fresh memory; every other
  // page of the walk went into a buffer an evicted page left.
  EXPECT_LE(pool.fresh, kLimit + 1);
  EXPECT_GE(pool.reused, kWalkPages - (kLimit + 1));
  EXPECT_EQ(pool.fresh + pool.reused, db->file.pageLoads);
  EXPECT_LE(db->file.cachedPages, kLimit);
  // A second walk touches no fresh memory at all.
  const int64_t freshBefore = pool.fresh;
  Walk();
  EXPECT_EQ(pool.fresh, freshBefore);
}

TEST_F(RecycledPagesTest, a_walk_outside_a_lock_reads_consecutive_pages_several_at_once) {
  ASSERT_EQ(db->file.lockDepth, 0);
  Walk();
  EXPECT_EQ(db->file.pageLoads, kWalkPages) << "each page read once";
  // The first pages one by one, then up to 8 at a time within the room the
  // limit leaves.
  EXPECT_LE(db->file.pageReadCalls, kWalkPages / 4 + 4) << db->file.pageReadCalls << " reads";
}

TEST_F(RecycledPagesTest, the_page_table_is_built_only_where_pages_are_cached) {
  EXPECT_TRUE(db->file.pages.empty()) << "no table before the first cached read";
  Walk();
  EXPECT_EQ(ChunksBuilt(), 1) << "a small file needs one piece of the table";
  uint8_t byte = 0;
  ReadAt(*db, 100000 * kPageSize, &byte, 1);  // far behind the end: a page of zeros
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(ChunksBuilt(), 2);
}

TEST_F(RecycledPagesTest, a_page_in_fresh_memory_reads_as_zeros_past_the_end_of_the_file) {
  // Fresh buffers are not cleared by hand (the system gives them zeroed);
  // the bytes behind the end must still read as zeros.
  std::vector<uint8_t> file = ReadWholeFile(path);
  file.resize(file.size() - kPageSize + 10);
  WriteWholeFile(path, file);
  const int32_t lastPage = firstPage + kWalkPages - 1;
  uint8_t got[30] = {};
  std::fill(std::begin(got), std::end(got), 0xEE);
  EXPECT_EQ(ReadAt(*db, lastPage * kPageSize, got, 30), 10);
  for (int i = 10; i < 30; ++i) EXPECT_EQ(got[i], 0) << i;
  // And so must a recycled buffer once the cache turned over.
  Walk(kWalkPages - 1);
  DropPageCache(*db);
  ASSERT_FALSE(db->file.pagePool.empty());
  std::fill(std::begin(got), std::end(got), 0xEE);
  EXPECT_EQ(ReadAt(*db, lastPage * kPageSize, got, 30), 10);
  for (int i = 10; i < 30; ++i) EXPECT_EQ(got[i], 0) << i;
}

// Appending in many lock sections: the pages each section makes past the
// end of the file are freed once written, so the next section fills the
// same buffers; fresh memory stays that of one section, not of the file.
struct AppendPagesTest : record_test::RecordTestBase {
  void SetUp() override {
    StartManualClock();
    RecordTestBase::SetUp();
  }
};

TEST_F(AppendPagesTest, sections_of_appends_reuse_the_pages_the_last_one_made) {
  MakeTable(u"T", u"ID,12,N,5,S,10");
  Recordset* rs = OpenTableByName(*db, u"T", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  auto set = std::make_unique<FieldValueSet>();
  set->count = 3;
  set->values[3].type = TypeText;
  set->values[3].state = StatusPresent;
  const int64_t freshBefore = db->file.pagePool.fresh;
  constexpr int kSections = 20;
  constexpr int kPerSection = 300;
  for (int section = 0; section < kSections; ++section) {
    LockDatabase(*db);
    for (int i = 0; i < kPerSection; ++i) {
      set->values[2] = Int32Value(section * kPerSection + i);
      set->texts[3] = std::u16string(60, static_cast<char16_t>(u'a' + i % 26));  // a text of its own
      ASSERT_NE(InsertRecordValues(*rs, *set), 0);
    }
    UnlockDatabase(*db);
  }
  const int64_t pagesMade = static_cast<int64_t>(ReadWholeFile(path).size()) / kPageSize;
  const int64_t fresh = db->file.pagePool.fresh - freshBefore;
  ASSERT_GT(pagesMade, 24);
  // One section makes about two pages; a few more for the catalog's.
  EXPECT_LE(fresh, 12) << pagesMade << " pages in the file";
  // What was appended reads back.
  int32_t seen = 0;
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) ++seen;
  EXPECT_EQ(seen, kSections * kPerSection);
}

}  // namespace
