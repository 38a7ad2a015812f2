// The hash table of DISTINCT and GROUP BY against a plain map: the same
// numbers in first-seen order, whether the keys are held in the table's
// slots, in its byte buffer, or move from the one to the other midway.

#include "query/execution/byte_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

using Key = std::vector<std::uint8_t>;

// Settles every key in turn and checks each number and newness against a
// map of the keys seen before; keeps nothing of a key seen before in the
// buffer.
void SettleAll(ByteKeys& keys, const std::vector<Key>& all) {
  std::map<Key, std::size_t> seen;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::size_t before = keys.bytes.size();
    keys.bytes.insert(keys.bytes.end(), all[i].begin(), all[i].end());
    const auto [number, added] = keys.Settle(before);
    const auto known = seen.find(all[i]);
    if (known == seen.end()) {
      ASSERT_TRUE(added) << "key " << i;
      ASSERT_EQ(number, seen.size()) << "key " << i;
      seen.emplace(all[i], number);
    } else {
      ASSERT_FALSE(added) << "key " << i;
      ASSERT_EQ(number, known->second) << "key " << i;
      ASSERT_EQ(keys.bytes.size(), before) << "a key seen before stays off the buffer";
    }
    ASSERT_EQ(keys.size(), seen.size());
  }
}

// `count` keys of `length` bytes from a few values each, so that many
// repeat; the bytes of key i differ only in the last byte from others.
std::vector<Key> Keys(std::size_t count, std::size_t length, std::uint32_t distinct, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Key> keys;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t n = random() % distinct;
    Key k(length, 0);
    for (std::size_t b = 0; b < length && b < 4; ++b) k[length - 1 - b] = static_cast<std::uint8_t>(n >> (8 * b));
    keys.push_back(std::move(k));
  }
  return keys;
}

TEST(ByteKeysTest, numbers_keys_in_first_seen_order_wherever_they_are_held) {
  const struct {
    std::size_t expected;
    std::size_t announced;  // 0: lengths vary
    std::size_t length;
  } cases[] = {
      {0, 9, 9},     // in the slots, growing from the smallest table
      {0, 12, 12},   // the longest held in a slot
      {5000, 5, 5},  // sized for the keys to come
      {0, 13, 13},   // too long for a slot: in the buffer
      {0, 0, 9},
  };
  for (const auto& c : cases) {
    ByteKeys keys(c.expected, c.announced);
    SettleAll(keys, Keys(20000, c.length, 3000, 7));
    EXPECT_EQ(keys.size(), 2997u) << "length " << c.length;
  }
}

TEST(ByteKeysTest, keys_differing_in_any_byte_or_in_their_length_are_apart) {
  std::vector<Key> all;
  for (std::size_t length = 1; length <= 12; ++length)
    for (std::size_t b = 0; b < length; ++b) {
      Key k(length, 0);
      k[b] = 1;
      all.push_back(k);
      all.push_back(Key(length, 0));
    }
  ByteKeys varied(0);
  SettleAll(varied, all);
  ByteKeys held(0, 12);
  std::vector<Key> twelve;
  for (const Key& k : all)
    if (k.size() == 12) twelve.push_back(k);
  SettleAll(held, twelve);
  EXPECT_EQ(held.size(), 13u);
}

TEST(ByteKeysTest, a_key_of_another_length_moves_the_held_keys_out_and_keeps_their_numbers) {
  ByteKeys keys(0, 9);
  std::vector<Key> all = Keys(3000, 9, 500, 11);
  const std::vector<Key> longer = Keys(3000, 17, 800, 12);
  all.insert(all.end(), longer.begin(), longer.end());
  const std::vector<Key> again = Keys(3000, 9, 600, 11);
  all.insert(all.end(), again.begin(), again.end());
  SettleAll(keys, all);
}

}  // namespace
