/*
 * Checks the packing of zero runs, first on plain buffers and then as blocks stored in a database
 * file. Packing copies nonzero bytes and turns a run of zeros into a 0x00 followed by the count of
 * further zeros. In the file a packed block begins with a two-byte total length that includes
 * itself, and its reference is the negated position; a block stored raw has a positive reference
 * and no length, and reference 0 stands for all zeros. Readers must therefore know the unpacked
 * size and pass it in.
 */
#include "engine/store/packed_block.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// PackZeroRuns returns the packed length, or 0 when room runs out, which shows here as an empty
// vector.
Bytes Pack(const Bytes& source, std::size_t capacity) {
  Bytes out(capacity);
  int n = PackZeroRuns(source, out);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

struct PackCase {
  Bytes source;
  Bytes packed;
  const char* why;
};

// With n further zeros, n up to 127 takes one byte; a larger n takes two, high byte first with
// 0x80 added. So 2,815 = 0x0AFF becomes 8A FF, and 0x7FFF is the largest n, a run of 32,768.
TEST(ZeroRuns, pack_to_the_items_of_the_table) {
  Bytes block2816(2816, 0);
  Bytes mixed = {7, 0, 0, 0, 9};
  Bytes tail(10, 0);
  tail[0] = 5;
  const PackCase cases[] = {
      {Bytes(1, 0), {0x00, 0x00}, "a single zero: count of further zeros is 0"},
      {Bytes(128, 0), {0x00, 0x7F}, "128 zeros still take a one-byte count"},
      {Bytes(129, 0), {0x00, 0x80, 0x80}, "129 zeros: two-byte count 0x80 | 0, then 128"},
      {block2816, {0x00, 0x8A, 0xFF}, "2,816 zeros: n = 2,815 = 0x0AFF"},
      {Bytes(32768, 0), {0x00, 0xFF, 0xFF}, "the longest run of one item"},
      {Bytes(32769, 0), {0x00, 0xFF, 0xFF, 0x00, 0x00}, "a longer run takes a second item"},
      {mixed, {7, 0x00, 0x02, 9}, "other bytes stand for themselves"},
      {tail, {5, 0x00, 0x08}, "a run at the end of the source"},
  };
  for (const PackCase& c : cases) {
    // The 8 spare bytes are needed because a short source can grow: a single zero packs to two
    // bytes.
    EXPECT_EQ(Pack(c.source, c.source.size() + 8), c.packed) << c.why;
    // The 0xEE filling proves that the unpacker writes the zeros itself.
    Bytes back(c.source.size(), 0xEE);
    ASSERT_EQ(UnpackZeroRuns(c.packed, back), 1) << c.why;
    EXPECT_EQ(back, c.source) << c.why;
  }
}

TEST(ZeroRuns, packing_needs_three_bytes_of_room_before_each_item) {
  Bytes source = {1, 2, 3, 4};
  // The room is checked even before a one-byte item: with 6 bytes, 3 are left before the fourth
  // item, which is just enough.
  EXPECT_EQ(Pack(source, 6).size(), 4u);
  EXPECT_EQ(Pack(source, 5).size(), 0u);  // the 4th item would start with 2 bytes left
  EXPECT_EQ(Pack(Bytes(300, 0), 2).size(), 0u);
}

TEST(ZeroRuns, unpacking_refuses_what_does_not_fit_or_is_cut_short) {
  Bytes exact(300);
  // 0x81 0x2B is 0x012B = 299 further zeros.
  EXPECT_EQ(UnpackZeroRuns(Bytes{0x00, 0x81, 0x2B}, exact), 1);  // 300 zeros fill it exactly
  Bytes small(299);
  EXPECT_EQ(UnpackZeroRuns(Bytes{0x00, 0x81, 0x2B}, small), 0);
  Bytes four(4);
  EXPECT_EQ(UnpackZeroRuns(Bytes{1, 2, 3, 4, 5}, four), 0);
  EXPECT_EQ(UnpackZeroRuns(Bytes{1, 0x00}, four), 0);        // a zero without its count
  EXPECT_EQ(UnpackZeroRuns(Bytes{0x00, 0x80}, exact), 0);    // a two-byte count cut short
  Bytes keep = {9, 9, 9, 9};
  // Data shorter than the destination counts as success, and the return value does not tell how
  // much was written.
  ASSERT_EQ(UnpackZeroRuns(Bytes{1, 0x00, 0x00}, keep), 1);
  EXPECT_EQ(keep, (Bytes{1, 0, 9, 9}));  // bytes after the data stay unchanged
}

TEST(ZeroRuns, fuzzed_packed_data_never_writes_outside_the_destination) {
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    Bytes source(rng() % 40);
    // Zeros dominate because each one starts a run whose count may claim up to 32,768 bytes, far
    // beyond the capacity of at most 599.
    for (auto& b : source) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 0);
    std::size_t capacity = rng() % 600;
    auto dest = std::make_unique<std::uint8_t[]>(capacity + 1);
    auto src = std::make_unique<std::uint8_t[]>(source.size() + 1);
    std::copy(source.begin(), source.end(), src.get());
    int r = UnpackZeroRuns({src.get(), source.size()}, {dest.get(), capacity});
    ASSERT_TRUE(r == 0 || r == 1);
  }
}

