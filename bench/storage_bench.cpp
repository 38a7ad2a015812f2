// The storage engine beside SQLite 3 on the same rows in one run: rows of
// (int32, double, 20-byte text, 200-byte text), at 100,000 and 1,000,000
// rows unless --rows names other counts.
//
// Cases (ours / SQLite):
//  - bulk append under one lock / one transaction;
//  - bulk append with the short texts in the shared-string tree / the same
//    transaction into a table with an index on the short text: SQLite keeps
//    no shared texts, and its index is the equivalent work of finding each
//    text's place in an ordered tree (the plain append without the index is
//    the first row's SQLite side): once with every short text distinct, once
//    with 100 categories that repeat;
//  - append with one lock section per record / autocommit;
//  - first walk after opening, reading every column: the database closed and
//    opened again / the connection closed and opened again;
//  - warm walk: the same walk once more without reopening;
//  - delete every 10th record: a cursor walk that deletes through
//    DeleteRecord, under one outer lock / one DELETE ... WHERE rowid = ?
//    per deleted row inside one transaction.
// SQLite runs with synchronous=OFF and journal_mode=OFF throughout.
//
// Every single run is a forked child, so each case's peak memory is its own:
// the peak is the child's VmHWM less its VmRSS when it started. Each run
// measures the child's processor time (user + system) beside the wall time
// of the same section; ratios and growth are judged on processor time,
// which a busy machine disturbs far less. The two sides run alternately,
// run by run, the one that goes first changing each run; a case runs at
// every row count before the next case begins. A case's times are
// the medians of its runs; its peak the largest of them. The walks' checksums
// must agree with SQLite's. The data lives on /dev/shm when that is
// writable, else in /tmp.
//
// A case whose median processor time passed 10 s at the previous row count
// is skipped at the next one (printed as "skipped" with the reason, never
// as a guessed time), so that a run ends in minutes. A run over 60 s is not
// repeated.

#include <sqlite3.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"
#include "platform/core/file.h"
#include "platform/core/ui_hooks.h"
#if VARNIO_BENCH_FORM_SAVE
#include "designer/designer_state.h"
#include "designer/form_store.h"
#include "platform/gui/controls.h"
#include "platform/gui/gui_app.h"
#include "platform/gui/test_harness.h"
#include "platform/gui/windows.h"
#endif

