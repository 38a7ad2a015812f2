// The engine and its query road beside SQLite 3 on the same seeded data, in
// one run. Tables:
//   T (id auto-number, k int32 0..999, g int32 0..99, v double, s text from
//      1,000 words, d date of 100,000 values) with --rows records (default
//      100000,1000000);
//   U (aid 0..999, w int32), 1,000 records, the partner of T.k;
//   P (pk, pv) and Q (qk, qv), 2,000 records each, for a comma-join;
//   W (id, k, two long texts of about 1,500 and 700 characters, two BLOBs of
//      about 6 KB and 2 KB that compress), 30 records, joined with itself
//      three times: 27,000 wide rows, of which the first 20,000 are read
//      with every column and the rest only counted.
// SQLite gets the same rows without indexes, in one transaction, with
// journal_mode=OFF and synchronous=OFF. Both sides run single-threaded.
//
// Each query's result is read whole on both sides (every column of every
// row) and its row count and checksum must agree before its time counts; a
// difference is printed and makes the program exit with 1. The checksum is
// order-sensitive where the query orders its rows, a sum over rows where it
// does not. Where our dialect differs, the SQLite text is written to match
// (avg of an integer column is an integer division here).
//
// Every run is a forked child that opens the files itself, so each case's
// peak memory is its own (the rise of VmHWM over the child's resident size
// at its start). Each run measures the child's processor time (user +
// system) beside the wall time of the same section; ratios and growth are
// judged on processor time, which a busy machine disturbs far less. The two
// sides run alternately, the one that goes first changing each run, and a
// query's runs take the row counts in turn (the data of every count is made
// first), so that a growth compares runs of the same moments. Every run is
// on one processor (--cpu=N, else the one the program starts on). A case's
// times are the medians of its runs, its peak the largest. The data lives on
// /dev/shm when that is writable, else in /tmp.

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"
#include "engine/table/table_opener.h"
#include "platform/core/ui_hooks.h"
#include "query/statements/open_query.h"
#include "query/statements/query_registration.h"

