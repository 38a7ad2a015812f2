// Writes that may reach the file ahead of the other held writes: a raised
// reference count of a shared text and the link that hangs a new leaf into
// the tree. Counted (how often the release writes the file) and killed at
// every write of the release (every row old or new, no count too low, the
// tree still a search tree).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/table/free_area_scan.h"
#include "engine/store/text_store.h"
#include "engine_consistency.h"
#include "kill_child.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

std::u16string Short(const char* prefix, int n) {
  std::u16string text(prefix, prefix + std::char_traits<char>::length(prefix));
  const std::string digits = std::to_string(n);
  text.append(digits.begin(), digits.end());
  return text;
}

// A row of a number and a short text, which goes into the shared-string tree.
void Append(Recordset& rs, int n, const std::u16string& text) {
  auto set = std::make_unique<FieldValueSet>();
  set->count = 3;
  set->values[2] = Int32Value(n);
  set->values[3].type = TypeText;
  set->values[3].state = StatusPresent;
  set->texts[3] = text;
  InsertRecordValues(rs, *set);
}

// Appends `rows` rows to T under one lock, the texts `text(n)`.
void FillT(Database& db, int rows, std::u16string (*text)(int)) {
  Recordset* rs = OpenTable(db, u"T");
  ASSERT_TRUE(rs != nullptr);
  LockDatabase(db);
  for (int n = 0; n < rows; ++n) Append(*rs, n, text(n));
  UnlockDatabase(db);
}

// Every node of the tree is found by a search for its own text: leaves hung
// in early never sit where a search does not look.
void ExpectTreeSearchable(Database& db) {
  uint8_t rootBytes[4];
  ReadAt(db, HeaderTextTreeRootOffset, rootBytes, 4);
  std::vector<int32_t> pending;
  if (ReadI32(rootBytes) != 0) pending.push_back(ReadI32(rootBytes));
  int visited = 0;
  while (!pending.empty() && ++visited < 100000) {
    const int32_t at = pending.back();
    pending.pop_back();
    uint8_t raw[TextNodeSize];
    ReadAt(db, at, raw, TextNodeSize);
    const TextNode node = ReadTextNodeBytes(raw);
    const std::u16string text = ReadText(db, -at, node.storedLength);
    EXPECT_EQ(FindTextNode(db, text, nullptr, 0, 0), at) << std::string(text.begin(), text.end());
    if (node.left != 0) pending.push_back(node.left);
    if (node.right != 0) pending.push_back(node.right);
  }
}

int64_t physicalWrites = 0;
void CountWrite(Database&, int32_t, const uint8_t*, int32_t) { ++physicalWrites; }

struct FirstWritesCountTest : RecordTestBase {
  void SetUp() override {
    StartManualClock();
    RecordTestBase::SetUp();
  }
};

TEST_F(FirstWritesCountTest, raising_the_counts_of_known_texts_writes_each_node_once_per_release) {
  MakeTable(u"T", u"ID,12,N,5,S,10");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  constexpr int kTexts = 20;
  constexpr int kRows = 2000;
  LockDatabase(*db);
  for (int i = 0; i < kTexts; ++i) Append(*rs, i, Short("Sorte ", i));
  UnlockDatabase(*db);

  physicalWrites = 0;
  SetBeforeWriteHook(CountWrite);
  LockDatabase(*db);
  for (int i = 0; i < kRows; ++i) Append(*rs, kTexts + i, Short("Sorte ", i % kTexts));
  UnlockDatabase(*db);
  SetBeforeWriteHook(nullptr);
  // The new records in a run or two, one count per node, the counters once.
  EXPECT_LE(physicalWrites, kTexts + 8) << "for " << kRows << " records";
  engine_check::ExpectTextNodeCountsMatch(*db);
  CloseRecordset(rs);
}

