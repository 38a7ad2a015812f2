// What the operators hold while the rows of 100,000 records are made: TOP
// with ORDER BY keeps its n best rows, LIKE compiles its pattern once, and
// the results stay those of producing, sorting and cutting every row.
// The table is built once for the whole program, on /dev/shm where it can.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "query_fixture.h"
#include "query/statements/open_query.h"
#include "values/like_pattern.h"

namespace {

using namespace query_test;

constexpr int kRows = 100000;

const char* TempBase() {
  std::error_code e;
  return std::filesystem::is_directory("/dev/shm", e) ? "/dev/shm" : "/tmp";
}

// N (id auto-number, g int32 = i mod 100, v int32 a permutation of
// 0..99,999, s text: the word of i mod 500, that of every 25th beginning
// with "ab").
struct StreamingOperators : ::testing::Test {
  static inline std::unique_ptr<TempFolder> folder;
  static inline std::unique_ptr<Database> db;

  static std::u16string Word(int i) {
    std::u16string w = i % 25 == 0 ? u"ab" : u"";
    for (int c = 0; w.size() < 5; ++c) w.push_back(static_cast<char16_t>(u'a' + (i * 7 + c * 11) % 26));
    return w;
  }

  static void SetUpTestSuite() {
    platform::ResetUiHooks();
    folder = std::make_unique<TempFolder>(TempBase());
    db = CreateDatabase(folder->File("streaming.dbs"), 0, 0);
    ASSERT_TRUE(db != nullptr);
    ASSERT_EQ(CreateTable(*db, u"N", DefaultTableKind, u"", u"", OwnSourceKind, u"id,12,g,5,v,5,s,10"), 0);
    Recordset* rs = OpenTableRecordset(*db, u"N", u"N", 0, 0);
    ASSERT_TRUE(rs != nullptr);
    LockDatabase(*db);
    FieldValueSet set;
    set.count = 4;
    set.values[1].type = TypeAutoNumber;
    set.values[1].state = StatusNull;
    for (int c = 2; c <= 3; ++c) {
      set.values[c].type = TypeInt32;
      set.values[c].state = StatusPresent;
    }
    set.values[4].type = TypeText;
    set.values[4].state = StatusPresent;
    for (int i = 0; i < kRows; ++i) {
      SetPayloadInt32(set.values[2], i % 100);
      SetPayloadInt32(set.values[3], static_cast<std::int32_t>(static_cast<std::int64_t>(i) * 7919 % kRows));
      set.texts[4] = Word(i % 500);
      ASSERT_NE(InsertRecordValues(*rs, set), 0);
    }
    UnlockDatabase(*db);
    CloseRecordset(rs);
  }
  static void TearDownTestSuite() {
    if (db) CloseDatabase(std::move(db), 1);
    folder.reset();
  }

