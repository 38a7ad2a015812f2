// Sixteen processes on one database file for a minute: walks without the
// lock and under it, appends, deletes and updates of two columns. Every walk
// counts the rows it met torn (values of two versions or of another row),
// without their keys, twice, and the rows it should have met but did not
// (rows present from the start, which only change their version). At the
// end, alone with the file, every row that should be there is, once and
// whole.
//
// A load run, not a check of the build: it takes a minute of wall time and
// its figures depend on the machine. Run it by hand with
//   engine_tests --gtest_also_run_disabled_tests --gtest_filter='*ConcurrentReadsLoad*'

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "record_test_support.h"

namespace {

using namespace record_test;

constexpr int kProcesses = 16;
constexpr int kStableRows = 40;
constexpr int kSeconds = 60;

std::u16string Digits(int64_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}
std::u16string TextA(int key, int version) {
  return u"A " + Digits(key) + u" v" + Digits(version) + u" " + std::u16string(50 + key % 7, u'a');
}
std::u16string TextB(int key, int version) {
  return u"B " + Digits(key) + u" v" + Digits(version) + u" " + std::u16string(60 + key % 5, u'b');
}

// Columns: K key, W writer (-1 for the stable rows), A, B.
void AppendKeyed(Recordset& rs, int key, int w, int version) {
  FieldValueSet set;
  set.count = 4;
  set.values[1] = Int32Value(key);
  set.values[2] = Int32Value(w);
  set.values[3].type = TypeText;
  set.values[3].state = StatusPresent;
  set.texts[3] = TextA(key, version);
  set.values[4].type = TypeText;
  set.values[4].state = StatusPresent;
  set.texts[4] = TextB(key, version);
  InsertRecordValues(rs, set);
}

struct Row {
  int key = -1;
  int w = -2;
  int version = -1;
  bool keyless = false;
  bool torn = false;
  bool mixed = false;  // torn: each text whole, of two versions
};

int VersionIn(const std::u16string& text, int key, bool first) {
  for (int v = 0; v < 60; ++v) {
    if (text == (first ? TextA(key, v) : TextB(key, v))) return v;
  }
  return -1;
}

Row ReadKeyed(Recordset& rs) {
  Row row;
  FieldValue v;
  GetFieldValue(rs, 1, v);
  FieldValue w;
  GetFieldValue(rs, 2, w);
  if (v.state != StatusPresent || w.state != StatusPresent) {
    row.keyless = true;
    return row;
  }
  row.key = PayloadInt32(v);
  row.w = PayloadInt32(w);
  FieldValue t;
  t.type = TypeText;
  const std::u16string a = GetFieldValue(rs, 3, t);
  t = FieldValue{};
  t.type = TypeText;
  const std::u16string b = GetFieldValue(rs, 4, t);
  const int va = VersionIn(a, row.key, true);
  const int vb = VersionIn(b, row.key, false);
  row.torn = va < 0 || va != vb;
  row.mixed = va >= 0 && vb >= 0 && va != vb;
  row.version = va;
  return row;
}

struct WalkFigures {
  int64_t walks = 0;
  int64_t rows = 0;
  int64_t torn = 0;
  int64_t mixed = 0;
  int64_t keyless = 0;
  int64_t repeated = 0;
  int64_t skipped = 0;
};

void WalkOnce(Recordset& rs, WalkFigures& f) {
  std::set<int> seen;
  int stable = 0;
  for (int32_t c = MoveFirst(&rs); c != 0; c = MoveNext(rs)) {
    const Row row = ReadKeyed(rs);
    ++f.rows;
    if (row.keyless) {
      ++f.keyless;
      continue;
    }
    if (row.torn) ++f.torn;
    if (row.mixed) ++f.mixed;
    if (!seen.insert(row.key).second) ++f.repeated;
    if (row.w == -1) ++stable;
  }
  ++f.walks;
  // The stable rows are never added or removed: a walk meets each of them.
  f.skipped += kStableRows - std::min(stable, kStableRows);
}

// One process's share: a fixed seed per process, until the minute is over.
// Writes its figures and its live rows to `report`.
int RunProcess(const std::u16string& path, int w, const std::string& report) {
  auto db = OpenDatabase(path, 0, 1);
  if (!db) return 2;
  db->store.compressTexts = 0;
  Recordset* rs = OpenTableByName(*db, u"L", u"", 0, 0);
  if (rs == nullptr) return 3;
  std::mt19937 random(1000 + static_cast<unsigned>(w));
  WalkFigures unlocked, locked;
  std::map<int, int> mine;  // key -> version
  int nextId = 0;
  int64_t appends = 0, deletes = 0, updates = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
  while (std::chrono::steady_clock::now() < end) {
    const unsigned op = random() % 10;
    if (op < 3) {
      WalkOnce(*rs, unlocked);
    } else if (op < 4) {
      LockDatabase(*db);
      WalkOnce(*rs, locked);
      UnlockDatabase(*db);
    } else if (op < 7) {
      LockDatabase(*db);
      for (int i = 0; i < 3; ++i) {
        const int key = (w + 1) * 100000 + nextId++;
        AppendKeyed(*rs, key, w, 0);
        mine[key] = 0;
        ++appends;
      }
      UnlockDatabase(*db);
    } else if (op < 8) {
      if (mine.empty()) continue;
      // A run of deletes of own rows, found by a walk under the lock.
      LockDatabase(*db);
      std::set<int> doomed;
      for (const auto& [key, version] : mine) {
        if (random() % 3 == 0) doomed.insert(key);
      }
      for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
        FieldValue v;
        GetFieldValue(*rs, 1, v);
        if (v.state == StatusPresent && doomed.count(PayloadInt32(v)) == 1) {
          DeleteRecord(*rs, 0);
          mine.erase(PayloadInt32(v));
          ++deletes;
        }
      }
      UnlockDatabase(*db);
    } else {
      // An UPDATE of two columns: own rows and the stable rows.
      LockDatabase(*db);
      for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
        if (random() % 4 != 0) continue;
        FieldValue k;
        GetFieldValue(*rs, 1, k);
        FieldValue o;
        GetFieldValue(*rs, 2, o);
        if (k.state != StatusPresent || o.state != StatusPresent) continue;
        const int key = PayloadInt32(k);
        const int owner = PayloadInt32(o);
        if (owner != w && owner != -1) continue;
        FieldValue t;
        t.type = TypeText;
        const int version = VersionIn(GetFieldValue(*rs, 3, t), key, true);
        const int next = (version + 1) % 60;
        t = FieldValue{};
        t.type = TypeText;
        SetFieldValue(*rs, 3, t, TextA(key, next), false);
        t = FieldValue{};
        t.type = TypeText;
        SetFieldValue(*rs, 4, t, TextB(key, next), false);
        if (owner == w) mine[key] = next;
        ++updates;
      }
      UnlockDatabase(*db);
    }
  }
  CloseRecordset(rs);
  CloseDatabase(std::move(db), 1);
  std::ofstream out(report);
  for (const WalkFigures* f : {&unlocked, &locked}) {
    out << f->walks << ' ' << f->rows << ' ' << f->torn << ' ' << f->mixed << ' ' << f->keyless << ' ' << f->repeated
        << ' ' << f->skipped << '\n';
  }
  out << appends << ' ' << deletes << ' ' << updates << '\n';
  out << mine.size() << '\n';
  for (const auto& [key, version] : mine) out << key << ' ' << version << '\n';
  return out.good() ? 0 : 6;
}

