#pragma once
// What a kill test compares: the whole database as text (every table, its
// columns, every row and value), and the whole-file checks that must hold
// after any kill (counts equal to chains, the shared-string tree whole and
// its counts exact, free areas unreachable, SysQueries with all columns,
// no space lost below the file's old end).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine_consistency.h"
#include "engine/store/large_object.h"
#include "kill_child.h"
#include "values/number_text.h"

namespace section_census {

// Every stored table with its columns and every value, row by row.
inline std::vector<std::u16string> Census(Database& db) {
  std::vector<std::u16string> out;
  RefreshCatalog(db);
  const std::vector<CatalogEntry> tables = db.table.tables;
  for (const CatalogEntry& e : tables) {
    if (e.external != 0) continue;
    out.push_back(u"table " + e.name);
    Recordset* rs = OpenTableByName(db, e.name, u"", 0, 0);
    if (rs == nullptr) {
      out.push_back(u"not opened: " + FormatIntegerText(db.lastError));
      continue;
    }
    for (int32_t i = 1; i <= rs->visibleColumns; ++i) out.push_back(u"column " + rs->columns[i].name);
    for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      std::u16string row = u"row";
      for (int32_t i = 1; i <= rs->visibleColumns; ++i) {
        FieldValue v;
        const std::u16string text = GetFieldValue(*rs, i, v);
        row += u" | ";
        if (v.state != StatusPresent) {
          row += u"null";
        } else if (v.type == TypeBlob || v.type == TypeLargeObject) {
          uint32_t sum = 0;
          for (uint8_t b : v.data) sum = sum * 31 + b;
          row += u"data " + FormatIntegerText(static_cast<int64_t>(v.data.size())) + u"/" + FormatIntegerText(sum);
        } else {
          row += text;
        }
      }
      out.push_back(row);
    }
    CloseRecordset(rs);
  }
  return out;
}

// Bytes behind the header, below `limit`, that nothing in the file reaches.
inline int64_t UnreachableBelow(Database& db, int64_t limit) {
  const std::vector<uint8_t> bitmap = BuildUsageBitmap(db);
  EXPECT_FALSE(bitmap.empty());
  int64_t unreachable = 0;
  for (int64_t n = kFileHeaderSize; n < limit; ++n) unreachable += GetBit(bitmap, n) == 0 ? 1 : 0;
  return unreachable;
}

// The checks every file must pass after a kill.
inline void ExpectWhole(Database& db) {
  for (const auto& [table, difference] : engine_check::WalkEveryTable(db)) {
    EXPECT_EQ(difference, 0) << "count against chain of " << std::string(table.begin(), table.end());
  }
  engine_check::ExpectTextNodeCountsMatch(db);
  engine_check::ExpectFreeAreasUnreachable(db);
  TableInfo info;
  ASSERT_NE(ReadTableInfo(db, SysQueriesName, info, false), 0);
  EXPECT_EQ(info.header.columnCount, 6) << "SysQueries with all its columns";
}

// A copy of `base` with its large-object file, named by a running number.
inline std::u16string CopyWithObjects(storage_test::TempFolder& folder, const std::u16string& base, int& copies) {
  const std::u16string copy = kill_child::CopyOf(folder, base, copies);
  const std::filesystem::path objects(BigDataPathFor(base));
  if (std::filesystem::exists(objects)) {
    std::filesystem::copy_file(objects, std::filesystem::path(BigDataPathFor(copy)),
                               std::filesystem::copy_options::overwrite_existing);
  }
  return copy;
}

struct Outcome {
  int points = 0;
  int sawBefore = 0;
  int sawAfter = 0;
  bool afterThenBefore = false;  // a later kill point showed the file before again
};

// Kills a child running `work` on a copy of `base` before each chosen
// write point (every one when there are at most `limit`, else an even
// sample with the first and last five), opens what it left in this process
// and checks it is the file before or after the work, whole. Kill points
// after the work's section committed (a recordset closed afterwards) show
// the file after it.
inline Outcome SweepKills(storage_test::TempFolder& folder, const std::u16string& base, const kill_child::Work& work,
                          int limit) {
  Outcome outcome;
  static int copies = 0;  // copy names stay new across sweeps in one folder
  std::vector<std::u16string> before, after;
  int64_t baseLength = 0, baseUnreachable = 0;
  {
    const std::u16string copy = CopyWithObjects(folder, base, copies);
    baseLength = static_cast<int64_t>(std::filesystem::file_size(std::filesystem::path(copy)));
    auto d = OpenDatabase(copy, 0, 1);
    EXPECT_TRUE(d != nullptr);
    if (d == nullptr) return outcome;
    before = Census(*d);
    baseUnreachable = UnreachableBelow(*d, baseLength);
    CloseDatabase(std::move(d), 1);
  }
  const std::u16string whole = CopyWithObjects(folder, base, copies);
  const int writes = kill_child::RunChild(whole, work, {});
  EXPECT_GT(writes, 0);
  if (writes <= 0) return outcome;
  {
    auto d = OpenDatabase(whole, 0, 1);
    EXPECT_TRUE(d != nullptr);
    if (d == nullptr) return outcome;
    after = Census(*d);
    ExpectWhole(*d);
    CloseDatabase(std::move(d), 1);
  }
  EXPECT_NE(before, after) << "the work changes the file";
  std::vector<int> points;
  if (writes <= std::max(limit, 10)) {
    for (int k = 1; k <= writes; ++k) points.push_back(k);
  } else {
    for (int k = 1; k <= 5; ++k) points.push_back(k);
    const int step = std::max(1, (writes - 10) / std::max(1, limit - 10));
    for (int k = 6 + step / 2; k <= writes - 5; k += step) points.push_back(k);
    for (int k = writes - 4; k <= writes; ++k) points.push_back(k);
  }
  std::printf("kill sweep: %zu of %d write points\n", points.size(), writes);
  for (const int k : points) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    const std::u16string copy = CopyWithObjects(folder, base, copies);
    EXPECT_EQ(kill_child::RunChild(copy, work, {k, -1, 0}), -1);
    auto survivor = OpenDatabase(copy, 0, 1);
    EXPECT_TRUE(survivor != nullptr);
    if (survivor == nullptr) continue;
    ++outcome.points;
    const std::vector<std::u16string> seen = Census(*survivor);
    if (seen == before) {
      ++outcome.sawBefore;
      if (outcome.sawAfter > 0) outcome.afterThenBefore = true;
      EXPECT_EQ(UnreachableBelow(*survivor, baseLength), baseUnreachable) << "space below the old end";
    } else if (seen == after) {
      ++outcome.sawAfter;
    } else {
      ADD_FAILURE() << "neither before nor after";
    }
    ExpectWhole(*survivor);
    CloseDatabase(std::move(survivor), 1);
    std::filesystem::remove(std::filesystem::path(copy));
    std::filesystem::remove(std::filesystem::path(JournalPathFor(copy)));
    std::filesystem::remove(std::filesystem::path(BigDataPathFor(copy)));
  }
  return outcome;
}

}  // namespace section_census