namespace {

constexpr int kWords = 1000;
constexpr int kPartners = 1000;   // rows of U
constexpr int kCommaRows = 2000;  // rows of P and of Q
constexpr int kWideRows = 30;     // rows of W

enum Engine { Ours = 0, Sqlite = 1 };

struct Query {
  const char* name;
  const char16_t* ours;  // empty: walk the stored table T
  const char* sqlite;
  bool ordered;  // the checksum follows the row order
  long long readRows = -1;  // rows read with every column (-1: all); the rest are counted
};

// The first entry is the bulk insert, which is not a query.
constexpr Query kQueries[] = {
    {"bulk insert", u"", "", false},
    {"full walk", u"", "SELECT * FROM T", true},
    {"where k = 500", u"select * from T where k = 500", "SELECT * FROM T WHERE k = 500", false},
    {"where s like \"ab*\"", u"select * from T where s like \"ab*\"", "SELECT * FROM T WHERE s LIKE 'ab%'", false},
    {"group by g: count/sum/avg", u"select g, count(*), sum(k), avg(k), sum(v) from T group by g",
     "SELECT g, count(*), sum(k), sum(k) / count(k), sum(v) FROM T GROUP BY g", false},
    {"group by d (100k groups): count/sum", u"select d, count(*), sum(k) from T group by d",
     "SELECT d, count(*), sum(k) FROM T GROUP BY d", false},
    {"order by s, id", u"select * from T order by s, id", "SELECT * FROM T ORDER BY s, id", true},
    {"T.k join U.aid", u"select * from T.k join U.aid", "SELECT * FROM T JOIN U ON T.k = U.aid", false},
    {"distinct k, g", u"select distinct k, g from T", "SELECT DISTINCT k, g FROM T", false},
    {"top 10 order by v desc", u"select top 10 id, v from T order by v desc",
     "SELECT id, v FROM T ORDER BY v DESC LIMIT 10", true},
    {"P, Q where pk = qk (2k x 2k)", u"select * from P, Q where P.pk = Q.qk",
     "SELECT * FROM P, Q WHERE P.pk = Q.qk", false},
    {"group by g having avg >= 500", u"select g, count(*) as n, avg(k) as a from T group by g having a >= 500",
     "SELECT g, count(*) AS n, sum(k) / count(k) AS a FROM T GROUP BY g HAVING a >= 500", false},
    // Ties of s go to the earlier row here, to the smaller id there.
    {"top 100 order by s", u"select top 100 id, s from T order by s", "SELECT id, s FROM T ORDER BY s, id LIMIT 100",
     true},
    {"where s like \"*ab*\"", u"select * from T where s like \"*ab*\"", "SELECT * FROM T WHERE s LIKE '%ab%'", false},
    {"T.k join U.aid, P where w = pk", u"select id, w, pv from T.k join U.aid, P where w = pk",
     "SELECT id, w, pv FROM T JOIN U ON T.k = U.aid JOIN P ON U.w = P.pk", false},
    {"union all of two selections", u"select id, k from T where k < 100 union all select id, k from T where k >= 900",
     "SELECT id, k FROM T WHERE k < 100 UNION ALL SELECT id, k FROM T WHERE k >= 900", false},
    {"W, W, W (30 wide rows, 3 times)", u"select * from W as a, W as b, W as c",
     "SELECT a.*, b.*, c.* FROM W AS c CROSS JOIN W AS b CROSS JOIN W AS a", true, 20000},
};
constexpr int kQueryCount = static_cast<int>(sizeof kQueries / sizeof kQueries[0]);

// What a child hands back through its pipe.
struct RunResult {
  double seconds = 0;    // wall time
  double processor = 0;  // user + system time of the same section
  double peakMb = 0;
  int ok = 0;
  long long rows = 0;
  unsigned long long checksum = 0;
  char message[120] = {};
};

struct CaseResult {
  bool ok = false;
  double seconds = 0;    // medians
  double processor = 0;
  double peakMb = 0;
  long long rows = 0;
  bool differs = false;
  std::string message;
};

RunResult Fail(const char* message) {
  RunResult r;
  std::snprintf(r.message, sizeof r.message, "%s", message);
  return r;
}

std::filesystem::path Folder() { return bench_support::BenchFolder("varnio-vs-sqlite"); }

std::filesystem::path DataPath(Engine engine, int rows) {
  return Folder() / ("data-" + std::to_string(rows) + (engine == Ours ? ".dbs" : ".sqlite"));
}

// ---- The data ------------------------------------------------------------------

using bench_support::Fixed;
using bench_support::Median;
using bench_support::Mix;

// 1,000 lower-case words of 3 to 8 letters; every 50th begins with "ab".
const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    for (int i = 0; i < kWords; ++i) {
      std::string word = i % 50 == 0 ? "ab" : "";
      const int length = 3 + static_cast<int>(Mix(static_cast<std::uint32_t>(i) ^ 0x5151u) % 6);
      for (int c = 0; static_cast<int>(word.size()) < length; ++c)
        word.push_back(static_cast<char>('a' + Mix(static_cast<std::uint32_t>(i * 16 + c) ^ 0xabcdu) % 26));
      w.push_back(word);
    }
    return w;
  }();
  return words;
}

struct Row {
  std::int32_t id, k, g;
  double v;
  const std::string* s;
  std::int64_t d;
};

// Row i of T (0-based). v is unique and a multiple of 1/4, so that sums are
// exact on both sides and «order by v» has no ties.
Row RowOf(int i, int rows) {
  const auto u = static_cast<std::uint32_t>(i);
  Row r;
  r.id = i + 1;
  r.k = static_cast<std::int32_t>(Mix(u ^ 0x1111u) % 1000);
  r.g = static_cast<std::int32_t>(Mix(u ^ 0x2222u) % 100);
  r.v = static_cast<double>(static_cast<std::int64_t>(i) * 7919 % rows) * 0.25;
  r.s = &Words()[Mix(u ^ 0x3333u) % kWords];
  // 100,000 distinct dates: the grouping by d has that many groups at 1M rows.
  r.d = 40000 + static_cast<std::int64_t>(Mix(u ^ 0x4444u) % 100000);
  return r;
}