TEST_F(FirstWritesCountTest, hanging_new_texts_under_old_nodes_writes_each_link_once) {
  MakeTable(u"T", u"ID,12,N,5,S,10");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  constexpr int kOld = 2000;
  constexpr int kRows = 500;
  LockDatabase(*db);
  // Old texts end in an even digit, new ones in an odd one: each new text
  // sorts between two old ones.
  for (int i = 0; i < kOld; ++i) Append(*rs, i, Short("A", 2 * (i * 7919 % 10007)));
  UnlockDatabase(*db);

  physicalWrites = 0;
  SetBeforeWriteHook(CountWrite);
  LockDatabase(*db);
  for (int i = 0; i < kRows; ++i) Append(*rs, kOld + i, Short("A", 2 * (i * 7919 % 10007) + 1));
  UnlockDatabase(*db);
  SetBeforeWriteHook(nullptr);
  // Nearly every new node hangs below an old one: one write of its link
  // each, the records and the new nodes in a run or two, the counters once.
  EXPECT_LE(physicalWrites, kRows + 8) << "for " << kRows << " records";
  engine_check::ExpectTextNodeCountsMatch(*db);
  ExpectTreeSearchable(*db);
  CloseRecordset(rs);
}

TEST_F(FirstWritesCountTest, new_texts_hung_under_nodes_of_the_same_section_go_with_those_nodes) {
  // Each new text is followed by an ordered write of old bytes (a counter
  // of its own), so every text's node is written in a segment of its own
  // and almost every later text hangs below a node an earlier segment
  // wrote. Those links reach the file with the nodes' own bytes: the new
  // space in a run, the ordered writes in a few runs of their page, where a
  // link written as a step of its own would cost a write each and break
  // the runs.
  constexpr int kTexts = 1000;
  const std::vector<uint8_t> zeros(4 * kTexts, 0);
  const int32_t counters = WriteNewBlock(*db, zeros.data(), static_cast<int32_t>(zeros.size()));
  ASSERT_GT(counters, 0);
  physicalWrites = 0;
  SetBeforeWriteHook(CountWrite);
  LockDatabase(*db);
  for (int i = 0; i < kTexts; ++i) {
    TextRef ref;
    WriteText(*db, Short("B", i * 7919 % 10007), &ref, false);
    ASSERT_LT(ref.reference, 0) << i;
    const uint8_t mark[4] = {1, 2, 3, 4};
    ASSERT_EQ(WriteAt(*db, counters + 4 * i, mark, 4), counters + 4 * i);
  }
  UnlockDatabase(*db);
  SetBeforeWriteHook(nullptr);
  EXPECT_LE(physicalWrites, 16) << "for " << kTexts << " new texts";
  ExpectTreeSearchable(*db);
  for (int i = 0; i < kTexts; i += 37) {
    const std::u16string text = Short("B", i * 7919 % 10007);
    const int32_t node = FindTextNode(*db, text, nullptr, 0, 0);
    ASSERT_GT(node, 0) << i;
    uint8_t raw[TextNodeSize];
    ReadAt(*db, node, raw, TextNodeSize);
    EXPECT_EQ(ReadTextNodeBytes(raw).referenceCount, 1) << i;
  }
}

// ---- A writer killed at every write of its release -------------------------

struct FirstWritesKillTest : RecordTestBase {
  std::u16string base = folder.File("base.dbs");
  int copies = 0;

  void SetUp() override {
    StartManualClock();
    RecordTestBase::SetUp();
  }

  std::u16string Copy() { return kill_child::CopyOf(folder, base, copies); }

  // Appends `rows` rows to T under one lock, the texts `text(n)`, and sets
  // the file aside as the one every kill starts from.
  void FillTAndSetAside(int rows, std::u16string (*text)(int)) {
    ASSERT_NO_FATAL_FAILURE(FillT(*db, rows, text));
    CloseDatabase(std::move(db), 1);
    std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(base));
  }
};

constexpr int kOldRows = 6;
constexpr int kFirstBatch = 12;
constexpr int kSecondBatch = 4;

// The text of appended row n: the old texts again (their counts rise) and
// new ones (new leaves), in turn.
std::u16string AppendedText(int n) { return n % 2 == 0 ? Short("alt ", n % kOldRows) : Short("neu ", n * 37 % 101); }

// Appends, a delete (a count falls, a node may leave the tree, which
// reshapes it), more appends.
void SectionWork(Database& d) {
  Recordset* rs = OpenTable(d, u"T");
  if (rs == nullptr) _exit(251);
  LockDatabase(d);
  for (int i = 0; i < kFirstBatch; ++i) Append(*rs, 100 + i, AppendedText(100 + i));
  if (!kill_child::MoveToN(*rs, 1)) _exit(252);
  DeleteRecord(*rs, 0);
  for (int i = kFirstBatch; i < kFirstBatch + kSecondBatch; ++i) Append(*rs, 100 + i, AppendedText(100 + i));
  UnlockDatabase(d);
}

