// Free space: adding, consolidating, the header pool, allocation in WriteAt,
// and a randomised run of allocations and frees against a model.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "engine/database.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// Freed areas live in a list in the handle, and the table in the file header is the pool through
// which they pass to and from the file. The tests put areas in with AddFreeArea, merge them with
// ConsolidateFreeAreas, move them between list and header, and let WriteNewBlock cut new blocks
// from them or append to the file. Expected lists are written as text through Areas, while
// TableInFile reads the pool from the file itself. SetUp registers slot 64 alone, which
// EnterSingleUser needs, and allocation tests call that helper first because it leaves the lock
// held for them to release.
struct FreeSpaceTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("free.dbs");
  std::unique_ptr<Database> db;

  void SetUp() override {
    StartManualClock();
    LayDownDatabase(path, {64});
    db = OpenHandle(path, 64);
  }

  // Single-user mode: the second lock of a process alone on its file.
  void EnterSingleUser() {
    // The first section only records this handle as the last holder; the second lock finds that
    // record and switches the mode. The lock stays held on return, so the caller owes one
    // UnlockDatabase.
    LockDatabase(*db);
    UnlockDatabase(*db);
    LockDatabase(*db);
    ASSERT_EQ(db->file.singleUser, 1);
  }

  std::vector<FreeArea> TableInFile() {
    const std::vector<uint8_t> file = ReadWholeFile(path);
    std::vector<FreeArea> table;
    for (int32_t i = 0; i < kFreeAreaTableEntries; ++i) {
      // An entry takes 8 bytes, the position and then the length, 4 bytes each. Position 0 marks
      // an empty entry, and empty entries may lie between used ones.
      const uint8_t* entry = file.data() + kHeaderFreeAreaTable + i * 8;
      if (ReadI32(entry) != 0) table.push_back({ReadI32(entry), ReadI32(entry + 4)});
    }
    return table;
  }
};

// Keeps the order of the list, so a comparison with this text checks the sorting as well as the
// contents.
std::string Areas(const std::vector<FreeArea>& areas) {
  std::string out;
  for (const FreeArea& a : areas) {
    out += "{" + std::to_string(a.position) + "," + std::to_string(a.length) + "}";
  }
  return out;
}

// The areas touch end to start: 100000 + 100 = 100100 and 100100 + 50 = 100150, so one area of 100
// + 50 + 10 = 160 bytes remains.
TEST_F(FreeSpaceTest, areas_freed_in_reverse_order_consolidate_into_one) {
  AddFreeArea(*db, 100150, 10);
  AddFreeArea(*db, 100100, 50);
  AddFreeArea(*db, 100000, 100);
  ConsolidateFreeAreas(*db, true);
  EXPECT_EQ(Areas(db->file.freeAreas), "{100000,160}");
  EXPECT_EQ(db->file.largestFreeArea, 160);
}

TEST_F(FreeSpaceTest, consolidation_merges_overlaps_and_duplicates_and_sorts_by_length) {
  AddFreeArea(*db, 200000, 100);
  AddFreeArea(*db, 200050, 100);   // overlaps the first
  AddFreeArea(*db, 200000, 100);   // twice, as a torn header may hold it
  AddFreeArea(*db, 200010, 20);    // inside the first
  AddFreeArea(*db, 300000, 5);
  AddFreeArea(*db, 300006, 7);     // one byte apart: stays apart
  // The four areas from 200000 on cover the bytes up to 200150, hence one area of 150. The area at
  // 300000 ends at 300005, one byte short of 300006, and merging across that gap would give away a
  // byte nobody freed.
  ConsolidateFreeAreas(*db, true);
  EXPECT_EQ(Areas(db->file.freeAreas), "{300000,5}{300006,7}{200000,150}");
  EXPECT_EQ(db->file.largestFreeArea, 150);
}