// Row i of W (0-based): texts of words, BLOBs of words and a few bytes of
// noise, so that they compress and are stored compressed.
struct WideRow {
  std::int32_t k;
  std::string s1, s2;
  std::vector<std::uint8_t> b1, b2;
};

std::string WideText(int i, std::uint32_t salt, int length) {
  std::string text;
  for (std::uint32_t w = 0; static_cast<int>(text.size()) < length; ++w) {
    if (!text.empty()) text.push_back(' ');
    text += Words()[Mix((static_cast<std::uint32_t>(i) * 977u + w) ^ salt) % kWords];
  }
  return text;
}

std::vector<std::uint8_t> WideBlob(int i, std::uint32_t salt, int length) {
  const std::string text = WideText(i, salt, length);
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  for (size_t b = 0; b < bytes.size(); b += 61) bytes[b] = static_cast<std::uint8_t>(Mix(static_cast<std::uint32_t>(b) ^ salt));
  return bytes;
}

WideRow WideRowOf(int i) {
  return {i * 3 + 1, WideText(i, 0x6161u, 1500), WideText(i, 0x6262u, 700), WideBlob(i, 0x6363u, 6000),
          WideBlob(i, 0x6464u, 2000)};
}

std::int32_t PairKey(int i, std::uint32_t salt) {
  return static_cast<std::int32_t>(Mix(static_cast<std::uint32_t>(i) ^ salt) % kCommaRows);
}

// ---- Checksums -------------------------------------------------------------------

constexpr std::uint64_t kFnvStart = 1469598103934665603ULL;

std::uint64_t Fnv(std::uint64_t h, std::uint64_t x) {
  for (int b = 0; b < 8; ++b) {
    h ^= (x >> (b * 8)) & 0xff;
    h *= 1099511628211ULL;
  }
  return h;
}

std::uint64_t NumberHash(double x) { return Fnv(1, static_cast<std::uint64_t>(std::llround(x * 10000.0))); }

std::uint64_t TextHash(const char16_t* p, size_t n) {
  std::uint64_t h = 2;
  for (size_t i = 0; i < n; ++i) h = Fnv(h, p[i]);
  return h;
}

constexpr std::uint64_t kNullHash = 3;

// Folds a row's hash into a result's checksum.
std::uint64_t Fold(std::uint64_t sum, std::uint64_t row, bool ordered) {
  return ordered ? Fnv(sum, row) : sum + Mix(static_cast<std::uint32_t>(row)) + (row >> 7) * 31;
}

std::uint64_t BytesHash(const std::uint8_t* p, size_t n) {
  std::uint64_t h = 5;
  for (size_t i = 0; i < n; ++i) h = Fnv(h, p[i]);
  return h;
}

std::uint64_t OurValueHash(const FieldValue& v, const std::u16string& text) {
  if (v.state != StatusPresent) return kNullHash;
  if (v.type == TypeText) return TextHash(text.data(), text.size());
  if (v.type == TypeBlob) return BytesHash(v.data.data(), v.data.size());
  if (v.type == TypeDouble) return NumberHash(PayloadDouble(v));
  if (v.type == TypeFloat) return NumberHash(PayloadFloat(v));
  if (IsFixedType(v.type))
    return NumberHash(static_cast<double>(PayloadInt64(v)) /
                      static_cast<double>(PowersOfTen[static_cast<size_t>(v.type - TypeFixed1 + 1)]));
  return NumberHash(static_cast<double>(PayloadAsInteger(v)));
}

std::uint64_t SqliteValueHash(sqlite3_stmt* st, int c) {
  switch (sqlite3_column_type(st, c)) {
    case SQLITE_NULL: return kNullHash;
    case SQLITE_INTEGER: return NumberHash(static_cast<double>(sqlite3_column_int64(st, c)));
    case SQLITE_FLOAT: return NumberHash(sqlite3_column_double(st, c));
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, c));
      return BytesHash(p, static_cast<size_t>(sqlite3_column_bytes(st, c)));
    }
    default: {
      const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(st, c));
      return TextHash(p, static_cast<size_t>(sqlite3_column_bytes16(st, c)) / 2);
    }
  }
}