  Recordset* Open(std::u16string_view sql) {
    Recordset* rs = OpenQuery(*db, u"", sql, 0, 0);
    EXPECT_TRUE(rs != nullptr) << ToUtf8(sql) << ": lastError " << db->lastError;
    return rs;
  }
  std::vector<std::string> Run(std::u16string_view sql) {
    Recordset* rs = Open(sql);
    if (rs == nullptr) return {};
    std::vector<std::string> rows = RowsOf(*rs);
    CloseRecordset(rs);
    return rows;
  }
  static std::vector<std::string> First(std::vector<std::string> rows, std::size_t n) {
    if (rows.size() > n) rows.resize(n);
    return rows;
  }
};

TEST_F(StreamingOperators, top_10_with_order_by_holds_at_most_11_rows_of_100000) {
  Recordset* rs = Open(u"select top 10 id, v from N order by v desc");
  ASSERT_TRUE(rs != nullptr);
  // Every buffer ever made: the ten best and the one row being offered.
  EXPECT_LE(rs->held.arena.slots, 11);
  const std::vector<std::string> rows = RowsOf(*rs);
  CloseRecordset(rs);
  ASSERT_EQ(rows.size(), 10u);
  // v = i * 7919 mod 100,000 is a permutation: the largest v is 99,999.
  for (int r = 0; r < 10; ++r) {
    const int v = kRows - 1 - r;
    int i = 0;
    while (static_cast<std::int64_t>(i) * 7919 % kRows != v) ++i;
    EXPECT_EQ(rows[static_cast<std::size_t>(r)], std::to_string(i + 1) + "|" + std::to_string(v));
  }
}

TEST_F(StreamingOperators, top_with_ties_keeps_the_earlier_rows_as_the_full_sort_does) {
  // g repeats every 100 rows, s every 500: ties everywhere. A fifth of the
  // rows keeps the full sorts short.
  const std::vector<std::u16string> orders = {u"g desc", u"s", u"s desc, g", u"g, s desc"};
  for (const std::u16string& order : orders) {
    const std::vector<std::string> all = Run(u"select id, g, s from N where v < 20000 order by " + order);
    for (const int top : {1, 7, 1000}) {
      const std::vector<std::string> cut = Run(u"select top " + FromUtf8(std::to_string(top)) +
                                               u" id, g, s from N where v < 20000 order by " + order);
      EXPECT_EQ(cut, First(all, static_cast<std::size_t>(top))) << ToUtf8(order) << " top " << top;
    }
  }
}

TEST_F(StreamingOperators, distinct_with_top_stops_at_n_distinct_rows_in_their_first_order) {
  const std::vector<std::string> all = Run(u"select distinct g from N");
  ASSERT_EQ(all.size(), 100u);
  Recordset* rs = Open(u"select distinct top 5 g from N");
  ASSERT_TRUE(rs != nullptr);
  EXPECT_LE(rs->held.arena.slots, 6);
  EXPECT_EQ(RowsOf(*rs), First(all, 5));
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select distinct top 5 g, s from N order by s desc"),
            First(Run(u"select distinct g, s from N order by s desc"), 5));
}

// DISTINCT over stored numbers, the last operator, settles a row only some
// rows after it came: the rows kept are still the first of each value set
// in their order, and the rows waiting are a fixed few row buffers, not
// one per duplicate.
TEST_F(StreamingOperators, distinct_over_stored_numbers_keeps_the_first_rows_and_holds_back_only_a_few) {
  const std::u16string cases[] = {
      u"g from N",                    // 100 values over 100,000 rows
      u"v, g from N where v >= 99990",  // every row differs: all kept
      u"g, v from N where v < 3",      // fewer rows than are held back
      u"g from N where v = 7",
  };
  for (const std::u16string& rest : cases) {
    std::vector<std::string> expected;
    std::set<std::string> seen;
    for (const std::string& row : Run(u"select " + rest))
      if (seen.insert(row).second) expected.push_back(row);
    Recordset* rs = Open(u"select distinct " + rest);
    ASSERT_TRUE(rs != nullptr) << ToUtf8(rest);
    EXPECT_EQ(RowsOf(*rs), expected) << ToUtf8(rest);
    EXPECT_LE(rs->held.arena.slots, static_cast<std::int32_t>(expected.size()) + 17) << ToUtf8(rest);
    CloseRecordset(rs);
  }
}

