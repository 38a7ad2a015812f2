// The road of a stored table: a catalog refresh while nothing changed (one
// 4-byte read), a cursor walk that reads only record heads, and reading all
// columns of one record (one record read, then the record buffer).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/record/record_edit.h"

namespace {

// Times three paths over a freshly built table T: refreshing an unchanged catalog, stepping a
// cursor through the records, and reading their fields. Each benchmark makes its own
// BenchDatabase, which fills the table when built and deletes it when destroyed, so the setup
// stays outside the timed loop.
constexpr int kRecords = 1000;

struct BenchDatabase {
  std::filesystem::path folder;
  std::unique_ptr<Database> db;
  BenchDatabase() {
    char name[] = "/tmp/varnio-bench-XXXXXX";
    // mkdtemp fills in the six X characters in place, so name has to be a writable array.
    folder = mkdtemp(name);
    db = CreateDatabase((folder / "cursor.dbs").u16string(), 0, 0);
    CreateTable(*db, u"T", 255, u"", u"", u"KOLM", u"A,5,B,6,C,8,D,9,E,10");
    Recordset* rs = OpenTableByName(*db, u"T", u"", 0, 0);
    LockDatabase(*db);
    for (int i = 0; i < kRecords; ++i) {
      AddRecord(*rs);
      FieldValue v;
      v.type = TypeInt32;
      v.state = StatusPresent;
      SetPayloadInt32(v, i);
      SetFieldValue(*rs, 1, v, u"", false);
    }
    UnlockDatabase(*db);
    CloseRecordset(rs);
  }
  ~BenchDatabase() {
    // The database is closed before its folder is removed. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    CloseDatabase(std::move(db), 1);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

void RefreshUnchangedCatalog(benchmark::State& state) {
  BenchDatabase b;
  // This untimed call keeps any first-time refresh work out of the measured loop.
  RefreshCatalog(*b.db);
  for (auto _ : state) benchmark::DoNotOptimize(RefreshCatalog(*b.db));
}
BENCHMARK(RefreshUnchangedCatalog);

void WalkTable(benchmark::State& state) {
  BenchDatabase b;
  Recordset* rs = OpenTableByName(*b.db, u"T", u"", 0, 0);
  for (auto _ : state) {
    int n = 0;
    for (std::int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) ++n;
    benchmark::DoNotOptimize(n);
  }
  // Counts records, not walks: 20 iterations report 20,000 items.
  state.SetItemsProcessed(state.iterations() * kRecords);
  CloseRecordset(rs);
}
BENCHMARK(WalkTable);

void ReadAllColumnsOfEachRecord(benchmark::State& state) {
  BenchDatabase b;
  Recordset* rs = OpenTableByName(*b.db, u"T", u"", 0, 0);
  for (auto _ : state) {
    for (std::int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      for (int column = 1; column <= 5; ++column) {
        FieldValue v;
        benchmark::DoNotOptimize(GetFieldValue(*rs, column, v));
      }
    }
  }
  // An item here is one record with its five columns read, not a single field.
  state.SetItemsProcessed(state.iterations() * kRecords);
  CloseRecordset(rs);
}
BENCHMARK(ReadAllColumnsOfEachRecord);

}  // namespace

BENCHMARK_MAIN();
