// The page cache behind ReadAt and WriteAt, and the edges of reading and
// writing: the header boundary, page boundaries, the end of the file and
// the 2 GiB limit.

#include <gtest/gtest.h>

#include <numeric>

#include "engine/database.h"
#include "platform/core/memory_status.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// Drives ReadAt and WriteAt on a file with a known byte pattern and then inspects the handle's
// cache: the page table indexed by page number, the LRU list, the counters and the pool of spare
// buffers. The bytes show whether data came from the right place, the cache state by which way it
// came. Buffers of dropped pages go to the pool and serve later loads, so some tests check the
// cache and the pool together. Others cover the usage bitmap, the page limit derived from memory
// and a long sequential walk.
constexpr int32_t kPage4 = 4 * kPageSize;  // 65,536: the page that holds the header's end

struct PageCacheTest : StorageTestBase {
  // The order of the members matters: path is built from folder, and the handle, declared last, is
  // destroyed first.
  TempFolder folder;
  std::u16string path = folder.File("cache.dbs");
  std::unique_ptr<Database> db;

  // The header, then 8 pages whose every byte is its position modulo 251.
  void SetUp() override {
    StartManualClock();
    std::vector<uint8_t> file = NewHeader();
    // Bit 63 stands for slot 64, the slot the handle is opened with below.
    WriteU64(file.data() + kHeaderUserMask, uint64_t{1} << 63);
    file.resize(12 * kPageSize);
    // 251 does not divide the page size: the same offset in the next page differs by 16,384 mod
    // 251 = 69, so a byte taken from the wrong page shows. With modulo 256 all pages would look
    // alike.
    for (size_t i = kFileHeaderSize; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i % 251);
    WriteWholeFile(path, file);
    db = OpenHandle(path, 64);
  }

  uint8_t Expected(int64_t position) const { return static_cast<uint8_t>(position % 251); }
  // The table can still be empty before the first cached read, so that is tested before indexing
  // it.
  bool Cached(int32_t page) const {
    return !db->file.pages.empty() && db->file.pages[static_cast<size_t>(page)].buffer != nullptr;
  }
};

// 65,583 lies 47 bytes into page 4. The page is still loaded whole from 65,536, so its buffer also
// holds header bytes, but a read that starts among them does not use it.
TEST_F(PageCacheTest, read_at_65583_caches_page_4_and_at_65582_does_not) {
  uint8_t byte = 0;
  ReadAt(*db, kFirstCachedPosition - 1, &byte, 1);
  EXPECT_EQ(db->file.cachedPages, 0) << "header bytes never come from the cache";
  ReadAt(*db, kFirstCachedPosition, &byte, 1);
  ASSERT_EQ(db->file.cachedPages, 1);
  ASSERT_TRUE(Cached(4));
  EXPECT_EQ(db->file.pages[4].filePos, kPage4);
  EXPECT_EQ(db->file.pages[4].bytesRead, kPageSize);
  EXPECT_EQ(db->file.pageLru.front(), 4);
}

// The read starts in the middle of page 5 and ends in the middle of page 6. A length of exactly
// one page still goes through the cache.
TEST_F(PageCacheTest, a_page_sized_read_across_a_boundary_is_served_by_two_pages) {
  std::vector<uint8_t> buffer(kPageSize);
  const int32_t start = 5 * kPageSize + kPageSize / 2;
  EXPECT_EQ(ReadAt(*db, start, buffer.data(), kPageSize), kPageSize);
  EXPECT_EQ(db->file.cachedPages, 2);
  EXPECT_TRUE(Cached(5) && Cached(6));
  for (int32_t i = 0; i < kPageSize; ++i) ASSERT_EQ(buffer[i], Expected(start + i)) << i;
}

TEST_F(PageCacheTest, reads_longer_than_a_page_bypass_the_cache) {
  std::vector<uint8_t> buffer(kPageSize + 1);
  ReadAt(*db, 5 * kPageSize, buffer.data(), kPageSize + 1);
  EXPECT_EQ(db->file.cachedPages, 0);
  EXPECT_EQ(buffer[kPageSize], Expected(6 * kPageSize));
}