TEST(ZeroRuns, random_blocks_round_trip) {
  std::mt19937 rng(17);
  for (int i = 0; i < 200; ++i) {
    Bytes block(1 + rng() % 3000, 0);
    for (auto& b : block)
      if (rng() % 10 == 0) b = static_cast<std::uint8_t>(1 + rng() % 255);
    Bytes packed = Pack(block, block.size() + 3);
    // An isolated zero costs two bytes, so an unlucky block can outgrow the 3 spare bytes; Pack
    // then gives nothing to unpack.
    if (packed.empty()) continue;
    Bytes back(block.size());
    ASSERT_EQ(UnpackZeroRuns(packed, back), 1);
    EXPECT_EQ(back, block);
  }
}

}  // namespace

// ---- Stored packed blocks --------------------------------------------------

#include "engine/database.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// Every test gets its own freshly opened file, which lets the first block's position be stated as
// a number.
class StoredPackedBlock : public HandMadeDatabaseTest {
 protected:
  void SetUp() override { OpenHandMade("blocks.dbs"); }
};

TEST_F(StoredPackedBlock, a_column_block_of_zeros_is_stored_with_total_length_5) {
  Bytes block(2816, 0);
  std::int32_t ref = WritePackedBlock(*db_, block, 0);
  EXPECT_EQ(ref, -65584);
  // Total length 5, low byte first, then the single three-byte item for 2,816 zeros.
  EXPECT_EQ(Hex(At(65584, 5)), "05 00 00 8a ff");
  Bytes back(2816, 0xEE);
  ASSERT_EQ(ReadPackedBlock(*db_, ref, back), 1);
  EXPECT_EQ(back, block);
}

TEST_F(StoredPackedBlock, packed_only_when_that_saves_more_than_2_bytes) {
  struct Case { Bytes block; bool packed; const char* why; };
  const Case cases[] = {
      {{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}, true, "3 bytes and 00 06: total 7 of 10"},
      {{1, 2, 3, 4, 0, 0, 0, 0, 0, 0}, false, "total 8 saves only 2"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, "nothing to pack"},
  };
  for (const Case& c : cases) {
    std::int32_t ref = WritePackedBlock(*db_, c.block, 0);
    // The sign of the reference tells the form: negative for packed, positive for raw.
    EXPECT_EQ(ref < 0, c.packed) << c.why;
    Bytes back(c.block.size());
    ASSERT_EQ(ReadPackedBlock(*db_, ref, back), 1) << c.why;
    EXPECT_EQ(back, c.block) << c.why;
  }
}

TEST_F(StoredPackedBlock, a_rewrite_of_equal_packed_size_stays_in_place) {
  Bytes block(2816, 0);
  block[100] = 7;
  std::int32_t ref = WritePackedBlock(*db_, block, 0);
  // Another value in the same spot keeps the total at 8 bytes, so the reference stays valid.
  block[100] = 9;
  EXPECT_EQ(WritePackedBlock(*db_, block, ref), ref);
  // The second nonzero byte splits the long run: 2 + 2 + 1 + 3 + 1 + 3 = 12 bytes instead of 8.
  block[2000] = 1;  // one item more: another size
  std::int32_t moved = WritePackedBlock(*db_, block, ref);
  EXPECT_NE(moved, ref);
  EXPECT_TRUE(HasFreeArea(-ref, 8));  // length 2 + items 00 63, 07, 00 8a 9a
  Bytes back(2816);
  ASSERT_EQ(ReadPackedBlock(*db_, moved, back), 1);
  EXPECT_EQ(back, block);
}

