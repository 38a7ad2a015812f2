#include "query/execution/distinct_rows.h"
#include "query/execution/row_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <random>

#include "engine/record/string_pool.h"
#include "query_fixture.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;

// A Materialized result of columns n (int32) and s (text), made by hand.
struct RowsTest : QueryTest {
  Recordset* rs = nullptr;
  void SetUp() override {
    QueryTest::SetUp();
    db->record.recordsets.push_back(std::make_unique<Recordset>());
    rs = db->record.recordsets.back().get();
    rs->database = db.get();
    rs->kind = Materialized;
    ResizeColumns(*rs, 2);
    rs->totalColumns = rs->visibleColumns = 2;
    rs->columns[1].name = u"n";
    rs->columns[2].name = u"s";
    rs->columns[1].type = TypeInt32;
    rs->columns[2].type = TypeText;
    rs->columns[1].offset = 1;
    rs->columns[2].offset = 5;
    rs->rowSize = 13;
  }
  void TearDown() override {
    CloseRecordset(rs);
    QueryTest::TearDown();
  }
  void Row(std::optional<std::int32_t> n, std::optional<std::u16string> s) {
    std::span<std::uint8_t> row = RowBytes(*rs, AppendRow(*rs));
    if (n) {
      WriteI32(row.data() + 1, *n);
      SetRecordHasValue(row, 0, 1, true);
    }
    if (s) StoreRowText(*rs, row, 2, *s);
    rs->recordCount = static_cast<std::int32_t>(rs->held.rows.size());
  }
};

TEST_F(RowsTest, sorting_is_stable_both_ways) {
  Row(3, u"a");
  Row(1, u"b");
  Row(2, u"c");
  Row(1, u"d");
  EXPECT_EQ(SortRecordset(*rs, 1, 1), 0);
  EXPECT_EQ(rs->cursor, 0);
  EXPECT_EQ(rs->endFlag, 255);
  EXPECT_EQ(RowsOf(*rs), (Rows{"1|b", "1|d", "2|c", "3|a"}));
  EXPECT_EQ(SortRecordset(*rs, 1, -1), 0);
  EXPECT_EQ(RowsOf(*rs), (Rows{"3|a", "2|c", "1|b", "1|d"}));
}

TEST_F(RowsTest, texts_sort_by_code_unit_and_nulls_come_first) {
  Row(1, u"a");
  Row(std::nullopt, u"B");
  Row(3, std::nullopt);
  Row(4, u"");
  Row(5, u"\u00e4");
  Row(6, u"aaaab");
  Row(7, u"aaaaa");
  EXPECT_EQ(SortRecordset(*rs, 2, 1), 0);
  // A NULL text sorts as the empty text, before B, before a.
  EXPECT_EQ(RowsOf(*rs), (Rows{"3|null", "4|", "null|B", "1|a", "7|aaaaa", "6|aaaab", "5|\xc3\xa4"}));
  EXPECT_EQ(SortRecordset(*rs, 1, 1), 0);
  EXPECT_EQ(RowsOf(*rs)[0], "null|B");
}

TEST_F(RowsTest, refusals_and_short_lists) {
  EXPECT_EQ(SortRecordset(*rs, 1, 1), 0) << "no rows";
  Row(1, u"a");
  EXPECT_EQ(SortRecordset(*rs, 1, 1), 0) << "one row";
  Row(0, u"b");
  rs->columns[1].type = TypeBlob;
  EXPECT_EQ(SortRecordset(*rs, 1, 1), -1);
  rs->columns[1].type = TypeLargeObject;
  EXPECT_EQ(SortRecordset(*rs, 1, 1), -1);
  rs->columns[1].type = TypeInt32;
  EXPECT_EQ(SortRecordset(*rs, 3, 1), -1) << "no such column";
  EXPECT_EQ(RowsOf(*rs), (Rows{"1|a", "0|b"}));
  Recordset* table = OpenTableRecordset(*db, u"SysQueries", u"", 0, 0);
  ASSERT_TRUE(table != nullptr);
  EXPECT_EQ(SortRecordset(*table, 1, 1), -1) << "a table cursor";
  CloseRecordset(table);
}

TEST_F(RowsTest, distinct_keeps_the_first_of_equal_rows_in_order) {
  Row(1, u"x");
  Row(2, u"y");
  Row(1, u"x");
  Row(std::nullopt, std::nullopt);
  Row(std::nullopt, std::nullopt);
  Row(1, std::nullopt);
  Row(1, u"");
  // "ab" and "ba" have the same sum of bytes; different rows all the same.
  Row(9, u"ab");
  Row(9, u"ba");
  EXPECT_EQ(RemoveDuplicateRows(*rs), 0);
  EXPECT_EQ(RowsOf(*rs), (Rows{"1|x", "2|y", "null|null", "1|null", "1|", "9|ab", "9|ba"}));
  EXPECT_EQ(rs->recordCount, 7);
  EXPECT_EQ(PooledReferences(*rs, u"x"), 1)
      << "the removed row gave its text back";
  // Hidden columns do not count.
  rs->visibleColumns = 1;
  EXPECT_EQ(RemoveDuplicateRows(*rs), 0);
  rs->visibleColumns = 2;
  EXPECT_EQ(RowsOf(*rs), (Rows{"1|x", "2|y", "null|null", "9|ab"}));
}