// Each page is read once, in ascending order, so 4 and 5 are the least recently used when page 8
// is loaded.
TEST_F(PageCacheTest, a_fifth_page_over_a_limit_of_four_frees_the_two_oldest) {
  db->file.maxCachedPages = 4;
  uint8_t byte = 0;
  for (int32_t page = 4; page <= 8; ++page) ReadAt(*db, page * kPageSize + 100, &byte, 1);
  EXPECT_EQ(db->file.cachedPages, 3);
  EXPECT_FALSE(Cached(4));
  EXPECT_FALSE(Cached(5));
  EXPECT_TRUE(Cached(6) && Cached(7) && Cached(8));
}

TEST_F(PageCacheTest, a_write_inside_a_cached_page_updates_it) {
  LockDatabase(*db);  // taking the lock after nobody drops the cache; hold it first
  uint8_t byte = 0;
  const int32_t at = 6 * kPageSize + 100;
  ReadAt(*db, at, &byte, 1);
  // The pattern holds 12, 13 and 14 at this position, so stale bytes cannot pass for the new ones.
  const uint8_t bytes[3] = {0xA1, 0xA2, 0xA3};
  ASSERT_EQ(WriteAt(*db, at, bytes, 3), at);
  EXPECT_TRUE(Cached(6)) << "kept and updated";
  uint8_t got[3] = {};
  ReadAt(*db, at, got, 3);
  EXPECT_EQ(got[0], 0xA1);
  EXPECT_EQ(got[2], 0xA3);
  UnlockDatabase(*db);
  EXPECT_EQ(ReadWholeFile(path)[at + 1], 0xA2) << "in the file after the release";
}

TEST_F(PageCacheTest, a_write_across_a_boundary_updates_both_cached_pages) {
  LockDatabase(*db);  // taking the lock after nobody drops the cache; hold it first
  uint8_t byte = 0;
  ReadAt(*db, 6 * kPageSize, &byte, 1);
  ReadAt(*db, 7 * kPageSize, &byte, 1);
  // Taken after both pages are loaded: an unchanged count at the end proves that the read after
  // the write was served from memory.
  const int64_t loads = db->file.pageLoads;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // Bytes 1 and 2 end page 6, bytes 3 and 4 begin page 7.
  const int32_t at = 7 * kPageSize - 2;
  WriteAt(*db, at, bytes, 4);
  EXPECT_EQ(db->file.cachedPages, 2) << "both pages stay cached";
  uint8_t got[4] = {};
  ReadAt(*db, at, got, 4);
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[3], 4);
  EXPECT_EQ(db->file.pageLoads, loads) << "neither page is read again";
  UnlockDatabase(*db);
  const std::vector<uint8_t> file = ReadWholeFile(path);
  EXPECT_EQ(file[at], 1);
  EXPECT_EQ(file[at + 3], 4);
}

TEST_F(PageCacheTest, buffers_of_dropped_pages_are_reused_and_zeroed_past_the_read) {
  uint8_t byte = 0;
  for (int32_t page = 4; page <= 7; ++page) ReadAt(*db, page * kPageSize + 100, &byte, 1);
  DropPageCache(*db);
  EXPECT_EQ(db->file.pagePool.size(), 4u);
  // The pool hands out its last buffer first, so this is the one the next load must take.
  const uint8_t* reused = db->file.pagePool.back().get();
  // The last page is short: its buffer comes from the pool, full of another
  // page's bytes, and must read as zeros behind the end of the file.
  std::vector<uint8_t> file = ReadWholeFile(path);
  file.resize(11 * kPageSize + 10);
  WriteWholeFile(path, file);
  uint8_t got[20] = {};
  EXPECT_EQ(ReadAt(*db, 11 * kPageSize, got, 20), 10);
  EXPECT_EQ(db->file.pages[11].buffer.get(), reused);
  EXPECT_EQ(db->file.pagePool.size(), 3u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], Expected(11 * kPageSize + i));
  for (int i = 10; i < 20; ++i) EXPECT_EQ(got[i], 0) << i;
  ReleasePagePool(*db);
  EXPECT_TRUE(db->file.pagePool.empty());
}

