// One UPDATE statement is one lock section: killed before any of its write
// points (database and journal), it leaves every row as it was; run to its
// end, every row has both columns new.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../engine/record_test_support.h"
#include "../engine/section_census.h"
#include "platform/core/memory_status.h"
#include "query/statements/update_statement.h"

namespace {

using namespace record_test;

// Widens the prefix byte by byte, so it suits ASCII only; Numbered("Sorte ", 4) gives u"Sorte 4".
std::u16string Numbered(const char* prefix, int n) {
  std::u16string text(prefix, prefix + std::char_traits<char>::length(prefix));
  const std::string digits = std::to_string(n);
  text.append(digits.begin(), digits.end());
  return text;
}

struct UpdateKillTest : RecordTestBase {
  void SetUp() override {
    // Set before the base SetUp runs, so whatever that builds already sees the fixed memory
    // figures and the manual clock.
    platform::SetMemoryStatusOverride({0x7FFFFFFF, int64_t{8} << 30});
    StartManualClock();
    RecordTestBase::SetUp();
  }
  void TearDown() override {
    platform::ClearMemoryStatusOverride();
    RecordTestBase::TearDown();
  }
};

TEST_F(UpdateKillTest, an_update_of_two_columns_killed_anywhere_leaves_every_row_old) {
  db->compressTexts = -1;
  MakeTable(u"T", u"N,5,S,10,L,10");
  MakeTable(u"U", u"S,10");
  Recordset* t = OpenTable(*db, u"T");
  Recordset* u = OpenTable(*db, u"U");
  ASSERT_TRUE(t != nullptr && u != nullptr);
  LockDatabase(*db);
  for (int n = 0; n < 100; ++n) {
    FieldValueSet set;
    set.count = 3;
    set.values[1] = Int32Value(n);
    for (int i : {2, 3}) {
      set.values[i].type = TypeText;
      set.values[i].state = StatusPresent;
    }
    // The 100 rows share nine S texts, "Sorte 0" to "Sorte 8" (row 13 gets "Sorte 4"), while each
    // L text is different.
    set.texts[2] = Numbered("Sorte ", n % 9);
    set.texts[3] = Numbered("ein langer Text, der gepackt gespeichert wird, Zeile ", n) + std::u16string(60, u'y');
    ASSERT_NE(InsertRecordValues(*t, set), 0);
    // U gets each of the nine S texts once, so the update replaces texts in T that another table
    // still holds.
    if (n < 9) {
      FieldValueSet shared;
      shared.count = 1;
      shared.values[1].type = TypeText;
      shared.values[1].state = StatusPresent;
      shared.texts[1] = Numbered("Sorte ", n);
      ASSERT_NE(InsertRecordValues(*u, shared), 0);
    }
  }
  UnlockDatabase(*db);
  CloseRecordset(t);
  CloseRecordset(u);
  // The database is closed before its file is renamed, and the sweep works from the renamed file.
  CloseDatabase(std::move(db), 1);
  const std::u16string base = folder.File("base.dbs");
  std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(base));

  // Every write point of an update of a few rows and of all 100.
  struct Case {
    const char* what;
    const char16_t* statement;
    int rows;
    int limit;
  } const cases[] = {
      {"rows 0 to 9", u"update S = ('Art ' + N), L = (L + '!') from T where N < 10", 10, 400},
      {"all 100 rows", u"update S = ('Art ' + N), L = (L + '!') from T", 100, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const section_census::Outcome outcome = section_census::SweepKills(folder, base, [&c](Database& d) {
      d.compressTexts = -1;
      // _exit ends the process at once, without destructors or exit handlers, so a wrong row count
      // cannot go on to an orderly close.
      if (ExecuteUpdateStatement(d, c.statement, false) != c.rows) _exit(253);
    }, c.limit);
    // At least one kill must find the old rows, or the sweep never struck before the statement
    // took effect. The sum then requires that every point ended wholly old or wholly new.
    EXPECT_GT(outcome.sawBefore, 0);
    EXPECT_EQ(outcome.sawBefore + outcome.sawAfter, outcome.points);
    EXPECT_FALSE(outcome.afterThenBefore) << "a kill inside the statement left rows old and new";
  }
}

}  // namespace