// The merge as the rows have always been sorted: a list merged in place,
// the right element moved in front of the left one only when it must come
// first. The index-array merge must give the same order for any
// comparison, even one that is no order at all.
std::vector<int> ListMergeOrder(const std::vector<double>& keys, int direction) {
  std::list<int> order;
  for (int i = 0; i < static_cast<int>(keys.size()); ++i) order.push_back(i);
  const auto compare = [&keys](int l, int r) {
    if (keys[l] < keys[r]) return -1;
    if (keys[l] > keys[r]) return 1;
    return 0;
  };
  std::function<std::list<int>::iterator(std::list<int>::iterator, int, int)> sort =
      [&](std::list<int>::iterator first, int from, int to) -> std::list<int>::iterator {
    if (from == to) return first;
    const int n = (to - from) / 2;
    const int mid = from + n;
    auto left = sort(first, from, mid);
    auto right = std::next(left, n + 1);
    right = sort(right, mid + 1, to);
    auto result = left;
    int i = mid;
    int j = mid + 1;
    auto l = left;
    auto r = right;
    bool moved = false;
    while (from <= i && j <= to) {
      const int c = compare(*l, *r);
      if (c != 0 && (direction > 0 ? c > 0 : c < 0)) {
        auto nextR = std::next(r);
        order.splice(l, order, r);
        if (!moved && l == left) result = r;
        moved = true;
        r = nextR;
        ++i;
        ++j;
      } else {
        ++l;
      }
      ++from;
    }
    return result;
  };
  sort(order.begin(), 0, static_cast<int>(keys.size()) - 1);
  return std::vector<int>(order.begin(), order.end());
}

TEST_F(RowsTest, the_merge_gives_the_order_it_always_gave_even_with_nan) {
  rs->columns[1].type = TypeDouble;
  rs->columns[2].offset = 9;
  rs->rowSize = 17;
  std::mt19937 random(20261216);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int round = 0; round < 40; ++round) {
    ClearRows(*rs);
    const int count = 2 + static_cast<int>(random() % 60);
    std::vector<double> keys;
    for (int i = 0; i < count; ++i) {
      const double key = random() % 4 == 0 ? nan : static_cast<double>(random() % 7);
      keys.push_back(key);
      std::span<std::uint8_t> row = RowBytes(*rs, AppendRow(*rs));
      std::uint64_t bits = 0;
      std::memcpy(&bits, &key, sizeof bits);
      WriteI64(row.data() + 1, static_cast<std::int64_t>(bits));
      SetRecordHasValue(row, 0, 1, true);
    }
    for (int direction : {1, -1}) {
      const std::vector<RowHandle> before = rs->held.rows;
      ASSERT_EQ(SortRecordset(*rs, 1, direction), 0);
      std::vector<double> now;
      for (const RowHandle h : before) now.push_back(keys[static_cast<std::size_t>(h - 1)]);
      const std::vector<int> expected = ListMergeOrder(now, direction);
      for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(rs->held.rows[i], before[static_cast<std::size_t>(expected[i])]) << "round " << round << " place " << i;
    }
  }
}

// Rows of three number columns (int32 a, double b, int64 c), each value
// NULL now and then, sorted by every list of keys: the order must be the
// stable sort by each key from the last to the first, a NULL before every
// value, -0 equal to 0.
// The order the stable sorts give, one key after the other from the last:
// NULLs first, then the numbers ascending, both reversed for a descending key.
template <typename Key, std::size_t N>
std::vector<RowHandle> StableOrder(std::vector<RowHandle> rows, const std::vector<std::array<Key, N>>& keys,
                                   const std::vector<SortKey>& order) {
  for (std::size_t i = order.size(); i-- > 0;) {
    const int c = std::abs(order[i]) - 1;
    const int direction = order[i] > 0 ? 1 : -1;
    std::stable_sort(rows.begin(), rows.end(), [&](RowHandle x, RowHandle y) {
      const Key& l = keys[static_cast<std::size_t>(x - 1)][c];
      const Key& r = keys[static_cast<std::size_t>(y - 1)][c];
      const int o = l.present != r.present ? (l.present ? 1 : -1)
                                           : (!l.present || l.number == r.number ? 0 : (l.number < r.number ? -1 : 1));
      return o * direction < 0;
    });
  }
  return rows;
}