// ---- Memory ----------------------------------------------------------------------

// ---- Ours ------------------------------------------------------------------------

FieldValueSet NewSet(std::initializer_list<FieldType> types) {
  FieldValueSet set;
  set.count = static_cast<std::int32_t>(types.size());
  int c = 1;
  for (FieldType t : types) {
    set.values[c].type = t;
    set.values[c].state = t == TypeAutoNumber ? StatusNull : StatusPresent;
    ++c;
  }
  return set;
}

bool FillPairs(Database& db, std::u16string_view table, std::u16string_view columns, int rows,
               std::int32_t (*key)(int), std::int32_t (*second)(int)) {
  if (CreateTable(db, table, DefaultTableKind, u"", u"", OwnSourceKind, columns) != 0) return false;
  Recordset* rs = OpenTableRecordset(db, table, table, 0, 0);
  if (rs == nullptr) return false;
  FieldValueSet set = NewSet({TypeInt32, TypeInt32});
  bool ok = true;
  for (int i = 0; ok && i < rows; ++i) {
    SetPayloadInt32(set.values[1], key(i));
    SetPayloadInt32(set.values[2], second(i));
    ok = InsertRecordValues(*rs, set) != 0;
  }
  CloseRecordset(rs);
  return ok;
}

bool FillWide(Database& db) {
  if (CreateTable(db, u"W", DefaultTableKind, u"", u"", OwnSourceKind, u"id,12,k,5,s1,10,s2,10,b1,11,b2,11") != 0)
    return false;
  Recordset* rs = OpenTableRecordset(db, u"W", u"W", 0, 0);
  if (rs == nullptr) return false;
  FieldValueSet set = NewSet({TypeAutoNumber, TypeInt32, TypeText, TypeText, TypeBlob, TypeBlob});
  bool ok = true;
  for (int i = 0; ok && i < kWideRows; ++i) {
    WideRow r = WideRowOf(i);
    SetPayloadInt32(set.values[2], r.k);
    set.texts[3].assign(r.s1.begin(), r.s1.end());
    set.texts[4].assign(r.s2.begin(), r.s2.end());
    SetFieldData(set.values[5], std::move(r.b1));
    SetFieldData(set.values[6], std::move(r.b2));
    ok = InsertRecordValues(*rs, set) != 0;
  }
  CloseRecordset(rs);
  return ok;
}

std::int32_t Identity(int i) { return i; }
std::int32_t Tenfold(int i) { return i * 10; }
std::int32_t PKey(int i) { return PairKey(i, 0x7777u); }
std::int32_t QKey(int i) { return PairKey(i, 0x8888u); }

RunResult InsertOurs(int rows) {
  const std::filesystem::path path = DataPath(Ours, rows);
  std::filesystem::remove(path);
  const bench_support::Stopwatch clock;
  std::unique_ptr<Database> db = CreateDatabase(path.u16string(), 0, 0);
  if (!db) return Fail("database not created");
  if (CreateTable(*db, u"T", DefaultTableKind, u"", u"", OwnSourceKind, u"id,12,k,5,g,5,v,8,s,10,d,9") != 0)
    return Fail("table T not created");
  Recordset* rs = OpenTableRecordset(*db, u"T", u"T", 0, 0);
  if (rs == nullptr || LockDatabase(*db) != 0) return Fail("table T not opened");
  FieldValueSet set = NewSet({TypeAutoNumber, TypeInt32, TypeInt32, TypeDouble, TypeText, TypeDate});
  long long added = 0;
  for (int i = 0; i < rows; ++i) {
    const Row r = RowOf(i, rows);
    SetPayloadInt32(set.values[2], r.k);
    SetPayloadInt32(set.values[3], r.g);
    SetPayloadDouble(set.values[4], r.v);
    set.texts[5].assign(r.s->begin(), r.s->end());
    SetPayloadInt64(set.values[6], r.d);
    if (InsertRecordValues(*rs, set) == 0) break;
    ++added;
  }
  CloseRecordset(rs);
  const bool others = FillPairs(*db, u"U", u"aid,5,w,5", kPartners, Identity, Tenfold) &&
                      FillPairs(*db, u"P", u"pk,5,pv,5", kCommaRows, PKey, Identity) &&
                      FillPairs(*db, u"Q", u"qk,5,qv,5", kCommaRows, QKey, Identity) && FillWide(*db);
  UnlockDatabase(*db);
  CloseDatabase(std::move(db), 1);
  RunResult result;
  result.seconds = clock.Wall();
  result.processor = clock.Processor();
  result.rows = added;
  result.ok = added == rows && others;
  if (!result.ok) std::snprintf(result.message, sizeof result.message, "added %lld of %d records", added, rows);
  return result;
}