// A page freed by the limit still occupies memory while its buffer sits in the pool, so the sum is
// what has to stay bounded: at most one buffer above the limit of 4 during the reads.
TEST_F(PageCacheTest, the_pool_and_the_cached_pages_stay_within_the_limit) {
  db->file.maxCachedPages = 4;
  uint8_t byte = 0;
  for (int32_t page = 4; page <= 11; ++page) {
    ReadAt(*db, page * kPageSize + 100, &byte, 1);
    EXPECT_LE(static_cast<int64_t>(db->file.pagePool.size()) + db->file.cachedPages, 5) << page;
  }
  DropPageCache(*db);
  EXPECT_LE(db->file.pagePool.size(), 4u);
}

TEST_F(PageCacheTest, reads_past_the_end_of_the_file_are_zero_filled) {
  const int32_t end = 12 * kPageSize;
  struct Case {
    int32_t position;
    int32_t length;
    int32_t fromFile;
    const char* why;
  };
  const Case cases[] = {
      {end - 2, 6, 2, "cached read over the end"},
      {end + 10, 5, 0, "cached read wholly behind the end"},
      {end - 2, kPageSize + 10, 2, "direct read over the end"},
      {0x7FFFFFFF - 1, 8, 0, "read over 2^31 - 1"},
      {-5, 4, 0, "negative position"},
  };
  for (const Case& c : cases) {
    // Filled with 0xEE so that the zeros behind the file's bytes must have been written by ReadAt.
    std::vector<uint8_t> buffer(static_cast<size_t>(c.length), 0xEE);
    EXPECT_EQ(ReadAt(*db, c.position, buffer.data(), c.length), c.fromFile) << c.why;
    for (int32_t i = c.fromFile; i < c.length; ++i) {
      ASSERT_EQ(buffer[i], 0) << c.why << " at " << i;
    }
    if (c.fromFile > 0) {
      EXPECT_EQ(buffer[0], Expected(c.position)) << c.why;
    }
  }
}

// 2,147,483,644 + 8 passes 2^31 - 1. The refusal returns 0 where a successful write returns its
// position, and it must leave neither a longer file nor a held lock.
TEST_F(PageCacheTest, a_write_that_would_pass_2_gib_is_refused_and_writes_nothing) {
  const uint8_t bytes[8] = {};
  EXPECT_EQ(WriteAt(*db, 0x7FFFFFFF - 3, bytes, 8), 0);
  EXPECT_EQ(db->lastError, ErrPositionTooLarge);
  EXPECT_EQ(ReadWholeFile(path).size(), static_cast<size_t>(12 * kPageSize));
  EXPECT_EQ(db->file.lockDepth, 0);
}

// Sets by hand the flag that AllocateGuarded raises when memory runs short.
TEST_F(PageCacheTest, low_memory_mode_reads_past_the_cache) {
  db->file.lowMemory = 1;
  uint8_t byte = 0;
  ReadAt(*db, 6 * kPageSize, &byte, 1);
  EXPECT_EQ(db->file.cachedPages, 0);
  EXPECT_EQ(byte, Expected(6 * kPageSize));
}

TEST_F(PageCacheTest, drop_page_cache_frees_every_page) {
  uint8_t byte = 0;
  for (int32_t page = 4; page <= 7; ++page) ReadAt(*db, page * kPageSize + 100, &byte, 1);
  EXPECT_EQ(db->file.cachedPages, 4);
  DropPageCache(*db);
  EXPECT_EQ(db->file.cachedPages, 0);
  // An entry left in the list would name a page that has no buffer any more.
  EXPECT_TRUE(db->file.pageLru.empty());
  for (int32_t page = 4; page <= 7; ++page) EXPECT_FALSE(Cached(page));
}

TEST_F(PageCacheTest, reads_mark_the_usage_bitmap_clipped_to_its_size) {
  struct Case {
    int32_t position;
    int32_t length;
  };
  // One bit stands for one byte of the file. The cases end on a bitmap byte's edge (bits 3 to 7),
  // start and end inside bitmap bytes with whole ones between (10 to 33, 9 to 68), and run past
  // the bitmap, where only bits 70 to 79 may be set.
  const Case cases[] = {{3, 5}, {10, 24}, {9, 60}, {70, 500}};
  for (const Case& c : cases) {
    db->file.usageBitmap.assign(10, 0);  // 80 bytes of file
    std::vector<uint8_t> buffer(static_cast<size_t>(c.length));
    ReadAt(*db, c.position, buffer.data(), c.length);
    for (int64_t n = 0; n < 80; ++n) {
      const bool inside = n >= c.position && n < int64_t{c.position} + c.length;
      ASSERT_EQ(GetBit(db->file.usageBitmap, n), inside ? 1 : 0)
          << "read " << c.position << "+" << c.length << " bit " << n;
    }
  }
}