TEST_F(RowsTest, numbers_sort_as_the_stable_sorts_by_each_key_do) {
  ResizeColumns(*rs, 3);
  rs->totalColumns = rs->visibleColumns = 3;
  rs->columns[1].type = TypeInt32;
  rs->columns[2].type = TypeDouble;
  rs->columns[3].type = TypeInt64;
  rs->columns[1].offset = 1;
  rs->columns[2].offset = 5;
  rs->columns[3].offset = 13;
  rs->rowSize = 21;
  struct Key {
    bool present = false;
    long double number = 0;  // holds every int64 exactly
  };
  std::mt19937 random(20261217);
  const double values[] = {-2.5, -0.0, 0.0, 1.0, std::numeric_limits<double>::infinity(), -1e300};
  for (int round = 0; round < 60; ++round) {
    ClearRows(*rs);
    const int count = 2 + static_cast<int>(random() % 50);
    // Some rounds hold no NULL in a column, some only NULLs.
    const int nulls = static_cast<int>(random() % 4);
    std::vector<std::array<Key, 3>> keys;
    for (int i = 0; i < count; ++i) {
      std::array<Key, 3> k;
      std::span<std::uint8_t> row = RowBytes(*rs, AppendRow(*rs));
      for (int c = 0; c < 3; ++c) {
        k[c].present = nulls == 0 || (nulls < 3 && random() % 3 != 0);
        if (!k[c].present) continue;
        if (c == 0) {
          const auto n = static_cast<std::int32_t>(random() % 7) - 3 + (random() % 9 == 0 ? INT32_MIN + 3 : 0);
          WriteI32(row.data() + 1, n);
          k[c].number = n;
        } else if (c == 1) {
          const double d = values[random() % 6];
          std::uint64_t bits = 0;
          std::memcpy(&bits, &d, sizeof bits);
          WriteI64(row.data() + 5, static_cast<std::int64_t>(bits));
          k[c].number = d;
        } else {
          const std::int64_t n = static_cast<std::int64_t>(random() % 5) - 2 + (random() % 9 == 0 ? INT64_MAX - 2 : 0);
          WriteI64(row.data() + 13, n);
          k[c].number = static_cast<long double>(n);
        }
        SetRecordHasValue(row, 0, c + 1, true);
      }
      keys.push_back(k);
    }
    std::vector<SortKey> order;
    for (int c = 0; c < 3; ++c)
      if (random() % 3 != 0) order.push_back(static_cast<SortKey>((random() % 2 == 0 ? 1 : -1) * (c + 1)));
    if (order.empty()) order.push_back(2);
    const std::vector<RowHandle> expected = StableOrder(rs->held.rows, keys, order);
    SortRows(*rs, order);
    ASSERT_EQ(rs->held.rows, expected) << "round " << round;
  }
}

}  // namespace

namespace {

// Many rows, so that keys that fit one word with the row's place are sorted
// by their digits: every list of keys over an int32 column of few values
// and an int64 column of a round's spread (up to keys too wide for one
// word) gives the stable sorts' order.
TEST_F(RowsTest, many_rows_sort_as_the_stable_sorts_by_each_key_do) {
  rs->columns[2].type = TypeInt64;
  rs->rowSize = 13;
  struct Key {
    bool present = false;
    std::int64_t number = 0;
  };
  std::mt19937 random(20261218);
  const int spreads[] = {0, 1, 5, 17, 40, 63};
  for (int round = 0; round < 12; ++round) {
    ClearRows(*rs);
    const int count = 4000 + static_cast<int>(random() % 20000);
    const int spread = spreads[round % 6];
    const bool nulls = round % 3 == 1;
    std::vector<std::array<Key, 2>> keys;
    for (int i = 0; i < count; ++i) {
      std::array<Key, 2> k;
      std::span<std::uint8_t> row = RowBytes(*rs, AppendRow(*rs));
      for (int c = 0; c < 2; ++c) {
        k[c].present = !nulls || random() % 5 != 0;
        if (!k[c].present) continue;
        if (c == 0) {
          k[c].number = static_cast<std::int32_t>(random() % 7) - 3;
          WriteI32(row.data() + 1, static_cast<std::int32_t>(k[c].number));
        } else {
          const std::uint64_t bits = (static_cast<std::uint64_t>(random()) << 32) | random();
          k[c].number = spread == 63 ? static_cast<std::int64_t>(bits)
                                     : static_cast<std::int64_t>(bits & ((std::uint64_t{1} << spread) - 1)) - 3;
          WriteI64(row.data() + 5, k[c].number);
        }
        SetRecordHasValue(row, 0, c + 1, true);
      }
      keys.push_back(k);
    }
    for (const std::vector<SortKey>& order : {std::vector<SortKey>{1, 2}, {-1, 2}, {2, -1}, {-2}, {1}}) {
      const std::vector<RowHandle> expected = StableOrder(rs->held.rows, keys, order);
      std::vector<RowHandle> made = rs->held.rows;
      SortRows(*rs, order);
      ASSERT_EQ(rs->held.rows, expected) << "round " << round << ", " << order.size() << " keys";
      rs->held.rows = made;
    }
  }
}

}  // namespace