RunResult QueryOurs(int rows, const Query& q) {
  std::unique_ptr<Database> db = OpenDatabase(DataPath(Ours, rows).u16string(), 0, 1);
  if (!db) return Fail("database not opened");
  RunResult result;
  const bench_support::Stopwatch clock;
  const std::u16string_view sql = q.ours;
  Recordset* rs = sql.empty() ? OpenQuery(*db, u"T", u"", 0, 0) : OpenQuery(*db, u"", sql, 0, 0);
  if (rs == nullptr) {
    std::snprintf(result.message, sizeof result.message, "query failed: error %d", db->lastError);
    return result;
  }
  std::uint64_t sum = kFnvStart;
  long long seen = 0;
  if (LockDatabase(*db) == 0) {
    FieldValue value;
    for (std::int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      std::uint64_t row = kFnvStart;
      const bool read = q.readRows < 0 || seen < q.readRows;
      for (std::int32_t col = 1; read && col <= rs->visibleColumns; ++col) {
        const std::u16string text = GetFieldValue(*rs, col, value);
        row = Fnv(row, OurValueHash(value, text));
      }
      sum = Fold(sum, row, q.ordered);
      ++seen;
    }
    UnlockDatabase(*db);
  }
  CloseRecordset(rs);
  result.seconds = clock.Wall();
  result.processor = clock.Processor();
  result.rows = seen;
  result.checksum = sum;
  result.ok = 1;
  CloseDatabase(std::move(db), 1);
  return result;
}

// ---- SQLite ----------------------------------------------------------------------