// GROUP BY over keys and aggregates of the rows' own slots, once the
// groups are many, groups a row only some rows after it came: the groups,
// their order and every aggregate (first and last included, which see the
// rows' order) are those of folding the rows one by one, and the rows
// waiting are a fixed few row buffers, not one per row folded.
TEST_F(StreamingOperators, group_by_held_back_rows_folds_them_in_their_order_and_holds_only_a_few) {
  // H: k = 7i mod 6000, so that every group's rows come far apart and
  // after all 6000 groups have begun; x = i.
  ASSERT_EQ(CreateTable(*db, u"H", DefaultTableKind, u"", u"", OwnSourceKind, u"k,5,x,5"), 0);
  Recordset* table = OpenTableRecordset(*db, u"H", u"H", 0, 0);
  ASSERT_TRUE(table != nullptr);
  LockDatabase(*db);
  FieldValueSet set;
  set.count = 2;
  for (int c = 1; c <= 2; ++c) {
    set.values[c].type = TypeInt32;
    set.values[c].state = StatusPresent;
  }
  for (int i = 0; i < 30000; ++i) {
    SetPayloadInt32(set.values[1], i * 7 % 6000);
    SetPayloadInt32(set.values[2], i);
    ASSERT_NE(InsertRecordValues(*table, set), 0);
  }
  UnlockDatabase(*db);
  CloseRecordset(table);

  struct Case {
    std::u16string from;   // key, value from table [where ...]
    std::u16string key;
  };
  const Case cases[] = {
      {u"k, x from H", u"k"},                               // 6000 groups of 5 rows
      {u"k, x from H where x < 4100 or x >= 29990", u"k"},  // a few rows past the first held
      {u"v, g from N", u"v"},                               // 100,000 groups of one row
      {u"g, v from N", u"g"},                               // 100 groups: none held
  };
  for (const Case& c : cases) {
    struct Folded {
      std::int64_t count = 0, sum = 0;
      int first = 0, last = 0;
    };
    std::map<int, Folded> groups;
    for (const std::string& row : Run(u"select " + c.from)) {
      const std::size_t bar = row.find('|');
      const int key = std::stoi(row.substr(0, bar));
      const int v = std::stoi(row.substr(bar + 1));
      Folded& f = groups[key];
      if (f.count++ == 0) f.first = v;
      f.sum += v;
      f.last = v;
    }
    std::vector<std::string> expected;
    for (const auto& [key, f] : groups)
      expected.push_back(std::to_string(key) + "|" + std::to_string(f.count) + "|" + std::to_string(f.sum) + "|" +
                         std::to_string(f.first) + "|" + std::to_string(f.last));
    const std::size_t comma = c.from.find(u',');
    const std::size_t space = c.from.find(u' ', comma + 2);
    const std::u16string value = c.from.substr(comma + 2, space - comma - 2);
    const std::u16string sql = u"select " + c.key + u", count(*), sum(" + value + u"), first(" + value + u"), last(" +
                               value + u")" + c.from.substr(space) + u" group by " + c.key;
    Recordset* rs = Open(sql);
    ASSERT_TRUE(rs != nullptr) << ToUtf8(sql);
    EXPECT_EQ(RowsOf(*rs), expected) << ToUtf8(sql);
    EXPECT_LE(rs->held.arena.slots, static_cast<std::int32_t>(expected.size()) + 17) << ToUtf8(sql);
    CloseRecordset(rs);
  }
}

TEST_F(StreamingOperators, like_compiles_its_pattern_once_per_query) {
  struct Case {
    std::u16string sql;
    std::size_t rows;
  };
  // 20 of the 500 words begin with "ab"; "*ab*" finds those and a few more.
  const std::vector<Case> cases = {
      {u"select id from N where s like \"ab*\"", kRows / 25},
      {u"select id from N where s like \"AB*\"", kRows / 25},
      {u"select id from N where g >= 0 and s like \"ab*\"", kRows / 25},
      // Through the general evaluator: an OR before it.
      {u"select id from N where g < 0 or s like \"ab*\"", kRows / 25},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = LikeCompilations();
    EXPECT_EQ(Run(c.sql).size(), c.rows) << ToUtf8(c.sql);
    EXPECT_EQ(LikeCompilations() - before, 1u) << ToUtf8(c.sql);
  }
  const std::uint64_t before = LikeCompilations();
  const std::vector<std::string> inner = Run(u"select id from N where s like \"*ab*\"");
  EXPECT_EQ(LikeCompilations() - before, 1u);
  EXPECT_GE(inner.size(), static_cast<std::size_t>(kRows / 25));
}