int RunSection(const std::u16string& path, int64_t kill) {
  return kill_child::RunChild(path, SectionWork, {kill, -1, 0});
}

// A survivor's rows after a kill: the appended ones (numbered 100 and up) in
// the chain's order, each checked whole against the text it was appended
// with, and how often each old row is there, each checked against its own.
struct SurvivorRows {
  std::vector<int32_t> fresh;
  std::map<int32_t, int> old;
};

SurvivorRows WalkSurvivor(Recordset& rs, std::u16string (*appendedText)(int)) {
  SurvivorRows rows;
  for (int32_t c = MoveFirst(&rs); c != 0; c = MoveNext(rs)) {
    FieldValue v;
    GetFieldValue(rs, 2, v);
    if (v.state != StatusPresent) {
      ADD_FAILURE() << "a row without its number";
      return rows;
    }
    const int32_t n = PayloadInt32(v);
    FieldValue t;
    const std::u16string text = GetFieldValue(rs, 3, t);
    if (n >= 100) {
      rows.fresh.push_back(n);
      EXPECT_EQ(text, appendedText(n)) << "appended row " << n << " whole";
    } else {
      EXPECT_EQ(text, Short("alt ", n)) << "old row " << n;
      ++rows.old[n];
    }
  }
  return rows;
}

TEST_F(FirstWritesKillTest, a_kill_at_any_write_of_the_release_leaves_rows_old_or_new_and_no_count_too_low) {
  MakeTable(u"T", u"ID,12,N,5,S,10");
  ASSERT_NO_FATAL_FAILURE(FillTAndSetAside(kOldRows, [](int n) { return Short("alt ", n); }));

  const int writes = RunSection(Copy(), 0);
  ASSERT_GT(writes, 3);

  std::vector<int32_t> appended;
  for (int i = 0; i < kFirstBatch + kSecondBatch; ++i) appended.push_back(100 + i);
  for (int k = 1; k <= writes + 1; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    const std::u16string copy = Copy();
    ASSERT_EQ(RunSection(copy, k), k <= writes ? -1 : writes);
    auto survivor = OpenDatabase(copy, 0, 1);
    ASSERT_TRUE(survivor != nullptr);
    Recordset* rs = OpenTable(*survivor, u"T");
    ASSERT_TRUE(rs != nullptr);
    const SurvivorRows rows = WalkSurvivor(*rs, AppendedText);
    const std::vector<int32_t>& fresh = rows.fresh;
    std::map<int32_t, int> old = rows.old;
    ASSERT_LE(fresh.size(), appended.size());
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), appended.begin())) << "an in-order prefix";
    for (int n = 0; n < kOldRows; ++n) {
      if (n == 1) continue;
      EXPECT_EQ(old[n], 1) << "old row " << n;
    }
    if (k > writes) {
      EXPECT_EQ(fresh.size(), appended.size());
      EXPECT_EQ(old.count(1), 0u) << "deleted";
    }
    CloseRecordset(rs);

    for (const auto& [table, difference] : engine_check::WalkEveryTable(*survivor)) {
      EXPECT_LE(std::abs(difference), kFirstBatch + kSecondBatch) << "count of the table";
    }
    // A count may stand too high (the node is kept), never too low.
    engine_check::ExpectTextNodeCountsMatch(*survivor, true);
    ExpectTreeSearchable(*survivor);
    engine_check::ExpectFreeAreasUnreachable(*survivor);
    EXPECT_EQ(ScanFreeAreas(*survivor, false), 1);
    engine_check::ExpectFreeAreasUnreachable(*survivor);
    CloseDatabase(std::move(survivor), 1);
  }
}

// Appends to two tables in turn: their counters never join, so each record
// is a segment of its own, and new texts hang below nodes that earlier
// segments of the same release wrote.
constexpr int kTurns = 14;

std::u16string TurnText(int n) { return n % 3 == 0 ? Short("alt ", n % kOldRows) : Short("neu ", n * 37 % 101); }

