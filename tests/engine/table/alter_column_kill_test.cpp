// A restructuring killed with SIGKILL before any one of its writes leaves a
// file that opens and walks, with the table as it was before, value for
// value (the section is undone whole), and no shared text counted too low.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/table/alter_column.h"
#include "engine_consistency.h"
#include "kill_child.h"
#include "platform/core/memory_status.h"
#include "record_test_support.h"
#include "values/number_text.h"

namespace {

using namespace record_test;
using namespace kill_child;

// Every column name and value of table T, row by row, as text.
std::vector<std::u16string> Snapshot(Database& db) {
  std::vector<std::u16string> out;
  Recordset* rs = OpenTableByName(db, u"T", u"", 0, 0);
  if (rs == nullptr) {
    out.push_back(u"not opened: " + FormatIntegerText(db.lastError));
    return out;
  }
  for (int32_t i = 1; i <= rs->visibleColumns; ++i) out.push_back(rs->columns[i].name);
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
    for (int32_t i = 1; i <= rs->visibleColumns; ++i) {
      FieldValue v;
      const std::u16string text = GetFieldValue(*rs, i, v);
      std::u16string shown = u"null";
      if (v.state == StatusPresent) {
        if (v.type == TypeText) shown = text;
        else if (v.type == TypeBlob) {
          uint32_t sum = 0;
          for (uint8_t b : v.data) sum = sum * 31 + b;
          shown = u"blob " + FormatIntegerText(static_cast<int64_t>(v.data.size())) + u"/" + FormatIntegerText(sum);
        } else if (StoredWidth(v.type) == 8) shown = FormatIntegerText(PayloadInt64(v));
        else if (StoredWidth(v.type) == 4) shown = FormatIntegerText(PayloadInt32(v));
        else shown = FormatIntegerText(v.value[0]);
      }
      out.push_back(shown);
    }
  }
  CloseRecordset(rs);
  return out;
}

struct Restructuring {
  const char* name;
  std::u16string column;
  FieldType type;
  int32_t mode;
  int32_t position;
};

struct AlterColumnKillTest : RecordTestBase {
  std::u16string base = folder.File("base.dbs");
  int copies = 0;

  // The whole-file checks refuse to scan when memory seems short, and the
  // memory guard changes how writes are held: neither may depend on what
  // the other programs of a busy machine take.
  void SetUp() override {
    platform::SetMemoryStatusOverride({0x7FFFFFFF, int64_t{8} << 30});
    StartManualClock();
    RecordTestBase::SetUp();
  }
  void TearDown() override {
    platform::ClearMemoryStatusOverride();
    RecordTestBase::TearDown();
  }
};

TEST_F(AlterColumnKillTest, a_kill_at_any_write_leaves_the_old_table_or_the_new_one) {
  MakeTable(u"T", u"K,5,S,10,B,11");
  SetColumnComment(*db, u"T", u"B", u"die Daten");
  Recordset* rs = OpenTableByName(*db, u"T", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  const std::vector<std::u16string> texts = {u"12", u"ein Text, der lang genug ist, um für sich zu stehen",
                                             u"12", u"", u"kurz", std::u16string(200, u'z')};
  for (int32_t k = 0; k < static_cast<int32_t>(texts.size()); ++k) {
    FieldValueSet set;
    set.count = 3;
    set.values[1] = Int32Value(k + 1);
    set.values[2].type = TypeText;
    set.values[2].state = StatusPresent;
    set.texts[2] = texts[k];
    if (k % 2 == 0) set.values[3] = DataValue(TypeBlob, std::vector<uint8_t>(100 + 50 * k, static_cast<uint8_t>(k)));
    LockDatabase(*db);
    ASSERT_NE(InsertRecordValues(*rs, set), 0);
    UnlockDatabase(*db);
  }
  CloseRecordset(rs);
  const std::vector<std::u16string> before = Snapshot(*db);
  CloseDatabase(std::move(db), 1);
  std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(base));

  const std::vector<Restructuring> cases = {
      {"delete the text column", u"S", 0, AlterDelete, 0},
      {"retype the text column to a number", u"S", TypeInt32, AlterChangeType, 0},
      {"retype the BLOB column to a number", u"B", TypeInt16, AlterChangeType, 0},
      {"insert an auto-number column", u"N", TypeAutoNumber, AlterInsert, 2},
  };
  // Held: the lock section's writes go out at its release; unheld (a handle
  // in low-memory mode): each write goes to the file at once, in the order
  // the code makes them.
  for (const Restructuring& c : cases) for (const bool unheld : {false, true}) {
    SCOPED_TRACE(std::string(c.name) + (unheld ? ", each write at once" : ", writes held"));
    const Work work = [&c, unheld](Database& d) {
      if (unheld) d.file.lowMemory = 1;
      EXPECT_EQ(AlterColumn(d, u"T", c.column, c.type, c.mode, c.position, false), 0);
    };
    const std::u16string whole = CopyOf(folder, base, copies);
    const int writes = RunChild(whole, work, {});
    ASSERT_GT(writes, 0);
    std::vector<std::u16string> after;
    {
      auto done = OpenDatabase(whole, 0, 1);
      ASSERT_TRUE(done != nullptr);
      after = Snapshot(*done);
      CloseDatabase(std::move(done), 1);
    }
    ASSERT_NE(after, before);
    int sawOld = 0, sawNew = 0;
    for (int k = 1; k <= writes; ++k) {
      SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
      const std::u16string copy = CopyOf(folder, base, copies);
      ASSERT_EQ(RunChild(copy, work, {k, -1, 0}), -1);
      auto survivor = OpenDatabase(copy, 0, 1);
      ASSERT_TRUE(survivor != nullptr);
      const std::vector<std::u16string> seen = Snapshot(*survivor);
      if (seen == before) ++sawOld;
      else if (seen == after) ++sawNew;
      else ADD_FAILURE() << "neither the old table nor the new one";
      for (const auto& [table, missing] : engine_check::WalkEveryTable(*survivor)) {
        EXPECT_EQ(missing, 0) << "rows of the count that the walk did not reach";
      }
      engine_check::ExpectTextNodeCountsMatch(*survivor, true);
      engine_check::ExpectFreeAreasUnreachable(*survivor);
      CloseDatabase(std::move(survivor), 1);
    }
    // Every kill falls inside the restructuring's one lock section, which
    // is all or nothing: the next process finds the old table.
    EXPECT_EQ(sawOld, writes);
    EXPECT_EQ(sawNew, 0);
  }
}

}  // namespace