TEST_F(StreamingOperators, comparisons_on_stored_bytes_give_the_rows_of_the_evaluator) {
  // The same condition once first (tested on the record's bytes) and once
  // behind an OR that sends the whole list to the evaluator.
  const std::vector<std::u16string> conditions = {u"g = 42",  u"g <> 42",  u"v < 1000", u"v >= 99000",
                                                  u"g > 97",  u"g <= 1",   u"id = 5000", u"g = null"};
  for (const std::u16string& c : conditions) {
    const std::vector<std::string> fast = Run(u"select id from N where " + c);
    const std::vector<std::string> general = Run(u"select id from N where g < -1 or " + c);
    EXPECT_EQ(fast, general) << ToUtf8(c);
  }
  EXPECT_EQ(Run(u"select id from N where g = 42").size(), static_cast<std::size_t>(kRows / 100));
  EXPECT_TRUE(Run(u"select id from N where g = null").empty());
}

TEST_F(StreamingOperators, comparisons_on_stored_bytes_of_every_number_type_give_the_rows_of_the_evaluator) {
  // One column of each number type the byte filter reads (i8 int8, i16
  // int16, i64 int64, f float, d double, x a fixed decimal of 2 places),
  // with negatives, zeros of both signs, NULLs and a NaN.
  ASSERT_EQ(CreateTable(*db, u"Y", DefaultTableKind, u"", u"", OwnSourceKind, u"id,5,i8,2,i16,4,i64,6,f,7,d,8,x,14"), 0);
  Recordset* table = OpenTableRecordset(*db, u"Y", u"Y", 0, 0);
  ASSERT_TRUE(table != nullptr);
  LockDatabase(*db);
  const std::int64_t ints[] = {-3, 0, 7, 100, -128, 5, 7, 0};
  const double reals[] = {-1.5, -0.0, 0.0, 2.25, std::nan(""), 7.0, -100.0, 1e300};
  FieldValueSet set;
  set.count = 7;
  const FieldType types[] = {0, TypeInt32, TypeInt8, TypeInt16, TypeInt64, TypeFloat, TypeDouble, TypeFixed2};
  for (int i = 0; i < 16; ++i) {
    for (int c = 1; c <= 7; ++c) {
      set.values[c] = FieldValue{};
      set.values[c].type = types[c];
      // Every fifth row of a column NULL, at another row for each column.
      set.values[c].state = c > 1 && (i + c) % 5 == 0 ? StatusNull : StatusPresent;
    }
    const std::int64_t n = ints[i % 8] * (i < 8 ? 1 : 3);
    const double r = reals[i % 8];
    SetPayloadInt32(set.values[1], i);
    SetPayloadInt8(set.values[2], static_cast<std::int8_t>(n));
    SetPayloadInt16(set.values[3], static_cast<std::int16_t>(n * 100));
    SetPayloadInt64(set.values[4], n * 10000000000LL);
    SetPayloadFloat(set.values[5], static_cast<float>(r));
    SetPayloadDouble(set.values[6], r);
    SetPayloadInt64(set.values[7], n * 25);  // n / 4 with 2 places
    ASSERT_NE(InsertRecordValues(*table, set), 0);
  }
  UnlockDatabase(*db);
  CloseRecordset(table);
  const std::vector<std::u16string> columns = {u"i8", u"i16", u"i64", u"f", u"d", u"x"};
  const std::vector<std::u16string> ops = {u"=", u"<>", u"<", u"<=", u">", u">="};
  const std::vector<std::u16string> literals = {u"0", u"7", u"-3", u"2.25", u"null"};
  std::size_t matched = 0;
  for (const std::u16string& column : columns) {
    for (const std::u16string& op : ops) {
      for (const std::u16string& literal : literals) {
        const std::u16string c = column + u" " + op + u" " + literal;
        const std::vector<std::string> fast = Run(u"select id from Y where " + c);
        const std::vector<std::string> general = Run(u"select id from Y where id < -1 or " + c);
        EXPECT_EQ(fast, general) << ToUtf8(c);
        matched += fast.size();
      }
    }
  }
  // The cases select rows at all.
  EXPECT_GT(matched, 200u);
  // TOP's heap on each column, full before the NaN of d and f comes, with
  // NULLs and ties against the worst row it keeps.
  for (const std::u16string& column : columns) {
    for (const std::u16string& order : {column, column + u" desc"}) {
      const std::vector<std::string> all = Run(u"select id, " + column + u" from Y order by " + order);
      for (const int top : {1, 3, 6}) {
        EXPECT_EQ(Run(u"select top " + FromUtf8(std::to_string(top)) + u" id, " + column + u" from Y order by " + order),
                  First(all, static_cast<std::size_t>(top)))
            << ToUtf8(order) << " top " << top;
      }
    }
  }
}