void TurnsWork(Database& d) {
  Recordset* t = OpenTable(d, u"T");
  Recordset* u = OpenTable(d, u"U");
  if (t == nullptr || u == nullptr) _exit(251);
  LockDatabase(d);
  for (int i = 0; i < kTurns; ++i) Append(i % 2 == 0 ? *t : *u, 100 + i, TurnText(100 + i));
  UnlockDatabase(d);
}

TEST_F(FirstWritesKillTest, appends_to_two_tables_in_turn_killed_at_any_write_leave_whole_rows_and_a_searchable_tree) {
  MakeTable(u"T", u"ID,12,N,5,S,10");
  MakeTable(u"U", u"ID,12,N,5,S,10");
  ASSERT_NO_FATAL_FAILURE(FillTAndSetAside(kOldRows, [](int n) { return Short("alt ", n); }));

  const int writes = kill_child::RunChild(Copy(), TurnsWork, {0, -1, 0});
  ASSERT_GT(writes, 3);
  for (int k = 1; k <= writes + 1; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    const std::u16string copy = Copy();
    ASSERT_EQ(kill_child::RunChild(copy, TurnsWork, {k, -1, 0}), k <= writes ? -1 : writes);
    auto survivor = OpenDatabase(copy, 0, 1);
    ASSERT_TRUE(survivor != nullptr);
    for (int table = 0; table < 2; ++table) {
      Recordset* rs = OpenTable(*survivor, table == 0 ? u"T" : u"U");
      ASSERT_TRUE(rs != nullptr);
      std::vector<int32_t> appended;
      for (int i = table; i < kTurns; i += 2) appended.push_back(100 + i);
      const std::vector<int32_t> fresh = WalkSurvivor(*rs, TurnText).fresh;
      ASSERT_LE(fresh.size(), appended.size());
      EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), appended.begin())) << "an in-order prefix";
      if (k > writes) {
        EXPECT_EQ(fresh.size(), appended.size());
      }
      CloseRecordset(rs);
    }
    engine_check::ExpectTextNodeCountsMatch(*survivor, true);
    ExpectTreeSearchable(*survivor);
    engine_check::ExpectFreeAreasUnreachable(*survivor);
    EXPECT_EQ(ScanFreeAreas(*survivor, false), 1);
    engine_check::ExpectFreeAreasUnreachable(*survivor);
    CloseDatabase(std::move(survivor), 1);
  }
}

// ---- Deletes whose counters go ahead of their links ------------------------

constexpr int kDeleteRows = 15;

// Deletes the first row, every fourth, and the last, under one lock.
void DeleteSection(Database& d) {
  Recordset* rs = OpenTable(d, u"T");
  if (rs == nullptr) _exit(251);
  LockDatabase(d);
  int position = 0;
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
    FieldValue v;
    GetFieldValue(*rs, 2, v);
    const int32_t n = PayloadInt32(v);
    if (position++ % 4 == 0 || n == kDeleteRows - 1) DeleteRecord(*rs, 0);
  }
  UnlockDatabase(d);
}

bool Deleted(int n) { return n % 4 == 0 || n == kDeleteRows - 1; }

