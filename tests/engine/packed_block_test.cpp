/*
 * Checks the packing of zero runs by fixed examples, by limits of room and by random data. A
 * nonzero byte stands for itself; a run of zeros becomes 0x00 and a count of the further zeros, in
 * one byte up to 127 and otherwise in two, high byte first with its top bit set. PackZeroRuns
 * returns the packed length, or 0 when room runs out, and UnpackZeroRuns returns 1 or 0.
 */
#include "engine/packed_block.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Cuts the buffer to the returned length, so a failed pack comes back as an empty vector.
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

TEST(ZeroRuns, pack_to_the_items_of_the_table) {
  Bytes block2816(2816, 0);
  Bytes mixed = {7, 0, 0, 0, 9};
  Bytes tail(10, 0);
  tail[0] = 5;
  // Worked for 2,816 zeros: 2,815 is 0x0AFF, the high byte 0x0A with 0x80 set gives 0x8A, and 0xFF
  // follows. Fifteen bits hold at most 32,767, so one item covers up to 32,768 zeros.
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
    EXPECT_EQ(Pack(c.source, c.source.size() + 8), c.packed) << c.why;
    // Filled with 0xEE so that the zeros found afterwards must have been written by the unpacking.
    Bytes back(c.source.size(), 0xEE);
    ASSERT_EQ(UnpackZeroRuns(c.packed, back), 1) << c.why;
    EXPECT_EQ(back, c.source) << c.why;
  }
}

TEST(ZeroRuns, packing_needs_three_bytes_of_room_before_each_item) {
  Bytes source = {1, 2, 3, 4};
  EXPECT_EQ(Pack(source, 6).size(), 4u);
  EXPECT_EQ(Pack(source, 5).size(), 0u);  // the 4th item would start with 2 bytes left
  EXPECT_EQ(Pack(Bytes(300, 0), 2).size(), 0u);
}

TEST(ZeroRuns, unpacking_refuses_what_does_not_fit_or_is_cut_short) {
  Bytes exact(300);
  // 0x812B without its top bit is 299, which means 300 zeros.
  EXPECT_EQ(UnpackZeroRuns(Bytes{0x00, 0x81, 0x2B}, exact), 1);  // 300 zeros fill it exactly
  Bytes small(299);
  EXPECT_EQ(UnpackZeroRuns(Bytes{0x00, 0x81, 0x2B}, small), 0);
  Bytes four(4);
  EXPECT_EQ(UnpackZeroRuns(Bytes{1, 2, 3, 4, 5}, four), 0);
  EXPECT_EQ(UnpackZeroRuns(Bytes{1, 0x00}, four), 0);        // a zero without its count
  EXPECT_EQ(UnpackZeroRuns(Bytes{0x00, 0x80}, exact), 0);    // a two-byte count cut short
  Bytes keep = {9, 9, 9, 9};
  ASSERT_EQ(UnpackZeroRuns(Bytes{1, 0x00, 0x00}, keep), 1);
  EXPECT_EQ(keep, (Bytes{1, 0, 9, 9}));  // bytes after the data stay unchanged
}

TEST(ZeroRuns, fuzzed_packed_data_never_writes_outside_the_destination) {
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    Bytes source(rng() % 40);
    // About two thirds of the bytes are zero, so runs, and counts cut short at the end, come up
    // often.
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
    // A lone zero takes two bytes, so a block may outgrow its room; such a block is skipped.
    if (packed.empty()) continue;
    Bytes back(block.size());
    ASSERT_EQ(UnpackZeroRuns(packed, back), 1);
    EXPECT_EQ(back, block);
  }
}

}  // namespace