TEST_F(FreeSpaceTest, add_free_area_ignores_what_can_never_be_free) {
  struct Case {
    int32_t position;
    int32_t length;
    const char* expected;
    const char* why;
  };
  // The header takes 65584 bytes, so that is the lowest position accepted. In the overflow case
  // 0x7FFFFFF0 + 32 is 2^31 + 16, which a signed 32-bit sum cannot hold.
  const Case cases[] = {
      {100000, 0, "", "length 0"},
      {0, 10, "", "position 0"},
      {-100000, 10, "{100000,10}", "a negative position is made positive"},
      {100, 10, "", "inside the header"},
      {kFileHeaderSize - 1, 10, "", "reaching into the header"},
      {kFileHeaderSize, 10, "{65584,10}", "right behind the header"},
      {0x7FFFFFF0, 32, "", "passing 2^31 - 1"},
      {100000, -5, "", "negative length"},
  };
  for (const Case& c : cases) {
    db->file.freeAreas.clear();
    AddFreeArea(*db, c.position, c.length);
    EXPECT_EQ(Areas(db->file.freeAreas), c.expected) << c.why;
  }
}

TEST_F(FreeSpaceTest, unforced_consolidation_waits_120_s) {
  // A forced run starts the waiting time at a known clock value. The two areas added next touch
  // each other, so their number shows whether a later run did any work: two at 119,999 ms, one at
  // 120,000 ms.
  ConsolidateFreeAreas(*db, true);
  AddFreeArea(*db, 100010, 10);
  AddFreeArea(*db, 100000, 10);
  platform::AdvanceManualClock(119999);
  ConsolidateFreeAreas(*db, false);
  EXPECT_EQ(db->file.freeAreas.size(), 2u);
  platform::AdvanceManualClock(1);
  ConsolidateFreeAreas(*db, false);
  EXPECT_EQ(Areas(db->file.freeAreas), "{100000,20}");
}

TEST_F(FreeSpaceTest, save_free_areas_gives_every_third_area_to_the_header) {
  LockDatabase(*db);
  // Added from longest to shortest, so the expected table also shows that sorting comes first:
  // every third area by length is 3, 6 and 9, while in the order of adding it would be 7, 4 and 1.
  // Each position is 100000 times the length, which keeps the areas from merging.
  for (int32_t length = 9; length >= 1; --length) AddFreeArea(*db, 100000 * length, length);
  SaveFreeAreas(*db);
  // Read before the unlock: the entries must be in the file once SaveFreeAreas returns.
  EXPECT_EQ(Areas(TableInFile()), "{300000,3}{600000,6}{900000,9}");
  EXPECT_EQ(db->file.freeAreas.size(), 6u);
  for (const FreeArea& a : db->file.freeAreas) EXPECT_NE(a.length % 3, 0) << Areas(db->file.freeAreas);
  UnlockDatabase(*db);
}

TEST_F(FreeSpaceTest, save_free_areas_keeps_eight_or_fewer) {
  LockDatabase(*db);
  // Eight is the largest number kept whole; with the nine areas of the test above, three go to the
  // header.
  for (int32_t length = 1; length <= 8; ++length) AddFreeArea(*db, 100000 * length, length);
  SaveFreeAreas(*db);
  EXPECT_TRUE(TableInFile().empty());
  EXPECT_EQ(db->file.freeAreas.size(), 8u);
  UnlockDatabase(*db);
}

TEST_F(FreeSpaceTest, load_free_areas_takes_the_whole_pool_and_clears_it_in_the_file) {
  std::vector<uint8_t> file = NewHeader();
  WriteU64(file.data() + kHeaderUserMask, uint64_t{1} << 63);
  // Entry 0: {0x00030000, 0x40}; entry 5: {0x00020000, 0x10}; entry 7 lies
  // in the header and is dropped; entry 8 repeats entry 5.
  const uint8_t entries[][8] = {
      {0x00, 0x00, 0x03, 0x00, 0x40, 0x00, 0x00, 0x00},
      {0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00},
      {0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00},
      {0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00},
  };
  // The gaps between the indexes matter: loading must go on past empty entries instead of stopping
  // at the first one.
  const int indexes[] = {0, 5, 7, 8};
  for (int i = 0; i < 4; ++i) {
    std::copy(entries[i], entries[i] + 8, file.begin() + kHeaderFreeAreaTable + indexes[i] * 8);
  }
  file.resize(0x30000 + 0x40, 0);  // the areas lie inside the file
  WriteWholeFile(path, file);
  db = OpenHandle(path, 64);
  LockDatabase(*db);
  EXPECT_EQ(Areas(db->file.freeAreas), "{131072,16}{196608,64}") << "the lock loads an empty list";
  UnlockDatabase(*db);
  EXPECT_TRUE(TableInFile().empty());
}

