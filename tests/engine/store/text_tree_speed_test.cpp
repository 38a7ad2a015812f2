// The shared-string tree under many appends: the file bytes after a fixed
// sequence of interning, freeing and maintenance (the tree's shape decides
// where every node and link lies, so any change to how the tree is searched
// or kept must leave them as they were), and how many nodes an append reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/store/text_store.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

// FNV-1a, 64 bits: enough to tell two files apart.
std::uint64_t HashBytes(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

struct TextTreeSpeedTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("tree.dbs");
  std::unique_ptr<Database> db;
  Recordset* rs = nullptr;

  void SetUp() override {
    platform::ResetUiHooks();
    StartManualClock();
    platform::UseManualLocalTime(kFixedLocalTime);
    db = CreateDatabase(path, 0, 0);
    ASSERT_TRUE(db != nullptr);
    ASSERT_EQ(CreateTable(*db, u"T", DefaultTableKind, u"", u"", OwnSourceKind, u"N,5,A,10,B,10"), 0);
    rs = OpenTableByName(*db, u"T", u"", 0, 0);
    ASSERT_TRUE(rs != nullptr);
  }
  void TearDown() override {
    if (db) CloseDatabase(std::move(db), 1);
    StorageTestBase::TearDown();
  }

  // A row of one number and two short texts.
  std::int32_t Insert(std::int32_t n, const std::u16string& a, const std::u16string& b) {
    FieldValueSet set;
    set.count = 3;
    const FieldType types[] = {TypeInt32, TypeText, TypeText};
    for (int c = 1; c <= 3; ++c) {
      set.values[c].type = types[c - 1];
      set.values[c].state = StatusPresent;
    }
    SetPayloadInt32(set.values[1], n);
    set.texts[2] = a;
    set.texts[3] = b;
    return InsertRecordValues(*rs, set);
  }
};

std::u16string Digits(std::uint32_t v, const char16_t* prefix) {
  std::u16string s = prefix;
  const std::string d = std::to_string(v);
  s.append(d.begin(), d.end());
  return s;
}

// The sequence: a run of texts in sorted order (a deep branch), then texts
// in scattered order with repeats, maintenance runs between (the clock
// moves), rows deleted (nodes lose references and leave the tree), a forced
// maintenance, and a close that maintains once more.
void RunFixedSequence(TextTreeSpeedTest& t) {
  Database& db = *t.db;
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFFF;
  };
  LockDatabase(db);
  for (std::uint32_t i = 0; i < 300; ++i) t.Insert(static_cast<std::int32_t>(i), Digits(100000 + i, u"s"), u"");
  UnlockDatabase(db);
  for (int round = 0; round < 6; ++round) {
    LockDatabase(db);
    for (int i = 0; i < 1500; ++i) {
      const std::uint32_t v = next() % 2500;
      t.Insert(round * 1500 + i, Digits(v * 7919 % 100003, u"T"), Digits(v % 97, u"k"));
    }
    UnlockDatabase(db);
    platform::AdvanceManualClock(700);
  }
  // Delete every third row from the start; texts whose last reference goes
  // leave the tree.
  LockDatabase(db);
  int position = 0;
  for (std::int32_t c = MoveFirst(t.rs); c != 0; c = MoveNext(*t.rs)) {
    if (++position % 3 == 0) DeleteRecord(*t.rs, 0);
  }
  UnlockDatabase(db);
  platform::AdvanceManualClock(700);
  MaintainTextTree(db, true);
  for (int i = 0; i < 500; ++i) {
    const std::uint32_t v = next() % 4000;
    LockDatabase(db);
    t.Insert(20000 + i, Digits(v, u"u"), Digits(v * 31 % 1009, u"T"));
    UnlockDatabase(db);
    platform::AdvanceManualClock(50);
  }
}

// The hash of the file this sequence produced before the tree was searched
// through decoded node headers kept in memory.
constexpr std::uint64_t kFixedSequenceHash = 0x0b11650e2a19b4ebull;

TEST_F(TextTreeSpeedTest, a_fixed_sequence_leaves_the_same_file_bytes) {
  RunFixedSequence(*this);
  CloseRecordset(rs);
  rs = nullptr;
  CloseDatabase(std::move(db), 0);
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  ASSERT_GT(bytes.size(), 100000u);
  EXPECT_EQ(HashBytes(bytes), kFixedSequenceHash) << std::hex << HashBytes(bytes) << " over " << std::dec
                                                  << bytes.size() << " bytes";
}