struct ConcurrentReadsLoadTest : RecordTestBase {};

TEST_F(ConcurrentReadsLoadTest, DISABLED_sixteen_processes_for_a_minute_walks_see_every_row_whole_once) {
  StorageTimings timings = QuickTimings();
  timings.lockPollMs = 2;
  SetStorageTimings(timings);
  db->store.compressTexts = 0;
  MakeTable(u"L", u"K,5,W,5,A,10,B,10");
  {
    Recordset* rs = OpenTable(*db, u"L");
    LockDatabase(*db);
    for (int n = 0; n < kStableRows; ++n) AppendKeyed(*rs, n, -1, 0);
    UnlockDatabase(*db);
    CloseRecordset(rs);
  }
  CloseDatabase(std::move(db), 1);

  std::vector<pid_t> children;
  std::vector<std::string> reports;
  for (int w = 0; w < kProcesses; ++w) {
    reports.push_back((folder.path / ("report-" + std::to_string(w))).string());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(RunProcess(path, w, reports.back()));
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  WalkFigures unlocked, locked;
  int64_t appends = 0, deletes = 0, updates = 0;
  std::map<int, int> expected;  // key -> version, the stable rows' versions unknown (-1)
  for (int n = 0; n < kStableRows; ++n) expected[n] = -1;
  for (const std::string& report : reports) {
    std::ifstream in(report);
    WalkFigures u, l;
    int64_t a = 0, d = 0, p = 0;
    size_t live = 0;
    for (WalkFigures* f : {&u, &l}) in >> f->walks >> f->rows >> f->torn >> f->mixed >> f->keyless >> f->repeated >> f->skipped;
    in >> a >> d >> p >> live;
    for (size_t i = 0; i < live; ++i) {
      int key = 0, version = 0;
      in >> key >> version;
      expected[key] = version;
    }
    ASSERT_TRUE(static_cast<bool>(in)) << report;
    for (auto [to, from] : {std::pair{&unlocked, &u}, std::pair{&locked, &l}}) {
      to->walks += from->walks;
      to->rows += from->rows;
      to->torn += from->torn;
      to->mixed += from->mixed;
      to->keyless += from->keyless;
      to->repeated += from->repeated;
      to->skipped += from->skipped;
    }
    appends += a;
    deletes += d;
    updates += p;
  }
  for (auto [name, f] : {std::pair{"without the lock", &unlocked}, std::pair{"under the lock", &locked}}) {
    std::printf("walks %s: %lld walks, %lld rows; torn %lld (of them %lld each text whole, of two versions), keyless %lld, "
                "repeated %lld, skipped %lld\n",
                name, static_cast<long long>(f->walks), static_cast<long long>(f->rows), static_cast<long long>(f->torn),
                static_cast<long long>(f->mixed),
                static_cast<long long>(f->keyless), static_cast<long long>(f->repeated),
                static_cast<long long>(f->skipped));
    EXPECT_EQ(f->torn + f->keyless + f->repeated + f->skipped, 0) << name;
  }
  std::printf("appends %lld, deletes %lld, updates of two columns %lld\n", static_cast<long long>(appends),
              static_cast<long long>(deletes), static_cast<long long>(updates));

  // Alone with the file: every row that should be there, once and whole.
  db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  Recordset* rs = OpenTable(*db, u"L");
  std::map<int, int> found;
  int64_t bad = 0;
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
    const Row row = ReadKeyed(*rs);
    if (row.keyless || row.torn || !found.emplace(row.key, row.version).second) ++bad;
  }
  CloseRecordset(rs);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(found.size(), expected.size());
  int64_t lost = 0;
  for (const auto& [key, version] : expected) {
    const auto it = found.find(key);
    if (it == found.end() || (version >= 0 && it->second != version)) ++lost;
  }
  std::printf("rows at the end %zu, expected %zu, lost or wrong %lld\n", found.size(), expected.size(),
              static_cast<long long>(lost));
  EXPECT_EQ(lost, 0);
}

}  // namespace