TEST_F(FreeSpaceTest, closing_with_9000_areas_keeps_the_8192_largest) {
  std::vector<uint8_t> header = NewHeader();
  // Positions lie 20000 apart and no area is longer than 9000, so none can merge and the count
  // stays at 9000. The position follows from the length, which lets the loop below check that each
  // entry still pairs the right two values.
  for (int32_t i = 1; i <= 9000; ++i) AddFreeArea(*db, 100000 + i * 20000, i);
  PutFreeAreasIntoHeader(*db, header);
  EXPECT_TRUE(db->file.freeAreas.empty());
  int32_t smallest = 1 << 30;
  int64_t total = 0;
  for (int32_t i = 0; i < kFreeAreaTableEntries; ++i) {
    const uint8_t* entry = header.data() + kHeaderFreeAreaTable + i * 8;
    ASSERT_NE(ReadI32(entry), 0) << "entry " << i;
    const int32_t length = ReadI32(entry + 4);
    EXPECT_EQ(ReadI32(entry), 100000 + length * 20000);
    smallest = std::min(smallest, length);
    total += length;
  }
  // Of the lengths 1 to 9000 the 8192 largest begin at 9000 - 8192 + 1 = 809. With the smallest
  // length and the sum both right, no length can be missing or stored twice.
  EXPECT_EQ(smallest, 809);
  EXPECT_EQ(total, (int64_t{809} + 9000) * 8192 / 2);
  EXPECT_EQ(header[kHeaderFreeAreaTable + kFreeAreaTableEntries * 8], 0) << "reserved byte";
}

TEST_F(FreeSpaceTest, take_free_areas_from_header_moves_entries_and_clears_the_copy) {
  LayDownDatabase(path, {64}, 10000);  // the area lies inside the file
  db = OpenHandle(path, 64);
  std::vector<uint8_t> header = NewHeader();
  // Byte 16 of the table is where entry 2 begins, with its length 4 bytes further on.
  WriteI32(header.data() + kHeaderFreeAreaTable + 16, 70000);
  WriteI32(header.data() + kHeaderFreeAreaTable + 20, 12);
  TakeFreeAreasFromHeader(*db, header);
  EXPECT_EQ(Areas(db->file.freeAreas), "{70000,12}");
  // Equality with a new header shows that the entry was zeroed and that no other byte of the copy
  // changed.
  EXPECT_EQ(header, NewHeader());
}

// Entries of the header's table are checked before they are taken: what
// cannot be free space is dropped and the damage reported, not made usable.
TEST_F(FreeSpaceTest, header_entries_that_cannot_be_free_are_dropped_and_reported) {
  LayDownDatabase(path, {64}, 10000);  // the file ends at 75,584
  db = OpenHandle(path, 64);
  struct Case {
    int32_t position;
    int32_t length;
    const char* expected;
    bool damaged;
    const char* why;
  };
  // The edges are exact: 65584 + 10000 = 75584 is the end of the file and is accepted, while 75580
  // + 12 = 75592 passes it by 8 bytes.
  const Case cases[] = {
      {70000, 12, "{70000,12}", false, "inside the file"},
      {kFileHeaderSize, 10000, "{65584,10000}", false, "all of the file behind the header"},
      {-70000, 12, "", true, "a negative position"},
      {70000, 0, "", true, "length 0"},
      {70000, -12, "", true, "a negative length"},
      {kFileHeaderSize - 8, 100, "", true, "overlapping the header"},
      {75580, 12, "", true, "reaching past the end of the file"},
      {80000, 12, "", true, "wholly past the end of the file"},
      {0x7FFFFFF0, 0x20, "", true, "passing 2^31 - 1"},
  };
  for (const Case& c : cases) {
    // List and error fields are reset for each case, or damage found in one would still show in
    // the next.
    db->file.freeAreas.clear();
    db->lastError = 0;
    db->lastErrorText.clear();
    std::vector<uint8_t> header = NewHeader();
    WriteI32(header.data() + kHeaderFreeAreaTable + 8, c.position);
    WriteI32(header.data() + kHeaderFreeAreaTable + 12, c.length);
    TakeFreeAreasFromHeader(*db, header);
    EXPECT_EQ(Areas(db->file.freeAreas), c.expected) << c.why;
    EXPECT_EQ(header, NewHeader()) << c.why << ": the entry is cleared either way";
    EXPECT_EQ(db->lastError, c.damaged ? 93 : 0) << c.why;
    EXPECT_EQ(db->lastErrorText, c.damaged ? u"Freibereichstabelle" : u"") << c.why;
  }
  // A position freed on purpose in its encoded, negative form still counts.
  db->file.freeAreas.clear();
  // The same negative position was refused above as a table entry: the sign is accepted only from
  // a caller of AddFreeArea.
  AddFreeArea(*db, -70000, 12);
  EXPECT_EQ(Areas(db->file.freeAreas), "{70000,12}");
}