TEST_F(StreamingOperators, grouping_100000_rows_into_100_groups_holds_100_rows) {
  Recordset* rs = Open(u"select g, count(*) as n, sum(v) as t, first(id) as f, last(id) as l, min(s) as m "
                       u"from N group by g");
  ASSERT_TRUE(rs != nullptr);
  // One row per group, and the one row being folded.
  EXPECT_LE(rs->held.arena.slots, 101);
  const std::vector<std::string> rows = RowsOf(*rs);
  CloseRecordset(rs);
  ASSERT_EQ(rows.size(), 100u);
  for (int g = 0; g < 100; ++g) {
    std::int64_t sum = 0;
    std::u16string least;
    for (int i = g; i < kRows; i += 100) {
      sum += static_cast<std::int64_t>(i) * 7919 % kRows;
      const std::u16string w = Word(i % 500);
      if (least.empty() || w < least) least = w;
    }
    // sum of an int32 column wraps at 32 bits.
    const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum));
    EXPECT_EQ(rows[static_cast<std::size_t>(g)], std::to_string(g) + "|1000|" + std::to_string(wrapped) + "|" +
                                                     std::to_string(g + 1) + "|" + std::to_string(kRows - 100 + g + 1) +
                                                     "|" + ToUtf8(least));
  }
  EXPECT_EQ(Run(u"select g, first(id) as f from N group by g having f < 11").size(), 10u);
  EXPECT_EQ(Run(u"select count(*) as n from N"), std::vector<std::string>{"100000"});
  // By a text key, the groups in text order.
  const std::vector<std::string> words = Run(u"select s, count(*) as n from N group by s");
  std::set<std::u16string> distinct;
  for (int i = 0; i < 500; ++i) distinct.insert(Word(i));
  ASSERT_EQ(words.size(), distinct.size());
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
}

// A double group key of 0 and -0: one key to the sort, two to the walk that
// follows it, so the groups come out as grouping all rows at once gives
// them (DISTINCT over rows that all differ still groups that way).
TEST_F(StreamingOperators, grouping_by_a_double_with_zero_and_minus_zero_gives_the_groups_of_the_whole_sort) {
  ASSERT_EQ(CreateTable(*db, u"F", DefaultTableKind, u"", u"", OwnSourceKind, u"x,8,y,5"), 0);
  Recordset* table = OpenTableRecordset(*db, u"F", u"F", 0, 0);
  ASSERT_TRUE(table != nullptr);
  LockDatabase(*db);
  const double xs[] = {0.0, 1.5, -0.0, 0.0, 1.5, -0.0, 2.0};
  FieldValueSet set;
  set.count = 2;
  set.values[1].type = TypeDouble;
  set.values[1].state = StatusPresent;
  set.values[2].type = TypeInt32;
  set.values[2].state = StatusPresent;
  for (int i = 0; i < 7; ++i) {
    SetPayloadDouble(set.values[1], xs[i]);
    SetPayloadInt32(set.values[2], i);
    ASSERT_NE(InsertRecordValues(*table, set), 0);
  }
  UnlockDatabase(*db);
  CloseRecordset(table);
  const std::vector<std::string> streamed = Run(u"select x, count(y) as n, sum(y) as t from F group by x");
  const std::vector<std::string> whole = Run(u"select distinct x, count(y) as n, sum(y) as t from F group by x");
  EXPECT_EQ(streamed, whole);
  EXPECT_GT(streamed.size(), 3u) << "0 and -0 alternate in the sorted rows";
}