TEST_F(StoredPackedBlock, a_smaller_rewrite_never_lands_in_the_area_still_named) {
  // Until the caller's header names the new block, the old one must stay
  // as it is: a kill in between would otherwise leave the header naming
  // bytes of another length and form.
  Bytes block(2816, 0);
  block[100] = 7;
  const std::int32_t ref = WritePackedBlock(*db_, block, 0);  // total 8
  ASSERT_LT(ref, 0);
  const Bytes before = At(-ref, 8);
  // Five bytes would fit into the old eight, yet the block has to move.
  const std::int32_t moved = WritePackedBlock(*db_, Bytes(2816, 0), ref);  // total 5
  EXPECT_NE(moved, ref);
  EXPECT_EQ(At(-ref, 8), before) << "the old block is untouched";
  EXPECT_TRUE(HasFreeArea(-ref, 8)) << "and freed after the new one is written";
}

TEST_F(StoredPackedBlock, a_block_ending_in_300_zeros_unpacks_to_its_size) {
  Bytes block(600, 0);
  // The values run from 1 to 200, so no zero starts a run early; the total is 2 + 300 + 3 = 305
  // bytes.
  for (int i = 0; i < 300; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(1 + i % 200);
  std::int32_t ref = WritePackedBlock(*db_, block, 0);
  ASSERT_LT(ref, 0);
  Bytes back(600, 0xEE);
  ASSERT_EQ(ReadPackedBlock(*db_, ref, back), 1);
  EXPECT_EQ(back, block);
}

TEST_F(StoredPackedBlock, zero_reference_reads_zeros_and_damaged_lengths_fail) {
  Bytes back(64, 0xEE);
  ASSERT_EQ(ReadPackedBlock(*db_, 0, back), 1);
  EXPECT_EQ(back, Bytes(64, 0));
  std::int32_t ref = WritePackedBlock(*db_, Bytes(64, 0), 0);
  ASSERT_LT(ref, 0);
  // A total below 2 cannot cover the length field itself, and 65 exceeds the 64 bytes of the
  // block, which a packed form has to undercut.
  for (std::int16_t bad : {std::int16_t{0}, std::int16_t{-5}, std::int16_t{1}, std::int16_t{65}, std::int16_t{32767}}) {
    std::uint8_t b[2];
    WriteI16(b, bad);
    WriteAt(*db_, -ref, b, 2);
    EXPECT_EQ(ReadPackedBlock(*db_, ref, back), 0) << bad;
    std::size_t areas = db_->file.freeAreas.size();
    FreePackedBlock(*db_, ref, 64);
    EXPECT_EQ(db_->file.freeAreas.size(), areas) << "a damaged length is not freed: " << bad;
  }
  // INT32_MIN has no positive counterpart in 32 bits, so it cannot be turned into a position.
  EXPECT_EQ(ReadPackedBlock(*db_, INT32_MIN, back), 0);
  EXPECT_EQ(ReadPackedBlock(*db_, -100, back), 0);  // inside the header
  EXPECT_EQ(ReadPackedBlock(*db_, 0x7FFFFF00, back), 0);  // beyond the file
}

TEST_F(StoredPackedBlock, freeing_gives_the_stored_area_back) {
  std::int32_t packed = WritePackedBlock(*db_, Bytes(2816, 0), 0);
  Bytes random(100);
  // Values 1 to 100 contain no zero, so the block is stored raw.
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(1 + i);
  std::int32_t raw = WritePackedBlock(*db_, random, 0);
  ASSERT_GT(raw, 0);
  // For the packed block the freed size, 5, comes from the stored length and not from the 2,816
  // passed in; the raw one has no length, so its 100 is what counts.
  FreePackedBlock(*db_, packed, 2816);
  FreePackedBlock(*db_, raw, 100);
  EXPECT_TRUE(HasFreeArea(-packed, 5));
  EXPECT_TRUE(HasFreeArea(raw, 100));
}

}  // namespace