TEST_F(FreeSpaceTest, a_new_block_is_cut_from_the_first_area_large_enough) {
  EnterSingleUser();
  AddFreeArea(*db, 100000, 10);
  AddFreeArea(*db, 200000, 30);
  AddFreeArea(*db, 300000, 20);
  ConsolidateFreeAreas(*db, true);  // by length: 10, 20, 30
  const uint8_t block[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The area of 10 is too small, so the 20 bytes at 300000 are the first fit. The block takes the
  // front 15 and leaves {300015,5}, after which the list is no longer sorted by length.
  EXPECT_EQ(WriteNewBlock(*db, block, 15), 300000);
  EXPECT_EQ(Areas(db->file.freeAreas), "{100000,10}{300015,5}{200000,30}") << "the rest stays in place";
  EXPECT_EQ(WriteNewBlock(*db, block, 10), 100000) << "an exact fit removes the area";
  EXPECT_EQ(Areas(db->file.freeAreas), "{300015,5}{200000,30}");
  UnlockDatabase(*db);
  const std::vector<uint8_t> file = ReadWholeFile(path);
  ASSERT_GT(file.size(), 300000u + 14);
  EXPECT_EQ(file[300000 + 14], 15) << "in the file after the release";
}

TEST_F(FreeSpaceTest, a_block_larger_than_every_area_goes_to_the_end_of_the_file) {
  EnterSingleUser();
  AddFreeArea(*db, 100000, 10);
  ConsolidateFreeAreas(*db, true);
  const uint8_t block[11] = {};
  // The file holds only its header here, so the first appended block starts at 65584 and the
  // second 11 bytes later.
  EXPECT_EQ(WriteNewBlock(*db, block, 11), kFileHeaderSize);
  EXPECT_EQ(WriteNewBlock(*db, block, 11), kFileHeaderSize + 11);
  EXPECT_EQ(Areas(db->file.freeAreas), "{100000,10}");
  EXPECT_EQ(DatabaseFileLength(*db), kFileHeaderSize + 22) << "inside the section";
  UnlockDatabase(*db);
  EXPECT_EQ(ReadWholeFile(path).size(), static_cast<size_t>(kFileHeaderSize + 22)) << "after the release";
}

TEST_F(FreeSpaceTest, a_stale_largest_area_makes_the_walk_consolidate_and_append) {
  EnterSingleUser();
  AddFreeArea(*db, 100000, 10);
  AddFreeArea(*db, 100010, 10);  // not yet merged; largest is 10
  // The walk over the list depends on this value, and 20 promises a fit that neither area of 10
  // can give. The block goes to the end of the file, but the merge done on the way lets the next
  // one use the 20 bytes at 100000.
  db->file.largestFreeArea = 20;       // as after areas were taken from the list
  const uint8_t block[20] = {};
  EXPECT_EQ(WriteNewBlock(*db, block, 20), kFileHeaderSize) << "no single area fits yet";
  EXPECT_EQ(Areas(db->file.freeAreas), "{100000,20}") << "the failed walk consolidated";
  EXPECT_EQ(WriteNewBlock(*db, block, 20), 100000);
  UnlockDatabase(*db);
}

TEST(BitmapTest, set_and_get_bits_inside_the_bitmap_only) {
  std::vector<uint8_t> bitmap(2, 0);
  // Bit 9 is bit 1 of byte 1, counted from the lowest, hence 0x02. Two bytes hold bits 0 to 15, so
  // 16 is the first index outside.
  SetBit(bitmap, 9, 1);
  EXPECT_EQ(bitmap[1], 0x02);
  SetBit(bitmap, 9, 2);  // only 1 sets
  EXPECT_EQ(bitmap[1], 0x00);
  SetBit(bitmap, 0, 1);
  SetBit(bitmap, 16, 1);  // outside: ignored
  SetBit(bitmap, -1, 1);
  EXPECT_EQ(bitmap[0], 0x01);
  EXPECT_EQ(GetBit(bitmap, 0), 1);
  EXPECT_EQ(GetBit(bitmap, 1), 0);
  EXPECT_EQ(GetBit(bitmap, 16), 0);
}

// Thousands of allocations and frees against a model of who owns each byte:
// no byte is handed out while it is in use, and once everything is freed and
// consolidated the free list is the whole file behind the header.
TEST_F(FreeSpaceTest, random_allocations_never_hand_out_a_byte_twice) {
  EnterSingleUser();
  // The fixed seed starts each run from the same random numbers, so a failing step can be
  // reproduced.
  std::mt19937 random(20261216);
  std::map<int32_t, int32_t> inUse;  // position -> length
  std::vector<uint8_t> block(3000, 0xAB);
  // Ranges are half open, so blocks that merely touch do not overlap. Blocks in use never overlap
  // one another, so looking at the next one and the one before is enough: with {70000,10} in use,
  // position 70009 collides and 70010 does not.
  auto overlapsInUse = [&](int32_t position, int32_t length) {
    auto next = inUse.lower_bound(position);
    if (next != inUse.end() && next->first < position + length) return true;
    if (next != inUse.begin()) {
      --next;
      if (next->first + next->second > position) return true;
    }
    return false;
  };
  for (int step = 0; step < 4000; ++step) {
    const int choice = static_cast<int>(random() % 10);
    if (choice < 6 || inUse.empty()) {
      // Lengths are mostly 1 to 40 with about a quarter drawn from 1 to 3000, which leaves small
      // remainders between large holes. 3000 is also the size of the buffer, so no write reads
      // past it.
      const int32_t length = 1 + static_cast<int32_t>(random() % (random() % 4 == 0 ? 3000 : 40));
      const int32_t position = WriteNewBlock(*db, block.data(), length);
      ASSERT_GE(position, kFileHeaderSize) << "step " << step;
      ASSERT_FALSE(overlapsInUse(position, length)) << "step " << step << " at " << position;
      inUse[position] = length;
    } else if (choice < 9) {
      auto victim = inUse.begin();
      std::advance(victim, static_cast<long>(random() % inUse.size()));
      AddFreeArea(*db, victim->first, victim->second);
      inUse.erase(victim);
    } else {
      ConsolidateFreeAreas(*db, true);
    }
  }
  for (const auto& [position, length] : inUse) AddFreeArea(*db, position, length);
  ConsolidateFreeAreas(*db, true);
  UnlockDatabase(*db);  // the held blocks reach the file
  const int64_t fileLength = static_cast<int64_t>(ReadWholeFile(path).size());
  // A byte lost on the way would leave a hole that splits the list into several areas or makes the
  // single one too short.
  ASSERT_EQ(db->file.freeAreas.size(), 1u) << Areas(db->file.freeAreas);
  EXPECT_EQ(db->file.freeAreas[0].position, kFileHeaderSize);
  EXPECT_EQ(db->file.freeAreas[0].length, fileLength - kFileHeaderSize) << "nothing was lost";
}

}  // namespace
