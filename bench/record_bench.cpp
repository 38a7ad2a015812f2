// Appending 100,000 records of (int, double, 20-byte text) under one lock,
// then walking and reading them all, beside the same work on SQLite (one
// transaction, synchronous=OFF, journal_mode=OFF). After the runs the ratio
// of each pair is printed (Varnio time / SQLite time; below 1 is faster).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_support.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"
#include "platform/core/ui_hooks.h"

namespace {

// Both engines append this many rows, and each walk must count exactly as many or its run is
// marked as failed.
constexpr int kRecords = 100000;

// Mean seconds per iteration of each benchmark, for the closing ratios.
std::map<std::string, double> meanSeconds;

// A run without iterations leaves no entry, and PrintRatio then leaves out its line. A second run
// under the same name replaces the first.
void Remember(benchmark::State& state, const std::string& name, double seconds) {
  if (state.iterations() > 0) meanSeconds[name] = seconds / static_cast<double>(state.iterations());
}

std::filesystem::path Folder() { return bench_support::BenchFolder("varnio-record-bench"); }

// A 20-byte text that differs from row to row (digits of the row first,
// so that the texts are not in sorted order).
std::string TextOf(int i) {
  // The product stays below 792 million for the rows used here, so it fits an int. 1000003 is
  // prime and larger than any row number, so no two rows get the same digits; row 127 gives
  // 1005713 % 1000003 = 5710.
  std::string digits = std::to_string(i * 7919 % 1000003);
  // The padding letter follows from the length so far: row 1 starts as "T7919-", 6 characters, and
  // is filled with g to t up to 20.
  std::string text = "T" + digits + "-";
  while (text.size() < 20) text.push_back(static_cast<char>('a' + text.size() % 26));
  return text;
}

// Widens char by char, which is right for ASCII only; the texts of TextOf are ASCII.
std::u16string Utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// ---- Varnio ----------------------------------------------------------------

struct VarnioTable {
  std::unique_ptr<Database> db;
  // Stays null when the database cannot be created, which is what the callers test before they use
  // the table.
  Recordset* rs = nullptr;
};

// directTexts -1 stores every text in the record's own text block; 0 puts
// each 20-byte text into the shared-string tree.
VarnioTable CreateVarnio(const std::string& name, int8_t directTexts) {
  const std::u16string path = (Folder() / name).u16string();
  VarnioTable t;
  t.db = CreateDatabase(path, 0, directTexts);
  if (!t.db) return t;
  // The order of the columns matters: AppendVarnio and VarnioWalk address I, D and S by the
  // numbers 1, 2 and 3.
  CreateTable(*t.db, u"Bench", DefaultTableKind, u"", u"", OwnSourceKind, u"I,5,D,8,S,10");
  t.rs = OpenTableByName(*t.db, u"Bench", u"", 0, 0);
  return t;
}

// One value set serves all rows: types and states are set once, and the loop replaces only the
// contents. The values must stay the same as in AppendSqlite, or the two engines no longer do the
// same work.
void AppendVarnio(VarnioTable& t) {
  auto set = std::make_unique<FieldValueSet>();
  set->count = 3;
  set->values[1].type = TypeInt32;
  set->values[1].state = StatusPresent;
  set->values[2].type = TypeDouble;
  set->values[2].state = StatusPresent;
  set->values[3].type = TypeText;
  set->values[3].state = StatusPresent;
  LockDatabase(*t.db);
  for (int i = 0; i < kRecords; ++i) {
    SetPayloadInt32(set->values[1], i);
    SetPayloadDouble(set->values[2], i * 0.5);
    set->texts[3] = Utf16(TextOf(i));
    // A failed insert ends the loop without a message; the callers notice it because their count
    // of records then differs from kRecords.
    if (InsertRecordValues(*t.rs, *set) == 0) break;
  }
  UnlockDatabase(*t.db);
}

void CloseVarnio(VarnioTable& t, const std::string& name) {
  if (t.db) CloseDatabase(std::move(t.db), 1);
  std::filesystem::remove(Folder() / name);
}

// Each pass fills a new database, made and removed while the library's timer is paused. The
// separate steady_clock total covers AppendVarnio alone and goes to Remember for the closing
// ratios.
void VarnioAppend(benchmark::State& state, int8_t directTexts, const char* label) {
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VarnioTable t = CreateVarnio("append.dbs", directTexts);
    if (t.rs == nullptr) {
      state.SkipWithError("database not created");
      break;
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    AppendVarnio(t);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    // Has to come before CloseVarnio, which closes the database that the recordset was opened on.
    if (t.rs->recordCount != kRecords) state.SkipWithError("not every record was added");
    CloseVarnio(t, "append.dbs");
    state.ResumeTiming();
  }
  Remember(state, label, total);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The table is filled once, before the timed loop, and every pass walks the same records.
void VarnioWalk(benchmark::State& state, int8_t directTexts, const char* label) {
  VarnioTable t = CreateVarnio("walk.dbs", directTexts);
  if (t.rs == nullptr) {
    state.SkipWithError("database not created");
    return;
  }
  AppendVarnio(t);
  // Held over all passes, so that taking and releasing the lock is not part of the walk's time.
  LockDatabase(*t.db);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int64_t sum = 0;
    size_t letters = 0;
    int rows = 0;
    // A result of 0 ends the walk, and MoveFirst puts the next pass back at the start.
    for (int32_t c = MoveFirst(t.rs); c != 0; c = MoveNext(*t.rs)) {
      FieldValue i, d, s;
      GetFieldValue(*t.rs, 1, i);
      GetFieldValue(*t.rs, 2, d);
      // The text is the return value, while the two numbers are read from the FieldValue that the
      // call fills.
      letters += GetFieldValue(*t.rs, 3, s).size();
      sum += PayloadInt32(i) + static_cast<int64_t>(PayloadDouble(d));
      ++rows;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The sums serve only to keep the compiler from dropping the reads as unused.
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(letters);
    if (rows != kRecords) state.SkipWithError("walk did not see every record");
  }
  UnlockDatabase(*t.db);
  Remember(state, label, total);
  state.SetItemsProcessed(state.iterations() * kRecords);
  CloseVarnio(t, "walk.dbs");
}

// ---- SQLite ----------------------------------------------------------------

sqlite3* CreateSqlite(const std::string& name) {
  const std::filesystem::path path = Folder() / name;
  // If an old file stayed, CREATE TABLE would fail on the existing table and the new rows would be
  // added to the old ones.
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return nullptr;
  sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE bench (i INTEGER, d REAL, s TEXT)", nullptr, nullptr, nullptr);
  return db;
}

void AppendSqlite(sqlite3* db) {
  // Without an open transaction SQLite would commit after every single INSERT.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO bench VALUES (?, ?, ?)", -1, &insert, nullptr);
  for (int i = 0; i < kRecords; ++i) {
    const std::string text = TextOf(i);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_double(insert, 2, i * 0.5);
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because text is destroyed at the end
    // of each pass while the binding lasts until the next one.
    sqlite3_bind_text(insert, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Built like VarnioAppend, with a new database for each pass. The time includes preparing the
// statement and the COMMIT, as both happen in AppendSqlite.
void SqliteAppend(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = CreateSqlite("append.sqlite");
    if (db == nullptr) {
      state.SkipWithError("sqlite database not created");
      break;
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    AppendSqlite(db);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    sqlite3_close(db);
    std::filesystem::remove(Folder() / "append.sqlite");
    state.ResumeTiming();
  }
  Remember(state, "sqlite append", total);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void SqliteWalk(benchmark::State& state) {
  sqlite3* db = CreateSqlite("walk.sqlite");
  if (db == nullptr) {
    state.SkipWithError("sqlite database not created");
    return;
  }
  AppendSqlite(db);
  sqlite3_stmt* select = nullptr;
  // Prepared once outside the clock, so the passes measure stepping and reading, not the parsing
  // of the SQL.
  sqlite3_prepare_v2(db, "SELECT i, d, s FROM bench", -1, &select, nullptr);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int64_t sum = 0;
    size_t letters = 0;
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += sqlite3_column_int(select, 0) + static_cast<int64_t>(sqlite3_column_double(select, 1));
      // Texts as the engine hands them out: UTF-16.
      letters += static_cast<size_t>(sqlite3_column_bytes16(select, 2));
      // The call for the size has already converted the text to UTF-16, so this one fetches the
      // result. That size is in bytes, 40 for a text of 20 letters.
      benchmark::DoNotOptimize(sqlite3_column_text16(select, 2));
      ++rows;
    }
    // Puts the statement back before the first row for the next pass; its time counts as part of
    // the walk.
    sqlite3_reset(select);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(letters);
    if (rows != kRecords) state.SkipWithError("walk did not see every row");
  }
  // Must come before sqlite3_close, which refuses to close a connection that still has open
  // statements.
  sqlite3_finalize(select);
  sqlite3_close(db);
  std::filesystem::remove(Folder() / "walk.sqlite");
  Remember(state, "sqlite walk", total);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The labels here and in the two SQLite functions are the keys that main gives to PrintRatio; a
// label changed in one place only makes its ratio line disappear.
void BM_VarnioAppend(benchmark::State& s) { VarnioAppend(s, -1, "varnio append"); }
void BM_VarnioAppendSharedTexts(benchmark::State& s) { VarnioAppend(s, 0, "varnio append, shared texts"); }
void BM_SqliteAppend(benchmark::State& s) { SqliteAppend(s); }
void BM_VarnioWalk(benchmark::State& s) { VarnioWalk(s, -1, "varnio walk"); }
void BM_VarnioWalkSharedTexts(benchmark::State& s) { VarnioWalk(s, 0, "varnio walk, shared texts"); }
void BM_SqliteWalk(benchmark::State& s) { SqliteWalk(s); }

// With a fixed number of iterations the library does not repeat a benchmark to find a suitable
// count. The counts may differ between the engines because Remember stores the mean of one
// iteration.
BENCHMARK(BM_VarnioAppend)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_VarnioAppendSharedTexts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteAppend)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_VarnioWalk)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_VarnioWalkSharedTexts)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SqliteWalk)->Unit(benchmark::kMillisecond)->Iterations(10);

void PrintRatio(const char* what, const std::string& varnio, const std::string& sqlite) {
  const auto v = meanSeconds.find(varnio);
  const auto s = meanSeconds.find(sqlite);
  // A benchmark left out by a filter has no entry, so its pair is skipped; the last test prevents
  // a division by zero.
  if (v == meanSeconds.end() || s == meanSeconds.end() || s->second <= 0) return;
  std::printf("%-28s varnio %8.1f ms  sqlite %8.1f ms  ratio %.2f\n", what, v->second * 1e3,
              s->second * 1e3, v->second / s->second);
}

}  // namespace

int main(int argc, char** argv) {
  platform::ResetUiHooks();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv, so anything left over is a mistyped or
  // unknown option and ends the program before a run starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Only after the runs does meanSeconds hold the figures. Both ways of storing texts are set
  // against the same SQLite result.
  PrintRatio("append", "varnio append", "sqlite append");
  PrintRatio("append, shared texts", "varnio append, shared texts", "sqlite append");
  PrintRatio("walk and read", "varnio walk", "sqlite walk");
  PrintRatio("walk and read, shared texts", "varnio walk, shared texts", "sqlite walk");
  std::error_code ignored;
  // With the error code passed in, a folder that cannot be removed does not throw and the exit
  // code stays 0.
  std::filesystem::remove_all(Folder(), ignored);
  return 0;
}