// The smaller of total and available memory is halved and divided by the page size, rounding down:
// 2^28 / 2 / 16,384 = 8192. For 100,000 bytes that gives 3, which the lower bound raises to 4.
TEST(ComputeMaxCachedPagesTest, limit_is_half_the_memory_in_pages_clamped) {
  struct Case {
    int64_t total;
    int64_t available;
    int32_t pages;
  };
  const Case cases[] = {
      {int64_t{1} << 30, int64_t{1} << 32, 32768},   // half of 1 GiB
      {int64_t{1} << 34, int64_t{1} << 34, 65535},   // total capped at 2^31 - 1
      {int64_t{1} << 30, int64_t{1} << 28, 8192},    // less available than total
      {100000, 100000, 4},                           // at least 4 pages
  };
  for (const Case& c : cases) {
    platform::SetMemoryStatusOverride({std::min<int64_t>(c.total, 0x7FFFFFFF), c.available});
    EXPECT_EQ(ComputeMaxCachedPages(), c.pages) << c.total << " / " << c.available;
  }
  // A plain TEST has no fixture to do this in its teardown.
  platform::ClearMemoryStatusOverride();
}

}  // namespace

// A walk through a file far larger than it keeps behind it: the buffers of
// the pages it passed long ago serve again, so the fresh memory it takes
// (which the system must clear) stays bounded whatever the file's length,
// and every byte reads right, in a second walk as well.
struct PageCacheWalkTest : StorageTestBase {};

TEST_F(PageCacheWalkTest, a_long_walk_takes_bounded_fresh_memory_and_reads_every_byte) {
  StartManualClock();
  TempFolder folder;
  const std::u16string path = folder.File("walk.dbs");
  constexpr int32_t kPages = 2600;
  std::vector<uint8_t> file = NewHeader();
  WriteU64(file.data() + kHeaderUserMask, uint64_t{1} << 63);
  file.resize(static_cast<size_t>(kPages) * kPageSize);
  // The value changes every 7 bytes and repeats after 1771, which does not divide the page size,
  // so neighbouring pages differ at equal offsets.
  for (size_t i = kFileHeaderSize; i < file.size(); ++i) file[i] = static_cast<uint8_t>((i / 7) % 253);
  WriteWholeFile(path, file);
  file = {};
  auto db = OpenHandle(path, 64);
  ASSERT_TRUE(db != nullptr);
  db->file.maxCachedPages = 100000;  // no limit reached: only the walk frees pages
  for (int walk = 0; walk < 2; ++walk) {
    ASSERT_EQ(LockDatabase(*db), 0);
    int64_t wrong = 0;
    uint8_t bytes[512];
    // Starts at page 5, clear of the header. 512 divides the page size, so each read stays within
    // one page and 32 reads cover it.
    for (int64_t at = 5 * kPageSize; at + 512 <= int64_t{kPages} * kPageSize; at += 512) {
      ReadAt(*db, static_cast<int32_t>(at), bytes, 512);
      // Compares 14 bytes of each read; counting the mismatches gives one failure per walk instead
      // of thousands.
      for (int k = 0; k < 512; k += 37) wrong += bytes[k] != static_cast<uint8_t>(((at + k) / 7) % 253);
    }
    UnlockDatabase(*db);
    EXPECT_EQ(wrong, 0) << "walk " << walk;
    // Without reuse of buffers the first walk alone would need 2595 fresh ones, one for each page
    // it passes.
    EXPECT_LE(db->file.pagePool.fresh, 1200) << "walk " << walk << " of " << kPages << " pages";
    EXPECT_LE(db->file.cachedPages, 1200) << "walk " << walk;
  }
  db.reset();
}