// A query run opens the file without creating it, so that a missing file is
// a failure rather than an empty database.
sqlite3* OpenSqlite(const std::filesystem::path& path, bool create) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;", nullptr, nullptr, nullptr);
  return db;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool SqlitePairs(sqlite3* db, const char* create, const char* insert, int rows, std::int32_t (*key)(int),
                 std::int32_t (*second)(int)) {
  sqlite3_stmt* st = nullptr;
  bool ok = Exec(db, create) && sqlite3_prepare_v2(db, insert, -1, &st, nullptr) == SQLITE_OK;
  for (int i = 0; ok && i < rows; ++i) {
    sqlite3_bind_int(st, 1, key(i));
    sqlite3_bind_int(st, 2, second(i));
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return ok;
}

bool SqliteWide(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  bool ok = Exec(db, "CREATE TABLE W (id INTEGER, k INTEGER, s1 TEXT, s2 TEXT, b1 BLOB, b2 BLOB)") &&
            sqlite3_prepare_v2(db, "INSERT INTO W VALUES (?, ?, ?, ?, ?, ?)", -1, &st, nullptr) == SQLITE_OK;
  for (int i = 0; ok && i < kWideRows; ++i) {
    const WideRow r = WideRowOf(i);
    sqlite3_bind_int(st, 1, i + 1);
    sqlite3_bind_int(st, 2, r.k);
    sqlite3_bind_text(st, 3, r.s1.data(), static_cast<int>(r.s1.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 4, r.s2.data(), static_cast<int>(r.s2.size()), SQLITE_STATIC);
    sqlite3_bind_blob(st, 5, r.b1.data(), static_cast<int>(r.b1.size()), SQLITE_STATIC);
    sqlite3_bind_blob(st, 6, r.b2.data(), static_cast<int>(r.b2.size()), SQLITE_STATIC);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return ok;
}

RunResult InsertSqlite(int rows) {
  const std::filesystem::path path = DataPath(Sqlite, rows);
  std::filesystem::remove(path);
  const bench_support::Stopwatch clock;
  sqlite3* db = OpenSqlite(path, true);
  if (db == nullptr) return Fail("sqlite database not created");
  sqlite3_stmt* st = nullptr;
  bool ok = Exec(db, "BEGIN") &&
            Exec(db, "CREATE TABLE T (id INTEGER, k INTEGER, g INTEGER, v REAL, s TEXT, d INTEGER)") &&
            sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?, ?, ?, ?, ?, ?)", -1, &st, nullptr) == SQLITE_OK;
  long long added = 0;
  for (int i = 0; ok && i < rows; ++i) {
    const Row r = RowOf(i, rows);
    sqlite3_bind_int(st, 1, r.id);
    sqlite3_bind_int(st, 2, r.k);
    sqlite3_bind_int(st, 3, r.g);
    sqlite3_bind_double(st, 4, r.v);
    sqlite3_bind_text(st, 5, r.s->data(), static_cast<int>(r.s->size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 6, r.d);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    if (ok) ++added;
  }
  sqlite3_finalize(st);
  ok = ok &&
       SqlitePairs(db, "CREATE TABLE U (aid INTEGER, w INTEGER)", "INSERT INTO U VALUES (?, ?)", kPartners, Identity,
                   Tenfold) &&
       SqlitePairs(db, "CREATE TABLE P (pk INTEGER, pv INTEGER)", "INSERT INTO P VALUES (?, ?)", kCommaRows, PKey,
                   Identity) &&
       SqlitePairs(db, "CREATE TABLE Q (qk INTEGER, qv INTEGER)", "INSERT INTO Q VALUES (?, ?)", kCommaRows, QKey,
                   Identity) &&
       SqliteWide(db) && Exec(db, "COMMIT");
  sqlite3_close(db);
  RunResult result;
  result.seconds = clock.Wall();
  result.processor = clock.Processor();
  result.rows = added;
  result.ok = ok && added == rows;
  if (!result.ok) std::snprintf(result.message, sizeof result.message, "sqlite: added %lld of %d rows", added, rows);
  return result;
}

RunResult QuerySqlite(int rows, const Query& q) {
  sqlite3* db = OpenSqlite(DataPath(Sqlite, rows), false);
  if (db == nullptr) return Fail("sqlite database not opened");
  RunResult result;
  const bench_support::Stopwatch clock;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, q.sqlite, -1, &st, nullptr) != SQLITE_OK) {
    std::snprintf(result.message, sizeof result.message, "sqlite: %s", sqlite3_errmsg(db));
    sqlite3_close(db);
    return result;
  }
  std::uint64_t sum = kFnvStart;
  long long seen = 0;
  const int columns = sqlite3_column_count(st);
  int step;
  while ((step = sqlite3_step(st)) == SQLITE_ROW) {
    std::uint64_t row = kFnvStart;
    const bool read = q.readRows < 0 || seen < q.readRows;
    for (int c = 0; read && c < columns; ++c) row = Fnv(row, SqliteValueHash(st, c));
    sum = Fold(sum, row, q.ordered);
    ++seen;
  }
  sqlite3_finalize(st);
  result.seconds = clock.Wall();
  result.processor = clock.Processor();
  result.rows = seen;
  result.checksum = sum;
  result.ok = step == SQLITE_DONE;
  if (!result.ok) std::snprintf(result.message, sizeof result.message, "sqlite: %s", sqlite3_errmsg(db));
  sqlite3_close(db);
  return result;
}

// ---- Running -----------------------------------------------------------------------

// One run in a forked child, so that its peak memory is its own.
RunResult RunInChild(Engine engine, int query, int rows) {
  return bench_support::RunInChild<RunResult>([&] {
    if (query == 0) return engine == Ours ? InsertOurs(rows) : InsertSqlite(rows);
    return engine == Ours ? QueryOurs(rows, kQueries[query]) : QuerySqlite(rows, kQueries[query]);
  });
}

// The bulk insert makes the data every query reads, so it always runs.
bool Chosen(const std::vector<int>& cases, const std::string& only, int query) {
  if (query == 0) return true;
  if (!cases.empty() && std::find(cases.begin(), cases.end(), query) == cases.end()) return false;
  return std::string(kQueries[query].name).find(only) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {100000, 1000000};
  int runs = 3;
  std::vector<int> cases;  // empty: every query
  std::string only;
  int cpu = -1;  // the processor the program starts on
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg.rfind("--cases=", 0) == 0 && bench_support::ParseCounts(arg.c_str() + 8, cases, 1, kQueryCount - 1)) continue;
    if (arg.rfind("--only=", 0) == 0) {
      only = arg.substr(7);
      continue;
    }
    if (arg.rfind("--rows=", 0) == 0 && bench_support::ParseCounts(arg.c_str() + 7, sizes, 100, 100000000)) continue;
    if (bench_support::ParseProcessor(arg, cpu)) continue;
    if (arg.rfind("--runs=", 0) == 0) {
      runs = std::atoi(arg.c_str() + 7);
      if (runs >= 1 && runs <= 99) continue;
    }
    std::fprintf(stderr,
                 "usage: %s [--rows=N,N,...] [--runs=R] [--cases=N,N,...] [--only=TEXT] [--cpu=N]\n"
                 "  rows: records of T, at least 100 each (default 100000,1000000)\n"
                 "  cases: the queries to run, 1-based in the table's order (default all)\n"
                 "  runs: runs of each case, the median is shown (default 3)\n"
                 "  only: the queries whose name holds TEXT (the bulk insert always runs: it makes the data)\n"
                 "  cpu: the processor every run is pinned to (default: the one the program starts on)\n"
                 "  exits with 1 when a result differs between the two sides or a case fails\n",
                 argv[0]);
    return 2;
  }
  const int pinned = bench_support::PinToProcessor(cpu);
  if (cpu >= 0 && pinned < 0) return 2;
  platform::ResetUiHooks();
  RegisterQueryEngine();
  Folder();  // named once here: the children must share the parent's folder

  // results[query][size][engine]
  std::vector<std::vector<std::array<CaseResult, 2>>> results(kQueryCount,
                                                              std::vector<std::array<CaseResult, 2>>(sizes.size()));
  std::vector<std::string> failures;
  // Every size's data is made first (the bulk insert's runs leave the files),
  // then each query's runs go through the sizes in turn: the load of the
  // moment falls on both sizes alike, which a growth compares.
  for (int q = 0; q < kQueryCount; ++q) {
    if (!Chosen(cases, only, q)) continue;
    std::vector<std::array<std::vector<double>, 2>> seconds(sizes.size()), processor(sizes.size());
    std::vector<bool> same(sizes.size(), true);
    for (int run = 0; run < runs; ++run) {
      for (size_t s = 0; s < sizes.size(); ++s) {
        std::array<RunResult, 2> r;
        const bool oursFirst = run % 2 == 0;
        for (Engine engine : oursFirst ? std::array<Engine, 2>{Ours, Sqlite} : std::array<Engine, 2>{Sqlite, Ours}) {
          r[engine] = RunInChild(engine, q, sizes[s]);
          CaseResult& c = results[q][s][engine];
          c.ok = run == 0 ? r[engine].ok != 0 : c.ok && r[engine].ok != 0;
          if (!r[engine].ok && c.message.empty()) c.message = r[engine].message;
          c.peakMb = std::max(c.peakMb, r[engine].peakMb);
          c.rows = r[engine].rows;
          seconds[s][engine].push_back(r[engine].seconds);
          processor[s][engine].push_back(r[engine].processor);
        }
        if (r[Ours].ok && r[Sqlite].ok && (r[Ours].rows != r[Sqlite].rows || r[Ours].checksum != r[Sqlite].checksum)) {
          if (same[s])
            failures.push_back(std::string("differs: ") + kQueries[q].name + ", " + std::to_string(sizes[s]) +
                               " rows: ours " + std::to_string(r[Ours].rows) + " rows, checksum " +
                               std::to_string(r[Ours].checksum) + "; SQLite " + std::to_string(r[Sqlite].rows) +
                               " rows, checksum " + std::to_string(r[Sqlite].checksum));
          same[s] = false;
        }
      }
    }
    for (size_t s = 0; s < sizes.size(); ++s) {
      for (Engine engine : {Ours, Sqlite}) {
        CaseResult& c = results[q][s][engine];
        if (!c.ok)
          failures.push_back(std::string("failed: ") + (engine == Ours ? "ours" : "SQLite") + ", " +
                             kQueries[q].name + ", " + std::to_string(sizes[s]) + " rows: " + c.message);
        c.differs = !same[s];
        c.ok = c.ok && same[s];
        c.seconds = Median(seconds[s][engine]);
        c.processor = Median(processor[s][engine]);
      }
    }
  }
  for (size_t s = 0; s < sizes.size(); ++s)
    for (Engine engine : {Ours, Sqlite}) std::filesystem::remove(DataPath(engine, sizes[s]));

  std::printf("The engine against SQLite %s (no indexes, one transaction, synchronous=OFF, journal_mode=OFF)\n",
              sqlite3_libversion());
  std::printf("%u threads, %s; data in %s; single-threaded; load average %s at the end\n",
              std::thread::hardware_concurrency(), bench_support::CpuName().c_str(), Folder().parent_path().c_str(),
              bench_support::LoadAverage().c_str());
  if (pinned >= 0)
    std::printf("every run on processor %d; each query's runs take the row counts in turn\n", pinned);
  else
    std::printf("runs not pinned to a processor; each query's runs take the row counts in turn\n");
  std::printf("processor: median user + system ms of %d runs, counted only where both results agree (else\n", runs);
  std::printf("\"differs\"); wall: median ms; ratio: ours / SQLite processor time; growth: processor time / that\n");
  std::printf("at the previous row count; peak: largest rise of the run's resident memory\n\n");
  const char* format = "%-30s %9s %9s %10s %10s %6s %10s %10s %7s %7s %8s %8s\n";
  std::printf(format, "query", "rows T", "rows out", "processor", "processor", "ratio", "wall", "wall", "growth",
              "growth", "peak MB", "peak MB");
  std::printf(format, "", "", "", "ours", "SQLite", "", "ours", "SQLite", "ours", "SQLite", "ours", "SQLite");
  for (int q = 0; q < kQueryCount; ++q) {
    if (!Chosen(cases, only, q)) continue;
    for (size_t s = 0; s < sizes.size(); ++s) {
      const CaseResult& ours = results[q][s][Ours];
      const CaseResult& theirs = results[q][s][Sqlite];
      const bool good = ours.ok && theirs.ok;
      const char* bad = ours.differs ? "differs" : "failed";
      std::string growthOurs = "-", growthTheirs = "-";
      if (s > 0 && good && results[q][s - 1][Ours].ok && results[q][s - 1][Sqlite].ok) {
        growthOurs = Fixed(ours.processor / results[q][s - 1][Ours].processor, 2);
        growthTheirs = Fixed(theirs.processor / results[q][s - 1][Sqlite].processor, 2);
      }
      std::printf(format, kQueries[q].name, std::to_string(sizes[s]).c_str(), std::to_string(theirs.rows).c_str(),
                  good ? Fixed(ours.processor * 1e3, 1).c_str() : bad,
                  good ? Fixed(theirs.processor * 1e3, 1).c_str() : bad,
                  bench_support::Ratio(ours.processor, theirs.processor, good).c_str(),
                  good ? Fixed(ours.seconds * 1e3, 1).c_str() : bad,
                  good ? Fixed(theirs.seconds * 1e3, 1).c_str() : bad, growthOurs.c_str(), growthTheirs.c_str(),
                  Fixed(ours.peakMb, 1).c_str(), Fixed(theirs.peakMb, 1).c_str());
    }
  }
  for (const std::string& f : failures) std::printf("%s\n", f.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
  return failures.empty() ? 0 : 1;
}