namespace {

constexpr double kSkipAfterSeconds = 10.0;    // at the previous row count
constexpr double kRepeatBelowSeconds = 60.0;  // a longer run is not repeated
constexpr int kDeleteEvery = 10;
constexpr std::u16string_view kColumns = u"I,5,D,8,S,10,L,10";

enum Engine { Ours = 0, Sqlite = 1 };

enum Operation {
  BulkAppend = 0,
  BulkAppendSharedTexts,
  BulkAppendSharedCategories,
  AppendLockPerRecord,
  FirstWalk,
  WarmWalk,
  DeleteEveryTenth,
  // On the machine's disk, both sides syncing as they must to keep every
  // reported section through a power cut.
  DiskAppendLockPerRecord,
  DiskBulkAppend,
  DiskFormSave,
  OperationCount,
};

bool OnDisk(Operation operation) { return operation >= DiskAppendLockPerRecord; }

struct OperationName {
  Operation operation;
  const char* name;
};

constexpr OperationName kOperations[] = {
    {BulkAppend, "bulk append, one lock"},
    {BulkAppendSharedTexts, "bulk append, shared, distinct"},
    {BulkAppendSharedCategories, "bulk append, shared, 100 kinds"},
    {AppendLockPerRecord, "append, one lock per record"},
    {FirstWalk, "first walk after opening"},
    {WarmWalk, "warm walk"},
    {DeleteEveryTenth, "delete every 10th record"},
    {DiskAppendLockPerRecord, "append, one lock per record"},
    {DiskBulkAppend, "bulk append, one lock"},
    {DiskFormSave, "form save"},
};

// What a child hands back through its pipe.
struct RunResult {
  double seconds = 0;    // wall time
  double processor = 0;  // user + system time of the same section
  double peakMb = 0;
  int ok = 0;
  long long checksum = 0;  // of a walk
  long long sections = 0;  // lock sections / transactions that changed the file
  long long syncs = 0;     // file and folder syncs of the timed work
  long long folderSyncs = 0;  // SQLite: of them, the folder syncs
  char message[120] = {};
};

struct CaseResult {
  bool ran = false;
  bool ok = false;
  bool skipped = false;
  double seconds = 0;    // medians
  double processor = 0;
  double peakMb = 0;
  int runs = 0;
  long long sections = 0;      // of one run
  double syncsPerSection = 0;  // medians
  double folderSyncsPerSection = 0;
  std::string message;   // why it failed or was skipped
};

RunResult Fail(const char* message) {
  RunResult r;
  std::snprintf(r.message, sizeof r.message, "%s", message);
  return r;
}

using bench_support::Stopwatch;

std::filesystem::path Folder() { return bench_support::BenchFolder("varnio-storage-bench"); }

std::filesystem::path SourcePath(Engine engine, int rows) {
  return Folder() / ((engine == Ours ? "source-" : "source-sqlite-") + std::to_string(rows) +
                     (engine == Ours ? ".dbs" : ".sqlite"));
}

std::filesystem::path WorkPath(Engine engine) { return Folder() / (engine == Ours ? "work.dbs" : "work.sqlite"); }

// The folder on the machine's disk below which the on-disk cases keep their
// files (--disk=PATH).
std::filesystem::path diskBase = "/var/tmp";

std::filesystem::path DiskFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path p = diskBase / ("varnio-storage-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

// A database of ours and the files it keeps beside it: a stale journal
// would be read as the new file's.
void RemoveOurs(const std::filesystem::path& path) {
  std::filesystem::path blobs = path;
  std::filesystem::remove(path);
  std::filesystem::remove(blobs.replace_extension(".dbd"));
  std::filesystem::remove(path.string() + "-journal");
}

std::filesystem::path DiskWorkPath(Engine engine) {
  return DiskFolder() / (engine == Ours ? "work.dbs" : "work.sqlite");
}

// ---- The rows ----------------------------------------------------------------

constexpr int kCategories = 100;

// Texts that differ from row to row, the digits first so that they are not
// in sorted order: 20 bytes and 200 bytes. With `categories` the short text
// is one of 100 that repeat.
void FillTexts(int i, std::string& shortText, std::string& longText, bool categories = false) {
  // Built in place: the rows' making is timed on both sides and should
  // cost little beside the work measured.
  char digits[24];
  const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(i) * 7919 % 1000003);
  shortText.clear();
  if (categories) {
    char kind[16];
    const int k = std::snprintf(kind, sizeof kind, "%d", static_cast<int>(static_cast<int64_t>(i) * 37 % kCategories));
    shortText.push_back('C');
    shortText.append(kind, static_cast<size_t>(k));
  } else {
    shortText.push_back('T');
    shortText.append(digits, static_cast<size_t>(n));
  }
  shortText.push_back('-');
  while (shortText.size() < 20) shortText.push_back(static_cast<char>('a' + shortText.size() % 26));
  longText.clear();
  longText.push_back('L');
  longText.append(digits, static_cast<size_t>(n));
  longText.push_back('-');
  while (longText.size() < 200) longText.push_back(static_cast<char>('a' + (longText.size() + i) % 26));
}

void AssignUtf16(std::u16string& to, const std::string& from) { to.assign(from.begin(), from.end()); }

// ---- Memory --------------------------------------------------------------------

// ---- Ours ------------------------------------------------------------------------

struct OurTable {
  std::unique_ptr<Database> db;
  Recordset* rs = nullptr;
};

void CloseOurs(OurTable& t) {
  if (t.rs) CloseRecordset(t.rs);
  t.rs = nullptr;
  if (t.db) CloseDatabase(std::move(t.db), 1);
}

OurTable CreateOurs(const std::filesystem::path& path, int8_t directTexts) {
  OurTable t;
  t.db = CreateDatabase(path.u16string(), 0, directTexts);
  if (!t.db) return t;
  if (CreateTable(*t.db, u"Bench", DefaultTableKind, u"", u"", OwnSourceKind, kColumns) != 0) return t;
  t.rs = OpenTableByName(*t.db, u"Bench", u"", 0, 0);
  return t;
}

OurTable OpenOurs(const std::filesystem::path& path) {
  OurTable t;
  t.db = OpenDatabase(path.u16string(), 0, 1);
  return t;
}

std::unique_ptr<FieldValueSet> NewValueSet() {
  auto set = std::make_unique<FieldValueSet>();
  set->count = 4;
  const FieldType types[] = {TypeInt32, TypeDouble, TypeText, TypeText};
  for (int c = 1; c <= 4; ++c) {
    set->values[c].type = types[c - 1];
    set->values[c].state = StatusPresent;
  }
  return set;
}

void FillValueSet(FieldValueSet& set, int i, std::string& shortText, std::string& longText, bool categories) {
  FillTexts(i, shortText, longText, categories);
  SetPayloadInt32(set.values[1], i);
  SetPayloadDouble(set.values[2], i * 0.5);
  AssignUtf16(set.texts[3], shortText);
  AssignUtf16(set.texts[4], longText);
}

// Appends `rows` records to a new database at `path`, which stays.
RunResult AppendOurs(const std::filesystem::path& path, int rows, int8_t directTexts, bool lockPerRecord,
                     bool categories = false) {
  RemoveOurs(path);
  OurTable t = CreateOurs(path, directTexts);
  if (t.rs == nullptr) return Fail("database not created");
  auto set = NewValueSet();
  std::string shortText, longText;
  int added = 0;
  const uint64_t syncsBefore = platform::CountedSyncs();
  const Stopwatch clock;
  if (lockPerRecord) {
    for (int i = 0; i < rows; ++i) {
      FillValueSet(*set, i, shortText, longText, categories);
      if (LockDatabase(*t.db) != 0) break;
      const int32_t cursor = InsertRecordValues(*t.rs, *set);
      UnlockDatabase(*t.db);
      if (cursor == 0) break;
      ++added;
    }
  } else if (LockDatabase(*t.db) == 0) {
    for (int i = 0; i < rows; ++i) {
      FillValueSet(*set, i, shortText, longText, categories);
      if (InsertRecordValues(*t.rs, *set) == 0) break;
      ++added;
    }
    UnlockDatabase(*t.db);
  }
  RunResult r;
  r.seconds = clock.Wall();
  r.processor = clock.Processor();
  r.syncs = static_cast<long long>(platform::CountedSyncs() - syncsBefore);
  r.sections = lockPerRecord ? added : 1;
  r.ok = added == rows && t.rs->recordCount == rows;
  if (!r.ok) std::snprintf(r.message, sizeof r.message, "added %d of %d records", added, rows);
  CloseOurs(t);
  return r;
}

// Reads every column of every record under one lock; the number of records.
int WalkOurs(Recordset& rs, int64_t& checksum) {
  if (LockDatabase(*rs.database) != 0) return -1;
  int seen = 0;
  for (int32_t c = MoveFirst(&rs); c != 0; c = MoveNext(rs)) {
    FieldValue i, d, s, l;
    GetFieldValue(rs, 1, i);
    GetFieldValue(rs, 2, d);
    checksum += static_cast<int64_t>(GetFieldValue(rs, 3, s).size());
    checksum += static_cast<int64_t>(GetFieldValue(rs, 4, l).size());
    checksum += PayloadInt32(i) + static_cast<int64_t>(PayloadDouble(d));
    ++seen;
  }
  UnlockDatabase(*rs.database);
  return seen;
}

RunResult WalkOursCase(int rows, bool warm) {
  OurTable t = OpenOurs(SourcePath(Ours, rows));
  if (!t.db) return Fail("database not opened");
  int64_t checksum = 0;
  Stopwatch clock;
  t.rs = OpenTableByName(*t.db, u"Bench", u"", 0, 0);
  if (t.rs == nullptr) return Fail("table not opened");
  int seen = WalkOurs(*t.rs, checksum);
  if (warm) {
    clock.Restart();
    seen = WalkOurs(*t.rs, checksum);
  }
  RunResult r;
  r.seconds = clock.Wall();
  r.processor = clock.Processor();
  r.checksum = checksum;
  r.ok = seen == rows && checksum != 0;
  if (!r.ok) std::snprintf(r.message, sizeof r.message, "walk saw %d of %d records", seen, rows);
  CloseOurs(t);
  return r;
}

RunResult DeleteOursCase(int rows) {
  const std::filesystem::path path = WorkPath(Ours);
  std::filesystem::copy_file(SourcePath(Ours, rows), path, std::filesystem::copy_options::overwrite_existing);
  OurTable t = OpenOurs(path);
  if (!t.db) return Fail("database not opened");
  t.rs = OpenTableByName(*t.db, u"Bench", u"", 0, 0);
  if (t.rs == nullptr) return Fail("table not opened");
  int deleted = 0;
  bool failed = false;
  const Stopwatch clock;
  if (LockDatabase(*t.db) == 0) {
    int position = 0;
    for (int32_t c = MoveFirst(t.rs); c != 0; c = MoveNext(*t.rs)) {
      if (++position % kDeleteEvery != 0) continue;
      ClearLastError(*t.db);
      if (DeleteRecord(*t.rs, 0) != 0 || t.db->lastError != 0) {
        failed = true;
        break;
      }
      ++deleted;
    }
    UnlockDatabase(*t.db);
  }
  RunResult r;
  r.seconds = clock.Wall();
  r.processor = clock.Processor();
  int64_t checksum = 0;
  const int left = WalkOurs(*t.rs, checksum);
  r.ok = !failed && deleted == rows / kDeleteEvery && left == rows - deleted;
  if (!r.ok) std::snprintf(r.message, sizeof r.message, "deleted %d, %d records left", deleted, left);
  CloseOurs(t);
  RemoveOurs(path);
  return r;
}

// ---- SQLite --------------------------------------------------------------------

// The default file layer with its syncs counted: every xSync, and the
// folder sync that the Unix layer makes inside the first xSync of a journal
// it has just created (so that the journal's name is on disk), which is how
// our side counts a folder sync of its own. Everything else is handed on.
struct CountingFile {
  sqlite3_file base;
  sqlite3_file* real;      // the default layer's file, right after this one
  bool folderSyncPending;  // a journal made by this open, not yet synced
};

struct SyncCounts {
  long long files = 0;    // xSync calls
  long long folders = 0;  // folder syncs made inside them
  long long Total() const { return files + folders; }
};

SyncCounts sqliteSyncs;
sqlite3_vfs* defaultVfs = nullptr;
sqlite3_io_methods countingMethods{};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f)->real; }

