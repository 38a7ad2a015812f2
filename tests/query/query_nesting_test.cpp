// Query texts that lead back into themselves, FROM items that name nothing
// and saved queries without a text: each fails with an error, never with a
// stack overflow, and leaves the recordset list as it was.

#include <gtest/gtest.h>

#include "engine/engine_errors.h"
#include "engine/table/table_opener.h"
#include "query/statements/open_query.h"
#include "query_fixture.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;

struct NestingTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"T", u"a,5,b,10");
    Add(u"T", {1, u"x"});
    Add(u"T", {2, u"y"});
    MakeTable(u"Kunden", u"n,10");
    Add(u"Kunden", {u"Meier"});
  }
  // A query that fails with `code`, with `detail` at the start of its text.
  void ExpectFailsWith(std::u16string_view sql, std::int32_t code, std::u16string_view detail) {
    ExpectFails(sql, code);
    EXPECT_EQ(db->lastErrorText.substr(0, detail.size()), detail) << ToUtf8(sql) << ": " << ToUtf8(db->lastErrorText);
  }
};

TEST_F(NestingTest, a_from_item_that_names_nothing_fails_clearly) {
  for (std::u16string_view sql : {u"select * from []", u"select * from \"\"", u"select a from T, []",
                                  u"select * from [] as x", u"select * from ([]) as x"}) {
    ExpectFails(sql, ErrTableNotFound);
    EXPECT_NE(db->lastErrorText.find(u"ohne Namen"), std::u16string::npos) << ToUtf8(sql) << ": "
                                                                           << ToUtf8(db->lastErrorText);
  }
  EXPECT_EQ(Run(u"select a from T"), (Rows{"1", "2"})) << "the next query runs as usual";
}

TEST_F(NestingTest, every_nested_query_text_counts_toward_one_limit) {
  // A FROM item that the parser cannot split runs as a text of its own,
  // which holds the same item again.
  ExpectFails(u"select * from T x = \"\"", ErrTableNotFound);
  // Nested subqueries deeper than the limit, in each place a query text
  // can stand: a FROM item, a join side, a UNION side, an IN subquery and
  // a LOOKUP subquery.
  std::u16string from = u"T";
  std::u16string in = u"select a from T";
  std::u16string lookup = u"select a, b from T";
  for (std::int32_t k = 0; k < MaxQueryNesting + 2; ++k) {
    from = u"(select * from " + from + u") as q";
    in = u"select a from T where a in (" + in + u")";
    lookup = u"select a, lookup(a, (" + lookup + u")) as w from T";
  }
  std::u16string unionText = u"select a from T";
  for (std::int32_t k = 0; k < MaxQueryNesting + 2; ++k) unionText = u"(" + unionText + u") union (select a from T)";
  for (const std::u16string& sql : {u"select * from " + from, in, lookup, unionText,
                                    u"select * from (select * from " + from + u").a join T.a"}) {
    const std::size_t before = OpenCount();
    EXPECT_TRUE(Query(sql) == nullptr) << ToUtf8(sql.substr(0, 60));
    EXPECT_NE(db->lastError, 0) << ToUtf8(sql.substr(0, 60));
    EXPECT_EQ(OpenCount(), before) << ToUtf8(sql.substr(0, 60));
  }
  EXPECT_EQ(UseCountBytes(u"T"), (std::vector<std::uint8_t>{0, 0}));
  // Within the limit the same shapes run.
  std::u16string shallow = u"T";
  for (std::int32_t k = 0; k < 5; ++k) shallow = u"(select * from " + shallow + u") as q";
  EXPECT_EQ(Run(u"select a from " + shallow), (Rows{"1", "2"}));
}

TEST_F(NestingTest, a_saved_query_whose_text_is_empty_runs_nothing) {
  SaveQuery(u"E", u"");
  // The alias must not be run in place of the missing text.
  ExpectFailsWith(u"select * from E as Kunden", ErrTableNotFound, u"E");
  ExpectFails(u"E", ErrNoSavedQuerySql);
  const std::size_t before = OpenCount();
  EXPECT_TRUE(OpenTableRecordset(*db, u"Kunden", u"E", 0, 0) == nullptr);
  EXPECT_EQ(db->lastError, ErrNoSavedQuerySql);
  EXPECT_EQ(OpenCount(), before);
  EXPECT_TRUE(OpenQuery(*db, u"E", u"", 0, 0) == nullptr);
  EXPECT_EQ(db->lastError, ErrNoSavedQuerySql);
}

}  // namespace
