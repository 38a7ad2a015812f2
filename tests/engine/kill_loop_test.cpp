// Rounds of a writer killed with SIGKILL on the same database files: each
// round a child appends rows, changes their shared, compressed and plain
// texts, their BLOBs and large objects, and deletes rows, and reports every
// operation through a pipe once it has returned. It is killed before a
// chosen write of one of its operations (each write point of each kind of
// operation in turn) or at a random moment. After every round the file,
// opened alone, must hold every row the model knows with its values (the
// interrupted operation's row may show the old state or the new), no row
// twice, shared-text counts that cover their references, and no free area
// over a reachable byte. Three files: plain texts, compressed texts, texts
// stored directly.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/table/database_open.h"
#include "engine/table/free_area_scan.h"
#include "engine/store/large_object.h"
#include "engine_consistency.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

constexpr std::u16string_view Table = u"Rows";
constexpr std::u16string_view Columns = u"ID,5,S,10,M,10,L,10,BL,11,LO,21";
enum Column { ID = 1, S, M, L, BL, LO };
constexpr int ValueColumns = 5;  // S .. LO
constexpr int Rounds = 240;
constexpr int32_t Null = -1;     // the version of an empty text, a null BLOB

// ---- Values: each is known from its row id and version ---------------------

const std::array<std::u16string_view, 9> Words = {u"Apfel",  u"Birne",  u"Kirsche", u"Dattel", u"Feige",
                                                  u"Traube", u"Melone", u"Quitte",  u"Zitrone"};

uint32_t Mix(int32_t id, int32_t version, uint32_t salt) {
  uint32_t x = static_cast<uint32_t>(id) * 2654435761u ^ static_cast<uint32_t>(version) * 40503u ^ salt;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  return x ^ (x >> 15);
}