// NaN orders nothing: TOP over a NaN key gives up its heap and keeps what
// sorting all rows and cutting them keeps.
// ORDER BY alone reads each row's key while the rows are made; TOP over
// every row keeps them all and sorts them after the walk: both must give
// the same rows in the same order, Derived and Materialized.
TEST_F(StreamingOperators, keys_read_while_the_rows_are_made_order_as_a_sort_after_the_walk) {
  const std::u16string cases[] = {
      u"g, v from N order by g desc, v",
      u"id, s from N where g < 3 order by s desc, id",
      u"distinct g, s from N order by s, g",
      u"id, v from N where v < 30000 order by v desc",
  };
  for (const std::u16string& c : cases) {
    const bool distinct = c.rfind(u"distinct ", 0) == 0;
    const std::u16string rest = distinct ? c.substr(9) : c;
    const std::u16string sorted = u"select " + c;
    const std::u16string topAll = u"select " + std::u16string(distinct ? u"distinct " : u"") + u"top 100000 " + rest;
    const std::vector<std::string> expected = Run(topAll);
    ASSERT_FALSE(expected.empty()) << ToUtf8(topAll);
    EXPECT_EQ(Run(sorted), expected) << ToUtf8(sorted);
    Recordset* rs = OpenQuery(*db, u"", sorted, 1, 0);
    ASSERT_TRUE(rs != nullptr) << ToUtf8(sorted);
    EXPECT_EQ(RowsOf(*rs), expected) << "Materialized: " << ToUtf8(sorted);
    CloseRecordset(rs);
  }
}

TEST_F(StreamingOperators, top_over_a_nan_key_gives_the_rows_of_the_whole_sort) {
  ASSERT_EQ(CreateTable(*db, u"Z", DefaultTableKind, u"", u"", OwnSourceKind, u"id,5,x,8,w,10"), 0);
  Recordset* table = OpenTableRecordset(*db, u"Z", u"Z", 0, 0);
  ASSERT_TRUE(table != nullptr);
  LockDatabase(*db);
  const double xs[] = {3.0, std::nan(""), 1.0, 2.0, std::nan(""), 0.5, 4.0, 1.0};
  FieldValueSet set;
  set.count = 3;
  set.values[1].type = TypeInt32;
  set.values[1].state = StatusPresent;
  set.values[2].type = TypeDouble;
  set.values[2].state = StatusPresent;
  set.values[3].type = TypeText;
  set.values[3].state = StatusPresent;
  for (int i = 0; i < 8; ++i) {
    SetPayloadInt32(set.values[1], i);
    SetPayloadDouble(set.values[2], xs[i]);
    set.texts[3] = Word(i);
    ASSERT_NE(InsertRecordValues(*table, set), 0);
  }
  UnlockDatabase(*db);
  CloseRecordset(table);
  for (const std::u16string order : {u"x", u"x desc", u"w, x"}) {
    const std::vector<std::string> all = Run(u"select id, x, w from Z order by " + order);
    EXPECT_EQ(Run(u"select top 3 id, x, w from Z order by " + order), First(all, 3)) << ToUtf8(order);
    // Materialized, with the texts in the pool.
    Recordset* rs = OpenQuery(*db, u"", u"select top 3 id, x, w from Z order by " + order, 1, 0);
    ASSERT_TRUE(rs != nullptr);
    EXPECT_EQ(RowsOf(*rs), First(all, 3)) << ToUtf8(order);
    CloseRecordset(rs);
  }
}

}  // namespace