int CountingSync(sqlite3_file* f, int flags) {
  auto* file = reinterpret_cast<CountingFile*>(f);
  ++sqliteSyncs.files;
  if (file->folderSyncPending) {
    ++sqliteSyncs.folders;
    file->folderSyncPending = false;
  }
  return file->real->pMethods->xSync(file->real, flags);
}

int CountingClose(sqlite3_file* f) {
  sqlite3_file* real = Real(f);
  const int rc = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
  f->pMethods = nullptr;
  return rc;
}

void FillCountingMethods(const sqlite3_io_methods& m) {
  countingMethods = m;  // the version and any member not forwarded below
  countingMethods.xClose = CountingClose;
  countingMethods.xSync = CountingSync;
  countingMethods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    return Real(f)->pMethods->xRead(Real(f), b, n, o);
  };
  countingMethods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    return Real(f)->pMethods->xWrite(Real(f), b, n, o);
  };
  countingMethods.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
    return Real(f)->pMethods->xTruncate(Real(f), n);
  };
  countingMethods.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) {
    return Real(f)->pMethods->xFileSize(Real(f), n);
  };
  countingMethods.xLock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); };
  countingMethods.xUnlock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); };
  countingMethods.xCheckReservedLock = [](sqlite3_file* f, int* r) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), r);
  };
  countingMethods.xFileControl = [](sqlite3_file* f, int op, void* a) {
    return Real(f)->pMethods->xFileControl(Real(f), op, a);
  };
  countingMethods.xSectorSize = [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); };
  countingMethods.xDeviceCharacteristics = [](sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
  };
  if (m.iVersion >= 2) {
    countingMethods.xShmMap = [](sqlite3_file* f, int p, int s, int e, void volatile** a) {
      return Real(f)->pMethods->xShmMap(Real(f), p, s, e, a);
    };
    countingMethods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
      return Real(f)->pMethods->xShmLock(Real(f), o, n, fl);
    };
    countingMethods.xShmBarrier = [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); };
    countingMethods.xShmUnmap = [](sqlite3_file* f, int d) { return Real(f)->pMethods->xShmUnmap(Real(f), d); };
  }
  if (m.iVersion >= 3) {
    countingMethods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
      return Real(f)->pMethods->xFetch(Real(f), o, n, p);
    };
    countingMethods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
      return Real(f)->pMethods->xUnfetch(Real(f), o, p);
    };
  }
}

int CountingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  auto* file = reinterpret_cast<CountingFile*>(f);
  file->base.pMethods = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->folderSyncPending = false;
  const int rc = defaultVfs->xOpen(defaultVfs, name, file->real, flags, outFlags);
  if (file->real->pMethods == nullptr) return rc;
  if (countingMethods.xSync == nullptr) FillCountingMethods(*file->real->pMethods);
  file->folderSyncPending = (flags & SQLITE_OPEN_CREATE) != 0 &&
                            (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL)) != 0;
  file->base.pMethods = &countingMethods;
  return rc;
}

// "counting": registered once, not as the default.
const char* CountingVfs() {
  static sqlite3_vfs vfs = [] {
    defaultVfs = sqlite3_vfs_find(nullptr);
    sqlite3_vfs v = *defaultVfs;
    v.zName = "counting";
    v.szOsFile = static_cast<int>(sizeof(CountingFile)) + defaultVfs->szOsFile;
    v.pNext = nullptr;
    v.xOpen = CountingOpen;
    // The default layer's functions, each handed the default layer itself.
    v.xDelete = [](sqlite3_vfs*, const char* n, int d) { return defaultVfs->xDelete(defaultVfs, n, d); };
    v.xAccess = [](sqlite3_vfs*, const char* n, int fl, int* r) { return defaultVfs->xAccess(defaultVfs, n, fl, r); };
    v.xFullPathname = [](sqlite3_vfs*, const char* n, int size, char* out) {
      return defaultVfs->xFullPathname(defaultVfs, n, size, out);
    };
    return v;
  }();
  static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  return registered ? vfs.zName : nullptr;
}