std::u16string Digits(int64_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

std::u16string TextOf(int column, int32_t id, int32_t version) {
  if (version == Null) return std::u16string();
  if (column == S) return std::u16string(Words[Mix(id, version, 1) % Words.size()]);
  std::u16string text = (column == M ? u"Zeile " : u"Lang ") + Digits(id) + u"/" + Digits(version) + u": ";
  if (column == M) {
    for (size_t i = 0; text.size() < 40; ++i) text.push_back(u"eine kleine Menge "[i % 18]);
    return text;
  }
  const std::u16string_view letters = u"qwertzuiopasdfghjklyxcvbnm0123456789äöüß.,;-";
  const size_t length = 40 + Mix(id, version, 2) % 60;
  for (uint32_t x = Mix(id, version, 3); text.size() < length;) {
    x = x * 1103515245u + 12345u;
    text.push_back(letters[(x >> 16) % letters.size()]);
  }
  return text;
}

std::vector<uint8_t> DataOf(int column, int32_t id, int32_t version) {
  if (version == Null) return {};
  const uint32_t seed = Mix(id, version, column == BL ? 4 : 5);
  std::vector<uint8_t> bytes(column == BL ? 100 + seed % 1400 : 300 + seed % 1200);
  const bool packable = seed % 3 == 0;
  uint32_t x = seed;
  for (size_t i = 0; i < bytes.size(); ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = packable ? static_cast<uint8_t>(i / 64 + seed) : static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// The versions of a row's value columns, S .. LO.
using Versions = std::array<int32_t, ValueColumns>;
int32_t& VersionOf(Versions& v, int column) { return v[static_cast<size_t>(column - S)]; }

// ---- The plan of a round ------------------------------------------------------

enum OpKind { AppendWhole, AppendInSteps, ChangeValue, DeleteRow, OpKinds };

struct Op {
  OpKind kind = AppendWhole;
  int32_t id = 0;
  int column = 0;        // ChangeValue
  int32_t version = 0;   // ChangeValue: the new version
  Versions values{};     // appends
  int32_t keepHeader = 0;
};

// Kind of write point a kill may aim at: the operations, with a change
// counted per column.
int PointKind(const Op& op) { return op.kind == ChangeValue ? OpKinds + op.column - S : op.kind; }
constexpr int PointKinds = OpKinds + ValueColumns;

// ---- The child ----------------------------------------------------------------

struct ChildKill {
  int op = -1;          // index of the operation, -1: none by write
  int64_t write = 0;    // write number inside it
};

struct ChildState {
  ChildKill kill;
  int currentOp = -1;
  int64_t writesInOp = 0;
};
ChildState child;

void KillAtChosenWrite(Database&, int32_t, const uint8_t*, int32_t) {
  ++child.writesInOp;
  if (child.currentOp == child.kill.op && child.writesInOp == child.kill.write) kill(getpid(), SIGKILL);
}

void SetValue(Recordset& rs, int column, int32_t id, int32_t version) {
  if (column == BL || column == LO) {
    FieldValue v = version == Null ? Int32Value(0) : DataValue(column == BL ? TypeBlob : TypeLargeObject,
                                                               DataOf(column, id, version));
    SetFieldValue(rs, column, v, u"", false);
    return;
  }
  FieldValue t;
  t.type = TypeText;
  t.state = StatusPresent;
  SetFieldValue(rs, column, t, TextOf(column, id, version), false);
}

int32_t Append(Recordset& rs, const Op& op) {
  Database& db = *rs.database;
  if (LockDatabase(db) != 0) return 0;
  int32_t at = 0;
  if (op.kind == AppendWhole) {
    auto set = std::make_unique<FieldValueSet>();
    set->count = LO;
    set->values[ID] = Int32Value(op.id);
    for (int c = S; c <= LO; ++c) {
      const int32_t version = op.values[static_cast<size_t>(c - S)];
      if (c == BL || c == LO) {
        if (version != Null) set->values[c] = DataValue(c == BL ? TypeBlob : TypeLargeObject, DataOf(c, op.id, version));
        continue;
      }
      set->values[c].type = TypeText;
      set->values[c].state = StatusPresent;
      set->texts[c] = TextOf(c, op.id, version);
    }
    at = InsertRecordValues(rs, *set);
  } else {
    at = AppendRecord(rs);
    if (at != 0) {
      FieldValue v = Int32Value(op.id);
      SetFieldValue(rs, ID, v, u"", false);
      for (int c = S; c <= LO; ++c) SetValue(rs, c, op.id, op.values[static_cast<size_t>(c - S)]);
    }
  }
  UnlockDatabase(db);
  return at;
}

// Runs the plan; after each operation that returned its index and its
// number of writes go to the pipe. Exit code 0 when all ran.
int RunChild(const std::u16string& path, const std::vector<Op>& plan, ChildKill kill, int pipeOut) {
  auto db = OpenDatabase(path, 0, 1);
  if (!db) return 3;
  Recordset* rs = OpenTableByName(*db, Table, u"", 0, 0);
  if (rs == nullptr) return 4;
  std::map<int32_t, int32_t> positions;
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
    FieldValue v;
    GetFieldValue(*rs, ID, v);
    if (v.state == StatusPresent) positions[PayloadInt32(v)] = c;
  }
  child.kill = kill;
  SetBeforeWriteHook(KillAtChosenWrite);
  for (size_t i = 0; i < plan.size(); ++i) {
    const Op& op = plan[i];
    child.currentOp = static_cast<int>(i);
    child.writesInOp = 0;
    db->lastError = 0;
    if (op.kind == AppendWhole || op.kind == AppendInSteps) {
      const int32_t at = Append(*rs, op);
      if (at == 0) return 5;
      positions[op.id] = at;
    } else {
      const auto found = positions.find(op.id);
      if (found == positions.end()) return 6;
      rs->cursor = found->second;
      if (op.kind == ChangeValue) {
        SetValue(*rs, op.column, op.id, op.version);
      } else {
        DeleteRecord(*rs, op.keepHeader);
        positions.erase(found);
      }
    }
    if (db->lastError != 0) return 7;
    const int32_t report[2] = {static_cast<int32_t>(i), static_cast<int32_t>(child.writesInOp)};
    if (write(pipeOut, report, sizeof report) != static_cast<ssize_t>(sizeof report)) return 8;
  }
  SetBeforeWriteHook(nullptr);
  CloseDatabase(std::move(db), 1);
  return 0;
}

// ---- The parent's model and checks ----------------------------------------------

struct Model {
  std::u16string path;
  std::map<int32_t, Versions> rows;
  int32_t countDrift = 0;  // how far the header's count may lag behind the chain
};

struct RowSeen {
  int times = 0;
  bool whole = false;  // every value column read as some version
  std::array<std::u16string, ValueColumns> texts;
  std::array<std::vector<uint8_t>, ValueColumns> data;
};

bool Matches(const RowSeen& row, int column, int32_t id, int32_t version) {
  const size_t i = static_cast<size_t>(column - S);
  if (column == BL || column == LO) return row.data[i] == DataOf(column, id, version);
  return row.texts[i] == TextOf(column, id, version);
}

bool MatchesAll(const RowSeen& row, int32_t id, const Versions& v) {
  for (int c = S; c <= LO; ++c) {
    if (!Matches(row, c, id, v[static_cast<size_t>(c - S)])) return false;
  }
  return true;
}

struct KillLoopTest : RecordTestBase {
  void SetUp() override { platform::ResetUiHooks(); }

  Model Make(const std::string& name, int8_t compressTexts, int8_t directTexts) {
    Model m;
    m.path = folder.File(name + ".dbs");
    auto made = CreateDatabase(m.path, compressTexts, directTexts);
    EXPECT_TRUE(made != nullptr);
    EXPECT_EQ(CreateTable(*made, Table, DefaultTableKind, u"", u"", OwnSourceKind, Columns), 0);
    CloseDatabase(std::move(made), 1);
    return m;
  }

  // Reads every row; the interrupted operation `pending` (nullptr: none)
  // may have taken effect or not, and the model takes what the file shows.
  void CheckAndAdopt(Model& m, const Op* pending, bool scan) {
    auto db = OpenDatabase(m.path, 0, 1);
    ASSERT_TRUE(db != nullptr);
    Recordset* rs = OpenTableByName(*db, Table, u"", 0, 0);
    ASSERT_TRUE(rs != nullptr);
    std::map<int32_t, RowSeen> seen;
    std::vector<int32_t> strangers;  // positions of rows of an unfinished append
    int32_t chain = 0;
    for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      ++chain;
      FieldValue v;
      GetFieldValue(*rs, ID, v);
      const int32_t id = v.state == StatusPresent ? PayloadInt32(v) : -1;
      if (id < 0 || (m.rows.count(id) == 0 && (pending == nullptr || pending->id != id))) {
        strangers.push_back(c);
        continue;
      }
      RowSeen& row = seen[id];
      row.times += 1;
      for (int col = S; col <= LO; ++col) {
        FieldValue value;
        const size_t i = static_cast<size_t>(col - S);
        row.texts[i] = GetFieldValue(*rs, col, value);
        if (col == BL || col == LO) row.data[i] = value.state == StatusPresent ? value.data : std::vector<uint8_t>{};
      }
    }
    const bool pendingAppend =
        pending != nullptr && (pending->kind == AppendWhole || pending->kind == AppendInSteps);
    if (pendingAppend && seen.count(pending->id) == 1 && !MatchesAll(seen[pending->id], pending->id, pending->values)) {
      // Appended in steps and killed between them: only the ID is there.
      EXPECT_EQ(pending->kind, AppendInSteps) << "a row added whole is linked whole";
      seen.erase(pending->id);
      strangers.push_back(-pending->id);
    }
    EXPECT_LE(strangers.size(), pendingAppend ? 1u : 0u) << "rows nobody added";

    for (const auto& [id, row] : seen) EXPECT_EQ(row.times, 1) << "row " << id << " appears twice";
    for (auto it = m.rows.begin(); it != m.rows.end();) {
      const int32_t id = it->first;
      Versions& v = it->second;
      const auto found = seen.find(id);
      if (found == seen.end()) {
        EXPECT_TRUE(pending != nullptr && pending->kind == DeleteRow && pending->id == id) << "row " << id << " vanished";
        it = m.rows.erase(it);
        continue;
      }
      const RowSeen& row = found->second;
      if (pending != nullptr && pending->kind == ChangeValue && pending->id == id &&
          Matches(row, pending->column, id, pending->version)) {
        VersionOf(v, pending->column) = pending->version;
      }
      for (int c = S; c <= LO; ++c) {
        EXPECT_TRUE(Matches(row, c, id, v[static_cast<size_t>(c - S)]))
            << "row " << id << " column " << c << " reads '" << std::string(row.texts[static_cast<size_t>(c - S)].begin(), row.texts[static_cast<size_t>(c - S)].end()) << "'";
      }
      ++it;
    }
    if (pendingAppend && seen.count(pending->id) == 1) m.rows[pending->id] = pending->values;

    TableHeader h;
    ASSERT_TRUE(LoadTableHeader(*db, FindTable(*db, Table), h));
    EXPECT_LE(h.recordCount, chain) << "the chain never ends before its count";
    EXPECT_LE(chain - h.recordCount, m.countDrift) << "count against the chain";
    engine_check::ExpectTextNodeCountsMatch(*db, true, true);
    engine_check::ExpectFreeAreasUnreachable(*db);

    // The next operations of a survivor: the unfinished row goes.
    for (int32_t at : strangers) {
      if (at < 0) {
        for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
          FieldValue v;
          GetFieldValue(*rs, ID, v);
          if (v.state == StatusPresent && PayloadInt32(v) == -at) at = c;
        }
      }
      rs->cursor = at;
      db->lastError = 0;
      DeleteRecord(*rs, 0);
      EXPECT_EQ(db->lastError, 0) << "the unfinished row is deleted";
    }
    if (scan) {
      EXPECT_EQ(ScanFreeAreas(*db, false), 1);
      engine_check::ExpectFreeAreasUnreachable(*db);
      engine_check::ExpectNoLeakedSpace(*db);
    }
    CloseRecordset(rs);
    CloseDatabase(std::move(db), 1);
  }
};