std::int32_t RootOf(Database& db) {
  std::uint8_t bytes[4];
  ReadAt(db, 39, bytes, 4);
  return ReadI32(bytes);
}

// Interns `count` texts in scattered order, as the rows of a bulk append do.
void InternScattered(Database& db, std::uint32_t from, std::uint32_t count) {
  for (std::uint32_t i = from; i < from + count; ++i) {
    TextRef ref;
    WriteText(db, Digits(i * 7919 % 1000003, u"T"), &ref, false);
  }
}

TEST_F(TextTreeSpeedTest, maintenance_inside_one_lock_section_walks_the_tree_once) {
  LockDatabase(*db);
  InternScattered(*db, 0, 3000);
  platform::AdvanceManualClock(700);
  std::int64_t before = db->store.textNodeReads;
  MaintainTextTree(*db, false);
  const std::int64_t first = db->store.textNodeReads - before;
  EXPECT_GE(first, 3000) << "the first maintenance measures the whole tree";
  InternScattered(*db, 3000, 3000);
  platform::AdvanceManualClock(700);
  before = db->store.textNodeReads;
  MaintainTextTree(*db, false);
  const std::int64_t second = db->store.textNodeReads - before;
  EXPECT_LE(second, 1) << "the depth learnt by the insertions answers the second";
  UnlockDatabase(*db);
  EXPECT_LE(MeasureTreeDepth(*db, RootOf(*db), 1, 4000), 60);
}

TEST_F(TextTreeSpeedTest, a_removal_that_can_deepen_the_tree_and_another_handle_make_it_measure_again) {
  LockDatabase(*db);
  InternScattered(*db, 0, 500);
  platform::AdvanceManualClock(700);
  MaintainTextTree(*db, false);
  // A removal that hangs a subtree below another: measured afresh. "T4~"
  // and "T5!" are T5's neighbours in order, so they become its children.
  TextRef a, b, c;
  WriteText(*db, u"T5", &a, false);
  WriteText(*db, u"T4~", &b, false);
  WriteText(*db, u"T5!", &c, false);
  ASSERT_EQ(db->store.textTreeChanges, 3);
  FreeText(*db, a.reference, a.storedLength);
  platform::AdvanceManualClock(700);
  std::int64_t before = db->store.textNodeReads;
  MaintainTextTree(*db, false);
  EXPECT_GE(db->store.textNodeReads - before, 500);
  UnlockDatabase(*db);

  // Another handle makes the tree deep between two sections of this one.
  auto second = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(second != nullptr);
  LockDatabase(*second);
  for (int i = 0; i < 200; ++i) {
    TextRef ref;
    WriteText(*second, Digits(static_cast<std::uint32_t>(100000 + i), u"zz"), &ref, false);
  }
  UnlockDatabase(*second);
  EXPECT_GT(MeasureTreeDepth(*second, RootOf(*second), 1, 4000), 150);
  CloseDatabase(std::move(second), 1);

  LockDatabase(*db);
  TextRef d;
  WriteText(*db, u"another", &d, false);
  platform::AdvanceManualClock(700);
  MaintainTextTree(*db, false);
  UnlockDatabase(*db);
  EXPECT_LT(MeasureTreeDepth(*db, RootOf(*db), 1, 4000), 150) << "the deep tree was rebalanced";
}

TEST_F(TextTreeSpeedTest, a_bulk_append_reads_each_node_from_the_file_about_once) {
  // Inside one lock section a search compares with nodes it met before
  // without reading them again: file reads per append stay flat while the
  // tree grows tenfold (the file bytes are pinned by the fixed sequence).
  std::vector<double> perAppend;
  for (std::uint32_t rows : {1000u, 10000u}) {
    const std::int64_t before = db->store.textNodeFileReads;
    LockDatabase(*db);
    for (std::uint32_t i = 0; i < rows; ++i)
      Insert(static_cast<std::int32_t>(i), Digits(rows + i * 7919 % 1000003, u"T"), u"");
    UnlockDatabase(*db);
    perAppend.push_back(static_cast<double>(db->store.textNodeFileReads - before) / rows);
  }
  EXPECT_LE(perAppend[0], 2.0);
  EXPECT_LE(perAppend[1], 2.0);
  // Every text is found again at its node.
  LockDatabase(*db);
  for (std::uint32_t i = 0; i < 10000; i += 97) {
    TextRef ref;
    WriteText(*db, Digits(10000 + i * 7919 % 1000003, u"T"), &ref, false);
    EXPECT_LT(ref.reference, 0);
    TextNode node;
    std::uint8_t bytes[TextNodeSize];
    ReadAt(*db, -ref.reference, bytes, TextNodeSize);
    node = ReadTextNodeBytes(bytes);
    EXPECT_EQ(node.referenceCount, 2) << i;
  }
  UnlockDatabase(*db);
}

