// The hash of the equality joins against a plain map of lists: each key's
// rows in the order they were added, with look-ups between the adds, keys
// enough to make the table grow, and the keys that only look alike.

#include "query/execution/keyed_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "query/planning/condition_order.h"

namespace {

// Only the state and the number are set here, so two keys made this way can differ by number
// alone.
ValueKey NumberKey(std::int64_t n) {
  ValueKey k;
  k.state = StatusPresent;
  k.number = n;
  return k;
}

// Copies the found rows into a vector, because std::span has no operator== for the checks to use.
std::vector<std::int32_t> Listed(std::span<const std::int32_t> found) { return {found.begin(), found.end()}; }

TEST(KeyedRowsTest, lists_each_keys_rows_in_added_order_also_with_lookups_between_the_adds) {
  const struct {
    std::uint32_t distinct;
    int rows;
    int lookEvery;  // 0: no look-up until all are added
  } cases[] = {{1, 500, 0}, {7, 3000, 0}, {1000, 20000, 0}, {5000, 20000, 0}, {40, 3000, 97}, {3000, 9000, 1}};
  for (const auto& c : cases) {
    // The seed comes from the case itself, so a failing case meets the same keys again on the next
    // run.
    std::mt19937 random(c.distinct * 31u + static_cast<std::uint32_t>(c.rows));
    KeyedRows rows;
    // Room is asked for half of the rows only, 250 of 500 in the first case, so adding has to
    // carry on past the reserved number.
    rows.Reserve(static_cast<std::size_t>(c.rows) / 2);
    std::map<std::int64_t, std::vector<std::int32_t>> model;
    for (int i = 0; i < c.rows; ++i) {
      // Multiples of ten, as a join's keys often are, and negative ones.
      const std::int64_t n = (static_cast<std::int64_t>(random() % c.distinct) - 3) * 10;
      rows.Add(NumberKey(n), i + 1);
      model[n].push_back(i + 1);
      if (c.lookEvery > 0 && i % c.lookEvery == 0) {
        // Drawn from the same range as the added keys, so it may name one not added yet; the model
        // then expects an empty list. With 7 distinct keys the range is -30 to 30.
        const std::int64_t probe = (static_cast<std::int64_t>(random() % c.distinct) - 3) * 10;
        const auto known = model.find(probe);
        ASSERT_EQ(Listed(rows.Find(NumberKey(probe))),
                  known == model.end() ? std::vector<std::int32_t>{} : known->second)
            << "distinct " << c.distinct << ", after row " << i;
      }
    }
    for (const auto& [n, listed] : model) ASSERT_EQ(Listed(rows.Find(NumberKey(n))), listed) << "key " << n;
    // Added keys are multiples of ten, so 7 is absent.
    EXPECT_TRUE(rows.Find(NumberKey(7)).empty());
    // The largest key that can be added is (distinct - 4) * 10, so this one lies above the range.
    EXPECT_TRUE(rows.Find(NumberKey(static_cast<std::int64_t>(c.distinct) * 10)).empty());
  }
}

TEST(KeyedRowsTest, tells_apart_keys_that_only_look_alike) {
  FieldValue v;
  v.state = StatusPresent;
  // Each call overwrites the payload of the one shared v and builds a new key from it.
  const auto doubleKey = [&v](double d) {
    SetPayloadDouble(v, d);
    return KeyOfValue(v, std::u16string(), TypeDouble);
  };
  ValueKey null;
  null.state = StatusNull;
  // Both text keys keep the number 0, so only their texts can separate them.
  ValueKey text = NumberKey(0);
  text.text = u"Abc";
  ValueKey lower = NumberKey(0);
  lower.text = u"abc";
  KeyedRows rows;
  rows.Add(doubleKey(0.0), 1);
  rows.Add(doubleKey(-0.0), 2);
  rows.Add(doubleKey(std::nan("")), 3);
  rows.Add(ValueKey(null), 4);
  rows.Add(ValueKey(text), 5);
  rows.Add(ValueKey(lower), 6);
  // A second null, added after other keys, has to join row 4 under the same key.
  rows.Add(ValueKey(null), 8);
  // 0.0 and -0.0 are equal as doubles but differ in their sign bit, and each must find its own
  // row.
  EXPECT_EQ(Listed(rows.Find(doubleKey(0.0))), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(Listed(rows.Find(doubleKey(-0.0))), (std::vector<std::int32_t>{2}));
  // A NaN is not equal to itself as a double, yet its key must be found again.
  EXPECT_EQ(Listed(rows.Find(doubleKey(std::nan("")))), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(Listed(rows.Find(null)), (std::vector<std::int32_t>{4, 8}));
  EXPECT_EQ(Listed(rows.Find(text)), (std::vector<std::int32_t>{5}));
  EXPECT_EQ(Listed(rows.Find(lower)), (std::vector<std::int32_t>{6}));
  // Differs from both stored texts by case alone, so it must find nothing.
  ValueKey other = NumberKey(0);
  other.text = u"ABC";
  EXPECT_TRUE(rows.Find(other).empty());
}

}  // namespace