TEST_F(KillLoopTest, rows_reported_done_survive_every_kill_with_their_values) {
  StartManualClock();  // the child's buffers and timers see no time pass
  std::vector<Model> models = {Make("plain", 0, 0), Make("compressed", -1, 0), Make("direct", 0, -1)};
  std::mt19937 random(20260611);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  int32_t nextId = 1;
  int32_t nextVersion = 1;
  std::array<int64_t, PointKinds> nextWrite;
  nextWrite.fill(1);
  int killsByWrite = 0, killsByTime = 0, roundsUnkilled = 0;

  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Model& m = models[static_cast<size_t>(round % models.size())];

    // The plan: 4 to 9 operations on the rows the model knows.
    std::vector<Op> plan;
    std::vector<int32_t> live;
    for (const auto& [id, v] : m.rows) live.push_back(id);
    const int operations = 4 + pick(6);
    for (int i = 0; i < operations; ++i) {
      Op op;
      const int roll = pick(100);
      const bool full = live.size() > 30;
      if (live.empty() || (!full && roll < 30)) {
        op.kind = roll % 3 == 0 ? AppendInSteps : AppendWhole;
        op.id = nextId++;
        for (int32_t& version : op.values) version = pick(5) == 0 ? Null : nextVersion++;
        live.push_back(op.id);
      } else if (roll < (full ? 35 : 45)) {
        op.kind = DeleteRow;
        const size_t at = static_cast<size_t>(pick(static_cast<int>(live.size())));
        op.id = live[at];
        op.keepHeader = pick(2);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        op.kind = ChangeValue;
        op.id = live[static_cast<size_t>(pick(static_cast<int>(live.size())))];
        op.column = S + pick(ValueColumns);
        op.version = pick(6) == 0 ? Null : nextVersion++;
      }
      plan.push_back(op);
    }

    // Two rounds of three kill before a chosen write; the third at a moment.
    ChildKill aim;
    const bool byTime = round % 3 == 2;
    if (!byTime) {
      aim.op = pick(operations);
      aim.write = nextWrite[static_cast<size_t>(PointKind(plan[static_cast<size_t>(aim.op)]))];
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      _exit(RunChild(m.path, plan, aim, fds[1]));
    }
    close(fds[1]);
    if (byTime) {
      usleep(static_cast<useconds_t>(pick(40000)));
      kill(pid, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The file is checked opened alone, once the child's handle is gone too.
    ASSERT_TRUE(storage_test::WaitUntilNoHandleIsOpen(m.path)) << "the child's handle outlives it";
    std::vector<int64_t> writesOf(plan.size(), -1);
    int done = 0;
    for (int32_t report[2]; read(fds[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);) {
      writesOf[static_cast<size_t>(report[0])] = report[1];
      done = report[0] + 1;
    }
    close(fds[0]);
    const bool killed = WIFSIGNALED(status);
    if (killed) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the child failed";
      ASSERT_EQ(done, operations);
    }
    if (!byTime) {
      // The next round aims at the next write of this kind of operation, or
      // at its first again once the operation made fewer writes.
      int64_t& next = nextWrite[static_cast<size_t>(PointKind(plan[static_cast<size_t>(aim.op)]))];
      next = killed ? next + 1 : 1;
      if (killed) {
        EXPECT_EQ(done, aim.op) << "killed inside the chosen operation";
      }
    }
    killsByWrite += killed && !byTime ? 1 : 0;
    killsByTime += killed && byTime ? 1 : 0;
    roundsUnkilled += killed ? 0 : 1;

    // What returned is in the model; the operation after it may be half done.
    for (int i = 0; i < done; ++i) {
      const Op& op = plan[static_cast<size_t>(i)];
      if (op.kind == DeleteRow) {
        m.rows.erase(op.id);
      } else if (op.kind == ChangeValue) {
        VersionOf(m.rows[op.id], op.column) = op.version;
      } else {
        m.rows[op.id] = op.values;
      }
    }
    const Op* pending = killed && done < operations ? &plan[static_cast<size_t>(done)] : nullptr;
    if (pending != nullptr && pending->kind != ChangeValue) m.countDrift += 1;
    CheckAndAdopt(m, pending, round % 12 == 11);
    if (HasFailure()) break;
  }
  EXPECT_GE(killsByWrite, Rounds / 2 - 20) << "kills before a chosen write";
  std::printf("kill loop: %d rounds, %d killed before a chosen write, %d at a moment, %d ran to the end\n",
              Rounds, killsByWrite, killsByTime, roundsUnkilled);
}

}  // namespace
