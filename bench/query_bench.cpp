// How the query road grows with its input: DISTINCT, ORDER BY on a text and
// on an int, and loading a stored table into memory, each timed at 100,000
// and at 1,000,000 rows. Printed: both times and time(1M) / time(100k),
// which stays at or below 12 when the work grows like n log n or better.
// A plain timing run (the best of three), not a Google Benchmark.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench_support.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/le_bytes.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"
#include "engine/record/string_pool.h"
#include "engine/record/table_layout.h"
#include "engine/table/table_opener.h"
#include "platform/core/ui_hooks.h"
#include "query/execution/distinct_rows.h"
#include "query/execution/row_order.h"
#include "query/statements/query_registration.h"

namespace {

std::filesystem::path Folder() { return bench_support::BenchFolder("varnio-query-bench"); }

using bench_support::Mix;
using bench_support::Seconds;

std::u16string TextOf(std::uint32_t i) {
  std::string s = "K" + std::to_string(i) + "-text";
  return std::u16string(s.begin(), s.end());
}

// A Materialized result of (int32 n, text s) with `rows` rows; about half
// of the rows repeat an earlier one.
Recordset* MakeResult(Database& db, std::int32_t rows) {
  Recordset* rs = AddRecordset(db);
  rs->kind = Materialized;
  ResizeColumns(*rs, 2);
  rs->totalColumns = rs->visibleColumns = 2;
  rs->columns[1].type = TypeInt32;
  rs->columns[2].type = TypeText;
  rs->columns[1].offset = 1;
  rs->columns[2].offset = 5;
  rs->rowSize = 13;
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint32_t key = Mix(static_cast<std::uint32_t>(i)) % static_cast<std::uint32_t>(rows / 2 + 1);
    std::span<std::uint8_t> row = RowBytes(*rs, AppendRow(*rs));
    WriteI32(row.data() + 1, static_cast<std::int32_t>(key));
    SetRecordHasValue(row, 0, 1, true);
    StoreRowText(*rs, row, 2, TextOf(key));
  }
  rs->recordCount = rows;
  return rs;
}

// The best of three runs of `run` (which does its own set-up untimed and
// returns the seconds of the timed part).
double Best(const std::function<double()>& run) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) best = std::min(best, run());
  return best;
}

double TimeOnResult(Database& db, std::int32_t rows, const std::function<void(Recordset&)>& work) {
  return Best([&] {
    Recordset* rs = MakeResult(db, rows);
    const double s = Seconds([&] { work(*rs); });
    CloseRecordset(rs);
    return s;
  });
}

// A stored table of (int32, text) with `rows` records.
std::unique_ptr<Database> MakeTableDatabase(std::int32_t rows) {
  const std::u16string path = (Folder() / ("t" + std::to_string(rows) + ".dbs")).u16string();
  std::unique_ptr<Database> db = CreateDatabase(path, 0, 0);
  CreateTable(*db, u"T", DefaultTableKind, u"", u"", OwnSourceKind, u"n,5,s,10");
  Recordset* rs = OpenTableRecordset(*db, u"T", u"T", 0, 0);
  FieldValueSet set;
  set.count = 2;
  set.values[1].type = TypeInt32;
  set.values[1].state = StatusPresent;
  set.values[2].type = TypeText;
  set.values[2].state = StatusPresent;
  LockDatabase(*db);
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint32_t key = Mix(static_cast<std::uint32_t>(i)) % 50000;
    WriteI32(set.values[1].value.data(), static_cast<std::int32_t>(key));
    set.texts[2] = TextOf(key);
    InsertRecordValues(*rs, set);
  }
  UnlockDatabase(*db);
  CloseRecordset(rs);
  return db;
}

struct Measure {
  const char* name;
  double small = 0;
  double large = 0;
};

}  // namespace

int main() {
  platform::ResetUiHooks();
  RegisterQueryEngine();
  constexpr std::int32_t Small = 100000;
  constexpr std::int32_t Large = 1000000;
  const std::u16string scratch = (Folder() / "scratch.dbs").u16string();
  std::unique_ptr<Database> db = CreateDatabase(scratch, 0, 0);

  Measure measures[] = {{"DISTINCT"}, {"ORDER BY text"}, {"ORDER BY int"}, {"loaded table"}};
  for (const std::int32_t n : {Small, Large}) {
    const auto put = [n](Measure& m, double s) { (n == Small ? m.small : m.large) = s; };
    put(measures[0], TimeOnResult(*db, n, [](Recordset& rs) { RemoveDuplicateRows(rs); }));
    put(measures[1], TimeOnResult(*db, n, [](Recordset& rs) { SortRecordset(rs, 2, 1); }));
    put(measures[2], TimeOnResult(*db, n, [](Recordset& rs) { SortRecordset(rs, 1, -1); }));
    std::unique_ptr<Database> table = MakeTableDatabase(n);
    put(measures[3], Best([&] {
          Recordset* rs = nullptr;
          const double s = Seconds([&] { rs = OpenTableRecordset(*table, u"T", u"T", 1, 0); });
          if (rs == nullptr || rs->recordCount != n) std::printf("loading failed: error %d\n", table->lastError);
          CloseRecordset(rs);
          return s;
        }));
    CloseDatabase(std::move(table), 1);
  }
  CloseDatabase(std::move(db), 1);
  std::filesystem::remove_all(Folder());

  return bench_support::PrintGrowthTable(measures, 14) ? 0 : 1;
}