TEST_F(FirstWritesKillTest, deletes_killed_at_any_write_keep_every_row_and_never_count_too_many) {
  MakeTable(u"T", u"ID,12,N,5,S,10");
  ASSERT_NO_FATAL_FAILURE(FillTAndSetAside(kDeleteRows, [](int n) { return Short("Zeile ", n % 5); }));

  int journalWrites = 0;
  const int writes = kill_child::RunChild(Copy(), DeleteSection, {0, -1, 0}, &journalWrites);
  ASSERT_GT(writes, 2);
  int deletes = 0;
  for (int n = 0; n < kDeleteRows; ++n) deletes += Deleted(n) ? 1 : 0;
  EXPECT_LE(writes - journalWrites, deletes + 8) << "one link per delete, the counters once";
  // Two sections (the recordset's use count, the deletes): each puts its
  // old contents into the journal in one write and commits in one.
  EXPECT_LE(journalWrites, 4) << "journal writes";

  for (int k = 1; k <= writes + 1; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    const std::u16string copy = Copy();
    ASSERT_EQ(kill_child::RunChild(copy, DeleteSection, {k, -1, 0}), k <= writes ? -1 : writes);
    auto survivor = OpenDatabase(copy, 0, 1);
    ASSERT_TRUE(survivor != nullptr);
    Recordset* rs = OpenTable(*survivor, u"T");
    ASSERT_TRUE(rs != nullptr);
    std::vector<int32_t> seen;
    for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      FieldValue v;
      GetFieldValue(*rs, 2, v);
      ASSERT_EQ(v.state, StatusPresent);
      FieldValue t;
      EXPECT_EQ(GetFieldValue(*rs, 3, t), Short("Zeile ", PayloadInt32(v) % 5));
      seen.push_back(PayloadInt32(v));
    }
    // In order, each once; every row not deleted is there.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
    for (int n = 0; n < kDeleteRows; ++n) {
      const bool there = std::find(seen.begin(), seen.end(), n) != seen.end();
      if (!Deleted(n)) {
        EXPECT_TRUE(there) << "row " << n;
      }
      if (k > writes) {
        EXPECT_EQ(there, !Deleted(n)) << "row " << n;
      }
    }
    // A row appended now is reached: the chain's end is known.
    LockDatabase(*survivor);
    Append(*rs, 1000, u"danach");
    UnlockDatabase(*survivor);
    int32_t last = 0;
    for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      FieldValue v;
      GetFieldValue(*rs, 2, v);
      last = PayloadInt32(v);
    }
    EXPECT_EQ(last, 1000);
    CloseRecordset(rs);

    for (const auto& [table, difference] : engine_check::WalkEveryTable(*survivor)) {
      EXPECT_LE(difference, 0) << "the count never exceeds the chain";
      EXPECT_GE(difference, -deletes) << "count of the table";
    }
    engine_check::ExpectTextNodeCountsMatch(*survivor, true);
    engine_check::ExpectFreeAreasUnreachable(*survivor);
    EXPECT_EQ(ScanFreeAreas(*survivor, false), 1);
    engine_check::ExpectFreeAreasUnreachable(*survivor);
    CloseDatabase(std::move(survivor), 1);
  }
}

}  // namespace

namespace {

using namespace record_test;

// A walk that goes on from page to page reads several pages per call to the
// file, and never more than the page cache may hold.
struct ReadAheadTest : RecordTestBase {
  static std::u16string Long(int n) { return Short("eine lange Zeile, die fuer sich steht, Nummer ", n) + std::u16string(150, u'x'); }

  void Fill(int rows) {
    MakeTable(u"T", u"ID,12,N,5,L,10");
    ASSERT_NO_FATAL_FAILURE(FillT(*db, rows, Long));
    CloseDatabase(std::move(db), 1);
    db = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(db != nullptr);
  }

  // Walks every row under one lock; false when a value is wrong.
  bool Walk(int rows) {
    Recordset* rs = OpenTable(*db, u"T");
    if (rs == nullptr) return false;
    LockDatabase(*db);
    int n = 0;
    bool right = true;
    for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs), ++n) {
      FieldValue v, t;
      GetFieldValue(*rs, 2, v);
      right = right && PayloadInt32(v) == n && GetFieldValue(*rs, 3, t) == Long(n);
    }
    UnlockDatabase(*db);
    CloseRecordset(rs);
    return right && n == rows;
  }
};

TEST_F(ReadAheadTest, a_walk_reads_several_pages_per_call) {
  constexpr int kRows = 3000;
  Fill(kRows);
  const int64_t pages = static_cast<int64_t>(ReadWholeFile(path).size()) / kPageSize - kFileHeaderSize / kPageSize;
  ASSERT_GT(pages, 30);
  const int64_t loads = db->file.pageLoads;
  const int64_t calls = db->file.pageReadCalls;
  EXPECT_TRUE(Walk(kRows));
  EXPECT_LE(db->file.pageLoads - loads, pages + 2) << "each page once";
  EXPECT_LE(db->file.pageReadCalls - calls, pages / 8 + 4) << pages << " pages";
}

TEST_F(ReadAheadTest, read_ahead_stays_inside_the_page_cache_limit) {
  constexpr int kRows = 3000;
  Fill(kRows);
  db->file.maxCachedPages = 6;
  EXPECT_TRUE(Walk(kRows));
  EXPECT_LE(db->file.cachedPages, 6);
}

}  // namespace