// `durable`: on the disk, as SQLite is trusted with files: every commit
// synced, a rollback journal deleted at the end of each transaction, the
// syncs counted. Otherwise nothing synced and no journal.
sqlite3* OpenSqlite(const std::filesystem::path& path, bool durable = false) {
  sqlite3* db = nullptr;
  const char* vfs = durable ? CountingVfs() : nullptr;
  if ((durable && vfs == nullptr) ||
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_exec(db, durable ? "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE;"
                           : "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;",
               nullptr, nullptr, nullptr);
  return db;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

int64_t CountSqlite(sqlite3* db) {
  sqlite3_stmt* count = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM bench", -1, &count, nullptr) == SQLITE_OK &&
      sqlite3_step(count) == SQLITE_ROW)
    n = sqlite3_column_int64(count, 0);
  sqlite3_finalize(count);
  return n;
}

// `indexed`: the table has an index on the short text, the twin of the
// shared-string tree.
RunResult AppendSqlite(const std::filesystem::path& path, int rows, bool autocommit, bool categories = false,
                       bool indexed = false, bool durable = false) {
  std::filesystem::remove(path);
  sqlite3* db = OpenSqlite(path, durable);
  if (db == nullptr || !Exec(db, "CREATE TABLE bench (i INTEGER, d REAL, s TEXT, l TEXT)") ||
      (indexed && !Exec(db, "CREATE INDEX bench_s ON bench (s)"))) {
    sqlite3_close(db);
    return Fail("sqlite database not created");
  }
  std::string shortText, longText;
  int added = 0;
  const SyncCounts syncsBefore = sqliteSyncs;
  const Stopwatch clock;
  sqlite3_stmt* insert = nullptr;
  bool ok = (autocommit || Exec(db, "BEGIN")) &&
            sqlite3_prepare_v2(db, "INSERT INTO bench VALUES (?, ?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK;
  for (int i = 0; ok && i < rows; ++i) {
    FillTexts(i, shortText, longText, categories);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_double(insert, 2, i * 0.5);
    sqlite3_bind_text(insert, 3, shortText.data(), static_cast<int>(shortText.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, longText.data(), static_cast<int>(longText.size()), SQLITE_TRANSIENT);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
    if (ok) ++added;
  }
  sqlite3_finalize(insert);
  if (ok && !autocommit) ok = Exec(db, "COMMIT");
  RunResult r;
  r.seconds = clock.Wall();
  r.processor = clock.Processor();
  r.syncs = sqliteSyncs.Total() - syncsBefore.Total();
  r.folderSyncs = sqliteSyncs.folders - syncsBefore.folders;
  r.sections = autocommit ? added : 1;
  r.ok = ok && added == rows && CountSqlite(db) == rows;
  if (!r.ok) std::snprintf(r.message, sizeof r.message, "sqlite: added %d of %d rows", added, rows);
  sqlite3_close(db);
  return r;
}

// Reads every column of every row; texts as the engine hands them out, in
// UTF-16. The number of rows.
int WalkSqlite(sqlite3_stmt* select, int64_t& checksum) {
  int seen = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    checksum += sqlite3_column_int(select, 0) + static_cast<int64_t>(sqlite3_column_double(select, 1));
    if (sqlite3_column_text16(select, 2) != nullptr) checksum += sqlite3_column_bytes16(select, 2) / 2;
    if (sqlite3_column_text16(select, 3) != nullptr) checksum += sqlite3_column_bytes16(select, 3) / 2;
    ++seen;
  }
  sqlite3_reset(select);
  return seen;
}

RunResult WalkSqliteCase(int rows, bool warm) {
  sqlite3* db = OpenSqlite(SourcePath(Sqlite, rows));
  if (db == nullptr) return Fail("sqlite database not opened");
  int64_t checksum = 0;
  Stopwatch clock;
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT i, d, s, l FROM bench", -1, &select, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return Fail("sqlite select not prepared");
  }
  int seen = WalkSqlite(select, checksum);
  if (warm) {
    clock.Restart();
    seen = WalkSqlite(select, checksum);
  }
  RunResult r;
  r.seconds = clock.Wall();
  r.processor = clock.Processor();
  r.checksum = checksum;
  r.ok = seen == rows && checksum != 0;
  if (!r.ok) std::snprintf(r.message, sizeof r.message, "sqlite walk saw %d of %d rows", seen, rows);
  sqlite3_finalize(select);
  sqlite3_close(db);
  return r;
}

RunResult DeleteSqliteCase(int rows) {
  const std::filesystem::path path = WorkPath(Sqlite);
  std::filesystem::copy_file(SourcePath(Sqlite, rows), path, std::filesystem::copy_options::overwrite_existing);
  sqlite3* db = OpenSqlite(path);
  if (db == nullptr) return Fail("sqlite database not opened");
  int deleted = 0;
  const Stopwatch clock;
  sqlite3_stmt* remove = nullptr;
  bool ok = Exec(db, "BEGIN") &&
            sqlite3_prepare_v2(db, "DELETE FROM bench WHERE rowid = ?", -1, &remove, nullptr) == SQLITE_OK;
  for (int rowid = kDeleteEvery; ok && rowid <= rows; rowid += kDeleteEvery) {
    sqlite3_bind_int(remove, 1, rowid);
    ok = sqlite3_step(remove) == SQLITE_DONE && sqlite3_changes(db) == 1;
    sqlite3_reset(remove);
    if (ok) ++deleted;
  }
  sqlite3_finalize(remove);
  if (ok) ok = Exec(db, "COMMIT");
  RunResult r;
  r.seconds = clock.Wall();
  r.processor = clock.Processor();
  const int64_t left = CountSqlite(db);
  r.ok = ok && deleted == rows / kDeleteEvery && left == rows - deleted;
  if (!r.ok) std::snprintf(r.message, sizeof r.message, "sqlite: deleted %d, %lld rows left", deleted,
                           static_cast<long long>(left));
  sqlite3_close(db);
  std::filesystem::remove(path);
  return r;
}

// ---- The form save -------------------------------------------------------------

// A form of kFormElements fields and labels; each timed save changes one
// element's caption, as a person does between two saves, and the designer
// writes the form row and every element row back.
constexpr int kFormElements = 40;
constexpr std::u16string_view kFormName = u"Kunden";
constexpr std::u16string_view kFormAttributes = u"w|640|h|480|bg|$a0a0a0|caption|Kunden|edit|1|addnew|1";
constexpr std::u16string_view kFormDefaults = u"FONT|$0a$0000Arial";

// Element `e`'s type and properties after save number `save`.
int ElementType(int e) { return e % 2 == 0 ? 13 : 2; }
std::u16string ElementAttributes(int e, int save) {
  std::string text = "x|" + std::to_string(20 + (e % 2) * 140) + "|y|" + std::to_string(10 + (e / 2) * 24) +
                     "|w|130|h|22|name|Feld" + std::to_string(e) + "|caption|Bezeichnung " + std::to_string(e) +
                     (save >= 0 ? " (" + std::to_string(save) + ")" : std::string()) + "|font|Arial|size|10";
  return std::u16string(text.begin(), text.end());
}
int ChangedElement(int save) { return save % kFormElements; }

#if VARNIO_BENCH_FORM_SAVE
// The designer's save, its dialog answered by a script step: the times run
// from the answered dialog to SaveForm's return, so that they hold the save's
// lock section with its reads, writes and syncs, as SQLite's side holds its
// transaction. The toolkit's work on the click (the pressed button and the
// field that loses the focus redrawn, the window closed) has no counterpart
// there and stays outside.
struct SaveClock {
  std::chrono::steady_clock::time_point wall;
  double processor = 0;
};

void ScriptSave(std::u16string_view title, std::u16string name, SaveClock* clock) {
  namespace h = platform::harness;
  h::AddScriptStep([title, name, clock] {
    const std::int32_t dialog = h::FindWindowByTitle(title);
    const std::int32_t nameLabel = dialog != 0 ? h::FindControlByText(dialog, h::ControlType::Label, u"Name") : 0;
    const std::int32_t save = dialog != 0 ? h::FindControlByText(dialog, h::ControlType::Button, u"Speichern") : 0;
    if (nameLabel == 0 || save == 0) {
      std::fprintf(stderr, "form save: no save dialog\n");
      _exit(3);
    }
    if (!name.empty()) platform::SetControlText(nameLabel + 1, name);  // the name field follows its label
    h::InjectClick(save, 5, 5);
    if (clock != nullptr) {
      clock->wall = std::chrono::steady_clock::now();
      clock->processor = bench_support::ProcessorSeconds();
    }
  });
}

RunResult FormSaveOurs(const std::filesystem::path& path, int saves) {
  // The windows are never shown: the bench runs where no one looks.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!platform::InitGui()) return Fail("no windowing layer");
  platform::harness::HarnessOptions options;
  options.timeLimitMs = 24 * 3600 * 1000;  // only a hang guard
  options.onFailure = [](const std::string& m) {
    std::fprintf(stderr, "form save: %s\n", m.c_str());
    _exit(3);
  };
  platform::harness::StartHarness(std::move(options));
  RemoveOurs(path);
  std::unique_ptr<Database> db = CreateDatabase(path.u16string(), 0, 0);
  if (!db) return Fail("database not created");
  CreateFormTables(db.get());
  DesignerState state;
  state.database = db.get();
  state.formWindow = platform::OpenWindow(platform::AnyId, 0, 0, 800, 600, u"FORM", platform::WindowCloseBox);
  state.formAttributes = std::u16string(kFormAttributes);
  state.defaults = std::u16string(kFormDefaults);
  for (int e = 0; e < kFormElements; ++e) {
    FormElement element;
    element.typeId = ElementType(e);
    element.attributes = ElementAttributes(e, -1);
    state.elements.push_back(std::move(element));
  }
  ScriptSave(u"Neu Speichern", std::u16string(kFormName), nullptr);
  SaveForm(state);
  RunResult r;
  int saved = 0;
  const uint64_t syncsBefore = platform::CountedSyncs();
  for (int save = 0; save < saves; ++save) {
    const int e = ChangedElement(save);
    state.elements[static_cast<size_t>(e)].attributes = ElementAttributes(e, save);
    SaveClock clock;
    ScriptSave(u"Speichern als", {}, &clock);
    if (SaveForm(state) != 1 || state.loadedForm.id == 0 || state.loadedForm.elements.size() != kFormElements ||
        state.loadedForm.elements[static_cast<size_t>(e)].second != state.elements[static_cast<size_t>(e)].attributes)
      break;
    r.seconds += bench_support::Since(clock.wall);
    r.processor += bench_support::ProcessorSeconds() - clock.processor;
    ++saved;
  }
  r.syncs = static_cast<long long>(platform::CountedSyncs() - syncsBefore);
  r.sections = saved;
  r.ok = saved == saves;
  if (!r.ok) std::snprintf(r.message, sizeof r.message, "saved %d of %d times", saved, saves);
  platform::harness::StopHarness();
  CloseDatabase(std::move(db), 1);
  return r;
}
#else
RunResult FormSaveOurs(const std::filesystem::path&, int) {
  return Fail("built without the designer (VARNIO_GUI off)");
}
#endif

// The same form in SQLite: a form row and its element rows, the save one
// transaction that checks the stored version, writes the form row and every
// element row in place and reads the version back, as the designer does.
RunResult FormSaveSqlite(const std::filesystem::path& path, int saves) {
  std::filesystem::remove(path);
  sqlite3* db = OpenSqlite(path, true);
  auto text16 = [](sqlite3_stmt* st, int column, const std::u16string& text) {
    sqlite3_bind_text16(st, column, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
  };
  if (db == nullptr ||
      !Exec(db,
            "CREATE TABLE sysforms (id INTEGER PRIMARY KEY, typ INTEGER, name TEXT, attributes TEXT, "
            "created REAL, modified REAL, comment TEXT);"
            "CREATE TABLE sysformelements (formid INTEGER, typ INTEGER, attributes TEXT, blob BLOB);"
            "CREATE TABLE sysmacroelements (belong INTEGER, subname TEXT, condition TEXT, command INTEGER, "
            "arg1 TEXT, arg2 TEXT, arg3 TEXT, comment TEXT);")) {
    sqlite3_close(db);
    return Fail("sqlite form tables not created");
  }
  std::vector<sqlite3_int64> elementRows;
  sqlite3_int64 formId = 0;
  {
    sqlite3_stmt* form = nullptr;
    sqlite3_stmt* element = nullptr;
    bool ok = Exec(db, "BEGIN") &&
              sqlite3_prepare_v2(db, "INSERT INTO sysforms (typ, name, attributes, created, modified, comment) "
                                 "VALUES (0, ?, ?, julianday('now'), julianday('now'), '')", -1, &form, nullptr) ==
                  SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO sysformelements VALUES (?, ?, ?, NULL)", -1, &element, nullptr) ==
                  SQLITE_OK;
    if (ok) {
      text16(form, 1, std::u16string(kFormName));
      text16(form, 2, std::u16string(kFormAttributes));
      ok = sqlite3_step(form) == SQLITE_DONE;
      formId = sqlite3_last_insert_rowid(db);
    }
    for (int e = 0; ok && e < kFormElements; ++e) {
      sqlite3_bind_int64(element, 1, formId);
      sqlite3_bind_int(element, 2, ElementType(e));
      text16(element, 3, ElementAttributes(e, -1));
      ok = sqlite3_step(element) == SQLITE_DONE;
      sqlite3_reset(element);
      elementRows.push_back(sqlite3_last_insert_rowid(db));
    }
    sqlite3_finalize(form);
    sqlite3_finalize(element);
    if (!ok || !Exec(db, "COMMIT")) {
      sqlite3_close(db);
      return Fail("sqlite form not stored");
    }
  }
  const char* statements[] = {
      "SELECT id FROM sysforms WHERE typ = 0 AND name = ? COLLATE NOCASE",
      "SELECT name, modified, attributes, comment FROM sysforms WHERE id = ?",
      "SELECT typ, attributes FROM sysformelements WHERE formid = ? ORDER BY rowid",
      "UPDATE sysforms SET comment = '', attributes = ?, name = ?, modified = julianday('now') WHERE id = ?",
      "UPDATE sysformelements SET formid = ?, attributes = ?, typ = ?, blob = NULL WHERE rowid = ?",
  };
  std::array<sqlite3_stmt*, 5> st{};
  bool ok = true;
  for (size_t i = 0; i < st.size() && ok; ++i)
    ok = sqlite3_prepare_v2(db, statements[i], -1, &st[i], nullptr) == SQLITE_OK;
  auto readVersion = [&](std::vector<std::u16string>& attributes) {
    attributes.clear();
    sqlite3_bind_int64(st[1], 1, formId);
    bool found = sqlite3_step(st[1]) == SQLITE_ROW;
    sqlite3_reset(st[1]);
    sqlite3_bind_int64(st[2], 1, formId);
    while (found && sqlite3_step(st[2]) == SQLITE_ROW) {
      const auto* t = static_cast<const char16_t*>(sqlite3_column_text16(st[2], 1));
      attributes.emplace_back(t != nullptr ? t : u"");
    }
    sqlite3_reset(st[2]);
    return found;
  };
  std::vector<std::u16string> attributes(kFormElements);
  for (int e = 0; e < kFormElements; ++e) attributes[static_cast<size_t>(e)] = ElementAttributes(e, -1);
  std::vector<std::u16string> stored;
  RunResult r;
  int saved = 0;
  const SyncCounts syncsBefore = sqliteSyncs;
  const Stopwatch clock;
  for (int save = 0; ok && save < saves; ++save) {
    const int e = ChangedElement(save);
    attributes[static_cast<size_t>(e)] = ElementAttributes(e, save);
    ok = Exec(db, "BEGIN IMMEDIATE");
    text16(st[0], 1, std::u16string(kFormName));
    ok = ok && sqlite3_step(st[0]) == SQLITE_ROW && sqlite3_column_int64(st[0], 0) == formId;
    sqlite3_reset(st[0]);
    ok = ok && readVersion(stored) && stored.size() == kFormElements;
    text16(st[3], 1, std::u16string(kFormAttributes));
    text16(st[3], 2, std::u16string(kFormName));
    sqlite3_bind_int64(st[3], 3, formId);
    ok = ok && sqlite3_step(st[3]) == SQLITE_DONE;
    sqlite3_reset(st[3]);
    for (int k = 0; ok && k < kFormElements; ++k) {
      sqlite3_bind_int64(st[4], 1, formId);
      text16(st[4], 2, attributes[static_cast<size_t>(k)]);
      sqlite3_bind_int(st[4], 3, ElementType(k));
      sqlite3_bind_int64(st[4], 4, elementRows[static_cast<size_t>(k)]);
      ok = sqlite3_step(st[4]) == SQLITE_DONE && sqlite3_changes(db) == 1;
      sqlite3_reset(st[4]);
    }
    ok = ok && readVersion(stored) && stored == attributes && Exec(db, "COMMIT");
    if (ok) ++saved;
  }
  r.seconds = clock.Wall();
  r.processor = clock.Processor();
  r.syncs = sqliteSyncs.Total() - syncsBefore.Total();
  r.folderSyncs = sqliteSyncs.folders - syncsBefore.folders;
  r.sections = saved;
  r.ok = saved == saves;
  if (!r.ok) std::snprintf(r.message, sizeof r.message, "sqlite: saved %d of %d times", saved, saves);
  for (sqlite3_stmt* s : st) sqlite3_finalize(s);
  sqlite3_close(db);
  return r;
}

// ---- Runs ------------------------------------------------------------------------

RunResult RunCase(Engine engine, Operation operation, int rows, const std::filesystem::path& appendPath) {
  switch (operation) {
    case BulkAppend:
      return engine == Ours ? AppendOurs(appendPath, rows, -1, false) : AppendSqlite(appendPath, rows, false);
    case BulkAppendSharedTexts:
      return engine == Ours ? AppendOurs(appendPath, rows, 0, false)
                            : AppendSqlite(appendPath, rows, false, false, true);
    case BulkAppendSharedCategories:
      return engine == Ours ? AppendOurs(appendPath, rows, 0, false, true)
                            : AppendSqlite(appendPath, rows, false, true, true);
    case AppendLockPerRecord:
      return engine == Ours ? AppendOurs(appendPath, rows, -1, true) : AppendSqlite(appendPath, rows, true);
    case FirstWalk:
      return engine == Ours ? WalkOursCase(rows, false) : WalkSqliteCase(rows, false);
    case WarmWalk:
      return engine == Ours ? WalkOursCase(rows, true) : WalkSqliteCase(rows, true);
    case DeleteEveryTenth:
      return engine == Ours ? DeleteOursCase(rows) : DeleteSqliteCase(rows);
    case DiskAppendLockPerRecord:
      return engine == Ours ? AppendOurs(appendPath, rows, -1, true)
                            : AppendSqlite(appendPath, rows, true, false, false, true);
    case DiskBulkAppend:
      return engine == Ours ? AppendOurs(appendPath, rows, -1, false)
                            : AppendSqlite(appendPath, rows, false, false, false, true);
    case DiskFormSave:
      return engine == Ours ? FormSaveOurs(appendPath, rows) : FormSaveSqlite(appendPath, rows);
    case OperationCount:
      break;
  }
  return Fail("no such case");
}

bool IsAppend(Operation operation) {
  return operation == BulkAppend || operation == BulkAppendSharedTexts || operation == BulkAppendSharedCategories ||
         operation == AppendLockPerRecord || OnDisk(operation);
}

// One run of one side in a forked child, so that its peak memory is its own.
RunResult RunOnce(Engine engine, Operation operation, int rows, int run) {
  // The first run of the plain bulk append leaves the file that the walks
  // and the delete start from.
  const bool append = IsAppend(operation);
  const std::filesystem::path work = OnDisk(operation) ? DiskWorkPath(engine) : WorkPath(engine);
  const std::filesystem::path appendPath = operation == BulkAppend && run == 0 ? SourcePath(engine, rows) : work;
  const RunResult r = bench_support::RunInChild<RunResult>(
      [&] { return RunCase(engine, operation, rows, append ? appendPath : work); });
  if (append && appendPath == work) {
    if (engine == Ours) {
      RemoveOurs(work);
    } else {
      std::filesystem::remove(work);
    }
  }
  std::fprintf(stderr, "  %-6s %-32s %8d%s  run %d: %10.1f ms processor %10.1f ms wall", engine == Ours ? "ours" : "sqlite",
               kOperations[operation].name, rows, operation == DiskFormSave ? " saves" : " rows ", run + 1,
               r.processor * 1e3, r.seconds * 1e3);
  if (OnDisk(operation) && r.sections > 0)
    std::fprintf(stderr, "  %.2f syncs per section", static_cast<double>(r.syncs) / static_cast<double>(r.sections));
  std::fprintf(stderr, "  load %s  %s\n", bench_support::LoadAverage().c_str(), r.ok ? "" : r.message);
  return r;
}

// Both sides of one case, alternately run by run. `previous`: the same case
// at the previous row count, or nullptr.
std::array<CaseResult, 2> Measure(Operation operation, int rows, int runs,
                                  const std::array<CaseResult, 2>* previous, int previousRows) {
  std::array<CaseResult, 2> c;
  std::array<std::vector<double>, 2> wall, processor, syncs, folderSyncs;
  std::array<bool, 2> active = {true, true};
  for (Engine engine : {Ours, Sqlite}) {
    const CaseResult* before = previous != nullptr ? &(*previous)[engine] : nullptr;
    if (before != nullptr && (before->skipped || (before->ok && before->processor > kSkipAfterSeconds))) {
      c[engine].skipped = true;
      c[engine].message = before->skipped ? "skipped at the previous count"
                                          : "took " + bench_support::Fixed(before->processor, 1) + " s at " +
                                                std::to_string(previousRows) + " rows";
      active[engine] = false;
    }
  }
  const bool walk = operation == FirstWalk || operation == WarmWalk;
  for (int run = 0; run < runs && (active[Ours] || active[Sqlite]); ++run) {
    std::array<RunResult, 2> r;
    const std::array<Engine, 2> order = run % 2 == 0 ? std::array<Engine, 2>{Ours, Sqlite}
                                                     : std::array<Engine, 2>{Sqlite, Ours};
    for (Engine engine : order) {
      if (!active[engine]) continue;
      c[engine].ran = true;
      r[engine] = RunOnce(engine, operation, rows, run);
      if (!r[engine].ok) {
        c[engine].message = r[engine].message;
        active[engine] = false;
        continue;
      }
      wall[engine].push_back(r[engine].seconds);
      processor[engine].push_back(r[engine].processor);
      const double sections = static_cast<double>(std::max<long long>(1, r[engine].sections));
      syncs[engine].push_back(static_cast<double>(r[engine].syncs) / sections);
      folderSyncs[engine].push_back(static_cast<double>(r[engine].folderSyncs) / sections);
      c[engine].sections = r[engine].sections;
      c[engine].peakMb = std::max(c[engine].peakMb, r[engine].peakMb);
      if (r[engine].seconds > kRepeatBelowSeconds) active[engine] = false;
    }
    if (walk && r[Ours].ok && r[Sqlite].ok && r[Ours].checksum != r[Sqlite].checksum) {
      const std::string why = "checksum " + std::to_string(r[Ours].checksum) + " against SQLite's " +
                              std::to_string(r[Sqlite].checksum);
      for (Engine engine : {Ours, Sqlite}) {
        c[engine].message = why;
        processor[engine].clear();
        active[engine] = false;
      }
    }
  }
  for (Engine engine : {Ours, Sqlite}) {
    if (c[engine].skipped || processor[engine].empty() || (c[engine].ran && !c[engine].message.empty())) continue;
    c[engine].ok = true;
    c[engine].runs = static_cast<int>(processor[engine].size());
    c[engine].seconds = bench_support::Median(wall[engine]);
    c[engine].processor = bench_support::Median(processor[engine]);
    c[engine].syncsPerSection = bench_support::Median(syncs[engine]);
    c[engine].folderSyncsPerSection = bench_support::Median(folderSyncs[engine]);
  }
  return c;
}

// ---- Output ----------------------------------------------------------------------

std::string Milliseconds(const CaseResult& c, double seconds) {
  if (c.skipped) return "skipped";
  if (!c.ok) return "failed";
  return bench_support::Fixed(seconds * 1e3, 1) + (c.runs < 3 ? "*" : "");
}

std::string Megabytes(const CaseResult& c) { return c.ok ? bench_support::Fixed(c.peakMb, 1) : "-"; }

// The cases named by their row numbers in the table (1 = the plain bulk
// append). The walks and the delete read the file the plain bulk append
// leaves, so choosing one of them chooses that too.
bool ParseCases(const char* list, std::array<bool, OperationCount>& chosen) {
  chosen.fill(false);
  std::string text(list);
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    char* end = nullptr;
    const long n = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || n < 1 || n > OperationCount) return false;
    chosen[static_cast<size_t>(n - 1)] = true;
    start = comma + 1;
  }
  if (chosen[FirstWalk] || chosen[WarmWalk] || chosen[DeleteEveryTenth]) chosen[BulkAppend] = true;
  return true;
}