TEST_F(TextTreeSpeedTest, the_node_memory_keeps_its_nodes_as_it_grows) {
  // Every node of a section's new texts is written by the section itself:
  // once the root is read, none is read from the file again, also when the
  // node memory has grown many times over.
  LockDatabase(*db);
  Insert(0, u"erste", u"");
  const std::int64_t before = db->store.textNodeFileReads;
  constexpr std::uint32_t kRows = 20000;
  for (std::uint32_t i = 1; i <= kRows; ++i)
    Insert(static_cast<std::int32_t>(i), Digits(kRows + i * 7919 % 1000003, u"T"), u"");
  EXPECT_LE(db->store.textNodeFileReads - before, 4) << "for " << kRows << " new texts";
  UnlockDatabase(*db);
}

}  // namespace

TEST_F(TextTreeSpeedTest, a_stored_text_is_converted_to_utf8_once) {
  struct Case {
    const char16_t* text;
    const char* why;
  };
  const Case cases[] = {
      {u"Kunde", "a new text, interned under the root made for it"},
      {u"Kunde", "the same text again, found by the section's index"},
      {u"Kundin", "a new text beside it"},
      {u"Ärger mit Umlauten", "a new text with letters outside ASCII"},
      {u"a text of more than thirty-one bytes, stored directly", "a direct text"},
  };
  LockDatabase(*db);
  for (const Case& c : cases) {
    const std::int64_t before = db->store.textEncodings;
    TextRef ref;
    WriteText(*db, c.text, &ref, false);
    EXPECT_NE(ref.reference, 0) << c.why;
    EXPECT_EQ(db->store.textEncodings - before, 1) << c.why;
  }
  // A row of two short texts: one conversion each.
  const std::int64_t before = db->store.textEncodings;
  ASSERT_NE(Insert(1, u"Berlin", u"Kunde"), 0);
  EXPECT_EQ(db->store.textEncodings - before, 2);
  UnlockDatabase(*db);
  // Outside a lock section too, and after the root was read afresh.
  const std::int64_t outside = db->store.textEncodings;
  TextRef ref;
  WriteText(*db, u"Hamburg", &ref, false);
  EXPECT_LT(ref.reference, 0);
  EXPECT_EQ(db->store.textEncodings - outside, 1);
  EXPECT_EQ(ReadText(*db, ref.reference, ref.storedLength), u"Hamburg");
}

std::int64_t treeWrites = 0;
void CountTreeWrite(Database&, std::int32_t, const std::uint8_t*, std::int32_t) { ++treeWrites; }

TEST_F(TextTreeSpeedTest, new_leaves_hung_into_old_nodes_reach_the_file_in_a_few_writes) {
  // A tree of 2,000 nodes in the file; then 2,000 more texts in one
  // section, most of them hung below nodes of the first section, whose
  // links change in place.
  LockDatabase(*db);
  InternScattered(*db, 0, 2000);
  UnlockDatabase(*db);
  treeWrites = 0;
  SetBeforeWriteHook(CountTreeWrite);
  LockDatabase(*db);
  InternScattered(*db, 2000, 2000);
  UnlockDatabase(*db);
  SetBeforeWriteHook(nullptr);
  EXPECT_LE(treeWrites, 8) << "writes for 2,000 new leaves";
  // Every text is found at its node, in this handle and in a new one.
  CloseRecordset(rs);
  rs = nullptr;
  CloseDatabase(std::move(db), 1);
  db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  LockDatabase(*db);
  const std::int32_t root = RootOf(*db);
  for (std::uint32_t i = 0; i < 4000; i += 7) {
    const std::u16string text = Digits(i * 7919 % 1000003, u"T");
    EXPECT_GT(FindTextNode(*db, text, nullptr, 0, root), 0) << i;
  }
  UnlockDatabase(*db);
  EXPECT_LE(MeasureTreeDepth(*db, RootOf(*db), 1, 4000), 60);
}