// The file system's kind of the folder, for the head of the on-disk table:
// a folder in memory would not time the disk.
std::string FileSystemKind(const std::filesystem::path& folder) {
  struct statfs info{};
  if (statfs(folder.c_str(), &info) != 0) return "unknown file system";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL: return "ext4";
    case 0x58465342UL: return "xfs";
    case 0x9123683EUL: return "btrfs";
    case 0x01021994UL: return "tmpfs: in memory, not the disk";
    default: return "file system 0x" + [&] {
      char hex[24];
      std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(info.f_type));
      return std::string(hex);
    }();
  }
}

std::string PerSection(const CaseResult& c, double value) { return c.ok ? bench_support::Fixed(value, 2) : "-"; }

template <typename Counts>
void PrintDiskTable(const std::vector<std::vector<std::array<CaseResult, 2>>>& results, const Counts& counts,
                    const std::array<bool, OperationCount>& chosen, int runs, int pinned, const std::string& loadBefore,
                    const std::string& loadAfter) {
  std::printf("On disk: ours against SQLite %s (synchronous=FULL, journal_mode=DELETE)\n", sqlite3_libversion());
  std::printf("rows as above; the form save: a form of %d elements, one changed before each save; %s\n", kFormElements,
              bench_support::CpuName().c_str());
  std::printf("data in %s (%s)\n", DiskFolder().parent_path().c_str(), FileSystemKind(DiskFolder()).c_str());
  std::printf("load average (1, 5, 15 min): %s at the start, %s at the end\n", loadBefore.c_str(), loadAfter.c_str());
  if (pinned >= 0) {
    std::printf("every run on processor %d\n", pinned);
  } else {
    std::printf("runs not pinned to a processor\n");
  }
  std::printf("wall: median ms of %d runs (* fewer: a run took over %.0f s); ratio: ours / SQLite wall time;\n", runs,
              kRepeatBelowSeconds);
  std::printf("processor: median user + system ms; sections: lock sections / transactions of one run;\n");
  std::printf("syncs: file and folder syncs per section (SQLite: its layer's xSync calls, and the folder\n");
  std::printf("syncs it makes inside the first sync of a journal it has just made, shown apart too)\n\n");
  const char* format = "%-28s %8s %9s %10s %10s %6s %10s %10s %8s %8s %8s\n";
  std::printf(format, "operation", "rows", "sections", "wall", "wall", "ratio", "processor", "processor", "syncs",
              "syncs", "folder");
  std::printf(format, "", "", "", "ours", "SQLite", "", "ours", "SQLite", "ours", "SQLite", "SQLite");
  for (const OperationName& op : kOperations) {
    if (!OnDisk(op.operation) || !chosen[op.operation]) continue;
    const auto& sizes = counts(op.operation);
    for (size_t s = 0; s < sizes.size(); ++s) {
      const CaseResult& ours = results[op.operation][s][Ours];
      const CaseResult& theirs = results[op.operation][s][Sqlite];
      const long long sections = ours.ok ? ours.sections : theirs.sections;
      std::printf(format, op.name, op.operation == DiskFormSave ? "-" : std::to_string(sizes[s]).c_str(),
                  std::to_string(sections).c_str(), Milliseconds(ours, ours.seconds).c_str(),
                  Milliseconds(theirs, theirs.seconds).c_str(),
                  bench_support::Ratio(ours.seconds, theirs.seconds, ours.ok && theirs.ok).c_str(),
                  Milliseconds(ours, ours.processor).c_str(), Milliseconds(theirs, theirs.processor).c_str(),
                  PerSection(ours, ours.syncsPerSection).c_str(), PerSection(theirs, theirs.syncsPerSection).c_str(),
                  PerSection(theirs, theirs.folderSyncsPerSection).c_str());
    }
  }
  for (const OperationName& op : kOperations) {
    if (!OnDisk(op.operation) || !chosen[op.operation]) continue;
    const auto& sizes = counts(op.operation);
    for (size_t s = 0; s < sizes.size(); ++s) {
      for (Engine engine : {Ours, Sqlite}) {
        const CaseResult& c = results[op.operation][s][engine];
        if (c.ran && !c.ok)
          std::printf("failed: %s, %s on disk, %d: %s\n", engine == Ours ? "ours" : "SQLite", op.name, sizes[s],
                      c.message.c_str());
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {100000, 1000000};
  std::vector<int> diskSizes = {10000, 100000};
  std::vector<int> saves = {100};
  int runs = 3;
  int cpu = -1;  // the processor the program starts on
  std::array<bool, OperationCount> chosen;
  chosen.fill(true);
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg.rfind("--rows=", 0) == 0 && bench_support::ParseCounts(arg.c_str() + 7, sizes, kDeleteEvery, 50000000)) continue;
    if (arg.rfind("--runs=", 0) == 0) {
      runs = std::atoi(arg.c_str() + 7);
      if (runs >= 1 && runs <= 99) continue;
    }
    if (arg.rfind("--cases=", 0) == 0 && ParseCases(arg.c_str() + 8, chosen)) continue;
    if (bench_support::ParseProcessor(arg, cpu)) continue;
    if (arg.rfind("--disk-rows=", 0) == 0 && bench_support::ParseCounts(arg.c_str() + 12, diskSizes, 1, 50000000))
      continue;
    if (arg.rfind("--saves=", 0) == 0 && bench_support::ParseCounts(arg.c_str() + 8, saves, 1, 1000000) &&
        saves.size() == 1)
      continue;
    if (arg.rfind("--disk=", 0) == 0 && arg.size() > 7) {
      diskBase = arg.substr(7);
      continue;
    }
    std::fprintf(stderr,
                 "usage: %s [--rows=N,N,...] [--runs=R] [--cases=N,N,...] [--cpu=N]\n"
                 "          [--disk=PATH] [--disk-rows=N,N,...] [--saves=N]\n"
                 "  rows: record counts, at least %d each (default 100000,1000000)\n"
                 "  runs: runs of each case, the median is shown (default 3)\n"
                 "  cases: the rows of the tables to run, 1 to %d (default all; the walks and\n"
                 "         the delete also run the plain bulk append, which makes their file;\n"
                 "         %d to %d are the on-disk cases)\n"
                 "  cpu: the processor every run is pinned to (default: the one the program starts on)\n"
                 "  disk: the folder on the machine's disk for the on-disk cases (default /var/tmp)\n"
                 "  disk-rows: record counts of the on-disk appends (default 10000,100000)\n"
                 "  saves: form saves of one on-disk run (default 100)\n",
                 argv[0], kDeleteEvery, static_cast<int>(OperationCount), DiskAppendLockPerRecord + 1,
                 static_cast<int>(OperationCount));
    return 2;
  }
  // One processor for every run: this machine's processors differ in speed by
  // up to half for long stretches, which a ratio or a growth would show.
  const int pinned = bench_support::PinToProcessor(cpu);
  if (cpu >= 0 && pinned < 0) return 2;
  platform::ResetUiHooks();

  const std::string loadBefore = bench_support::LoadAverage();
  // results[operation][size][engine]
  std::vector<std::vector<std::array<CaseResult, 2>>> results(
      OperationCount, std::vector<std::array<CaseResult, 2>>(sizes.size()));
  std::vector<std::array<double, 2>> fileMb(sizes.size(), {-1.0, -1.0});  // the plain append's files
  // A case runs at every row count before the next case begins: a growth
  // then compares runs made minutes apart at most, not a whole row count's
  // cases apart, over which this machine's speed drifts. The files the
  // plain append leaves stay until every case has run.
  bool inMemory = false;
  for (const OperationName& op : kOperations) {
    if (!chosen[op.operation] || OnDisk(op.operation)) continue;
    inMemory = true;
    for (size_t s = 0; s < sizes.size(); ++s) {
      const std::array<CaseResult, 2>* previous = s > 0 ? &results[op.operation][s - 1] : nullptr;
      results[op.operation][s] = Measure(op.operation, sizes[s], runs, previous, s > 0 ? sizes[s - 1] : 0);
    }
  }
  const std::string loadAfterMemory = bench_support::LoadAverage();
  // The on-disk cases, each at its own counts, none skipped.
  auto diskCounts = [&](Operation operation) { return operation == DiskFormSave ? saves : diskSizes; };
  std::vector<std::vector<std::array<CaseResult, 2>>> diskResults(OperationCount);
  bool onDisk = false;
  for (const OperationName& op : kOperations) {
    if (!chosen[op.operation] || !OnDisk(op.operation)) continue;
    onDisk = true;
    for (int count : diskCounts(op.operation))
      diskResults[op.operation].push_back(Measure(op.operation, count, runs, nullptr, 0));
  }
  const std::string loadAfterDisk = bench_support::LoadAverage();
  for (size_t s = 0; s < sizes.size(); ++s) {
    for (Engine engine : {Ours, Sqlite}) {
      std::error_code missing;
      const auto bytes = std::filesystem::file_size(SourcePath(engine, sizes[s]), missing);
      fileMb[s][engine] = missing ? -1.0 : static_cast<double>(bytes) / (1024.0 * 1024.0);
      std::filesystem::remove(SourcePath(engine, sizes[s]));
    }
  }

  if (inMemory) {
  std::printf("Storage: ours against SQLite %s (synchronous=OFF, journal_mode=OFF)\n", sqlite3_libversion());
  std::printf("rows of (int32, double, 20-byte text, 200-byte text); %s; data in %s\n", bench_support::CpuName().c_str(),
              Folder().parent_path().c_str());
  std::printf("load average (1, 5, 15 min): %s at the start, %s at the end\n", loadBefore.c_str(),
              loadAfterMemory.c_str());
  if (pinned >= 0) {
    std::printf("every run on processor %d\n", pinned);
  } else {
    std::printf("runs not pinned to a processor\n");
  }
  std::printf("processor: median user + system ms of %d runs (* fewer: a run took over %.0f s); wall: median ms;\n",
              runs, kRepeatBelowSeconds);
  std::printf("ratio: ours / SQLite processor time; growth: processor time / that at the previous row count;\n");
  std::printf("the shared rows' SQLite side has an index on the short text (the plain append is the first row's);\n");
  std::printf("peak: largest rise of the run's resident memory; the plain append's files:");
  for (size_t s = 0; s < sizes.size(); ++s) {
    if (fileMb[s][Ours] >= 0)
      std::printf(" %d rows ours %.1f MB, SQLite %.1f MB;", sizes[s], fileMb[s][Ours], fileMb[s][Sqlite]);
  }
  std::printf("\n\n");
  const char* format = "%-31s %9s %10s %10s %6s %10s %10s %7s %7s %8s %8s\n";
  std::printf(format, "operation", "rows", "processor", "processor", "ratio", "wall", "wall", "growth", "growth",
              "peak MB", "peak MB");
  std::printf(format, "", "", "ours", "SQLite", "", "ours", "SQLite", "ours", "SQLite", "ours", "SQLite");
  for (const OperationName& op : kOperations) {
    if (!chosen[op.operation] || OnDisk(op.operation)) continue;
    for (size_t s = 0; s < sizes.size(); ++s) {
      const CaseResult& ours = results[op.operation][s][Ours];
      const CaseResult& theirs = results[op.operation][s][Sqlite];
      std::string growthOurs = "-", growthTheirs = "-";
      if (s > 0) {
        const auto& before = results[op.operation][s - 1];
        growthOurs = bench_support::Ratio(ours.processor, before[Ours].processor, ours.ok && before[Ours].ok);
        growthTheirs =
            bench_support::Ratio(theirs.processor, before[Sqlite].processor, theirs.ok && before[Sqlite].ok);
      }
      std::printf(format, op.name, std::to_string(sizes[s]).c_str(), Milliseconds(ours, ours.processor).c_str(),
                  Milliseconds(theirs, theirs.processor).c_str(),
                  bench_support::Ratio(ours.processor, theirs.processor, ours.ok && theirs.ok).c_str(),
                  Milliseconds(ours, ours.seconds).c_str(), Milliseconds(theirs, theirs.seconds).c_str(),
                  growthOurs.c_str(), growthTheirs.c_str(), Megabytes(ours).c_str(), Megabytes(theirs).c_str());
    }
  }
  for (const OperationName& op : kOperations) {
    if (OnDisk(op.operation)) continue;
    for (size_t s = 0; s < sizes.size(); ++s) {
      for (Engine engine : {Ours, Sqlite}) {
        const CaseResult& c = results[op.operation][s][engine];
        if (c.skipped || (c.ran && !c.ok))
          std::printf("%s: %s, %s, %d rows: %s\n", c.skipped ? "skipped" : "failed", engine == Ours ? "ours" : "SQLite",
                      op.name, sizes[s], c.message.c_str());
      }
    }
  }
  }
  if (onDisk) {
    if (inMemory) std::printf("\n");
    PrintDiskTable(diskResults, diskCounts, chosen, runs, pinned, inMemory ? loadAfterMemory : loadBefore,
                   loadAfterDisk);
  }
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
  if (onDisk) std::filesystem::remove_all(DiskFolder(), ignored);
  return 0;
}
