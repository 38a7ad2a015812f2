// A writer killed with SIGKILL before one chosen write of an append, a delete
// or a value change: each child works on its own copy of a prepared
// database, is stopped by the before-write hook, and the file it leaves
// behind is opened alone and checked. The old state or the new one must be
// readable, and the operations that follow must neither unlink a record nor
// touch another row's text.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/store/blob.h"
#include "engine/table/column_attributes.h"
#include "engine/store/text_store.h"
#include "engine_consistency.h"
#include "kill_child.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

using namespace kill_child;

Recordset* OpenT(Database& db) { return OpenTableByName(db, u"T", u"", 0, 0); }

// The N value of every record of the chain of T, in chain order, read raw.
struct Chain {
  std::vector<int32_t> values;
  std::vector<int32_t> positions;
  bool walked = false;
};

Chain ReadChain(Database& db) {
  Chain chain;
  RefreshCatalog(db);
  TableHeader h;
  if (!LoadTableHeader(db, FindTable(db, u"T"), h)) return chain;
  ColumnBlockBytes bytes{};
  if (!LoadColumnBlock(db, h, bytes)) return chain;
  ColumnBlock block;
  DecodeColumnBlock(bytes, block);
  chain.walked = engine_check::ForEachStoredRecord(db, h, [&](int32_t at, const std::vector<uint8_t>& r) {
    chain.positions.push_back(at);
    chain.values.push_back(RecordHasValue(r, RecordBitmapAt, 2) ? ReadI32(r.data() + block.offsets[2]) : -1);
  });
  return chain;
}

void InsertN(Recordset& rs, int32_t n) {
  FieldValueSet set;
  set.count = 2;
  set.values[2] = Int32Value(n);
  LockDatabase(*rs.database);
  InsertRecordValues(rs, set);
  UnlockDatabase(*rs.database);
}

struct KillOrderTest : RecordTestBase {
  std::u16string base = folder.File("base.dbs");
  int trials = 0;

  // On the manual clock the children write alike at any speed: a section
  // that ran past the timed generation increment would write what it holds
  // early, in more writes than the counting run saw.
  void SetUp() override {
    StartManualClock();
    RecordTestBase::SetUp();
  }

  // A copy of the base for one child.
  std::u16string Copy() { return CopyOf(folder, base, trials); }

  // Runs `work` once whole to count its writes, then once on a fresh copy
  // for every write (or every `stride`th), killed just before it, and hands
  // each survivor to `check`. Returns the number of writes.
  int KillAtEveryWrite(const Work& work, const std::function<void(Database&)>& check, int stride = 1) {
    const int writes = RunChild(Copy(), work, {});
    EXPECT_GT(writes, 0);
    for (int k = 1; k <= writes; k += (k < 8 ? 1 : stride)) {
      SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
      const std::u16string copy = Copy();
      EXPECT_EQ(RunChild(copy, work, {k, -1, 0}), -1);
      auto survivor = OpenDatabase(copy, 0, 1);
      EXPECT_TRUE(survivor != nullptr);
      if (survivor == nullptr) continue;
      check(*survivor);
      CloseDatabase(std::move(survivor), 1);
    }
    return writes;
  }
};

// ---- Appending ----------------------------------------------------------

// What the survivor does first with the file of an append that was killed
// after linking its record and before writing the counters, and the N
// values the chain must then hold.
struct AfterAppendKill {
  const char* name;
  int32_t deleteN;  // -1: append N = 3 instead
  std::vector<int32_t> expected;
};

TEST_F(KillOrderTest, an_append_killed_before_its_counters_loses_no_record_later) {
  MakeTable(u"T", u"ID,12,N,5");
  Recordset* rs = OpenT(*db);
  ASSERT_TRUE(rs != nullptr);
  InsertN(*rs, 0);
  InsertN(*rs, 1);
  const int32_t table = FindTable(*db, u"T");
  CloseDatabase(std::move(db), 1);
  std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(base));

  const std::vector<AfterAppendKill> cases = {
      {"append", -1, {0, 1, 2, 3}},
      {"delete the record the header names last", 1, {0, 2}},
      {"delete the record behind it", 2, {0, 1}},
      {"delete the first record", 0, {1, 2}},
  };
  for (const AfterAppendKill& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string copy = Copy();
    // The counters are the last write of the append: the record is linked.
    // The writer runs without its journal, as an older program did, so that
    // the kill leaves what such a program left behind.
    const Work append = [](Database& d) {
      d.file.journal.file.reset();
      InsertN(*OpenT(d), 2);
    };
    ASSERT_EQ(RunChild(copy, append, {0, table, TableCountersSize}), -1);

    auto survivor = OpenDatabase(copy, 0, 1);
    ASSERT_TRUE(survivor != nullptr);
    Chain chain = ReadChain(*survivor);
    ASSERT_TRUE(chain.walked);
    ASSERT_EQ(chain.values, (std::vector<int32_t>{0, 1, 2})) << "the killed append is linked";
    TableHeader h;
    ASSERT_TRUE(LoadTableHeader(*survivor, table, h));
    ASSERT_EQ(h.recordCount, 2) << "the counters were not written";
    ASSERT_EQ(h.lastRecord, chain.positions[1]);

    Recordset* after = OpenT(*survivor);
    ASSERT_TRUE(after != nullptr);
    survivor->lastError = 0;
    if (c.deleteN < 0) {
      InsertN(*after, 3);
    } else {
      ASSERT_TRUE(MoveToN(*after, c.deleteN));
      DeleteRecord(*after, 0);
    }
    EXPECT_EQ(survivor->lastError, 0);
    chain = ReadChain(*survivor);
    EXPECT_TRUE(chain.walked);
    EXPECT_EQ(chain.values, c.expected);
    ASSERT_TRUE(LoadTableHeader(*survivor, table, h));
    EXPECT_EQ(h.recordCount, static_cast<int32_t>(chain.values.size()));
    EXPECT_EQ(h.lastRecord, chain.positions.back()) << "the header names the real last record";

    // And the next append goes behind the real end.
    InsertN(*after, 9);
    std::vector<int32_t> expected = c.expected;
    expected.push_back(9);
    EXPECT_EQ(ReadChain(*survivor).values, expected);
    CloseRecordset(after);
    CloseDatabase(std::move(survivor), 1);
  }
}

// ---- Replacing a text or a BLOB -------------------------------------------

// A value change of row A's text (column 3) or BLOB (column 4); row B
// shares the table and must never change.
struct Replacement {
  const char* name;
  int8_t compressTexts;
  int8_t directTexts;
  std::u16string oldText, newText, otherText;
  std::vector<uint8_t> oldBlob, newBlob;  // empty new: set to null
  bool blob;
};

std::vector<uint8_t> Noise(size_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

constexpr std::u16string_view LongOld = u"ein alter Wert, der lang genug ist, um für sich zu stehen";
constexpr std::u16string_view LongNew = u"ein neuer Wert, kürzer als der alte";
constexpr std::u16string_view PackedOld =
    u"alter Wert alter Wert alter Wert alter Wert alter Wert alter Wert alter Wert";
constexpr std::u16string_view PackedNew = u"neuer Wert neuer Wert neuer Wert neuer Wert";

std::vector<Replacement> Replacements() {
  const std::u16string other = u"ein anderer Wert";
  return {
      {"shared text", 0, 0, u"alter Wert", u"neuer Wert", u"anderer Wert", {}, {}, false},
      {"shared text that another row holds", 0, 0, u"alter Wert", u"anderer Wert", u"anderer Wert", {}, {},
       false},
      {"shared text by a long one", 0, 0, u"alter Wert", std::u16string(LongNew), other, {}, {}, false},
      {"plain text", 0, 0, std::u16string(LongOld), std::u16string(LongNew), other, {}, {}, false},
      {"compressed text", -1, 0, std::u16string(PackedOld), std::u16string(PackedNew), other, {}, {}, false},
      {"directly stored short text", 0, -1, u"alter Wert", u"neu", u"anderer Wert", {}, {}, false},
      {"plain text to empty", 0, 0, std::u16string(LongOld), u"", other, {}, {}, false},
      {"raw BLOB", 0, 0, u"", u"", other, Noise(1000, 1), Noise(600, 2), true},
      {"compressed BLOB", 0, 0, u"", u"", other, std::vector<uint8_t>(3000, 7), std::vector<uint8_t>(2000, 9),
       true},
      {"BLOB to null", 0, 0, u"", u"", other, Noise(1000, 3), {}, true},
  };
}

void SetText(Recordset& rs, std::u16string_view text) {
  FieldValue t;
  t.type = TypeText;
  SetFieldValue(rs, 3, t, text, false);
}

void SetBlob(Recordset& rs, const std::vector<uint8_t>& bytes) {
  FieldValue b = bytes.empty() ? Int32Value(0) : DataValue(TypeBlob, bytes);
  SetFieldValue(rs, 4, b, u"", false);
}

struct RowValues {
  bool found = false;
  std::u16string text;
  std::vector<uint8_t> blob;
};

RowValues ReadRowN(Recordset& rs, int32_t n) {
  RowValues row;
  if (!MoveToN(rs, n)) return row;
  row.found = true;
  FieldValue v;
  row.text = GetFieldValue(rs, 3, v);
  FieldValue b;
  GetFieldValue(rs, 4, b);
  if (b.state == StatusPresent) row.blob = b.data;
  return row;
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST_F(KillOrderTest, a_value_change_killed_at_any_write_leaves_the_old_value_or_the_new) {
  const std::u16string otherLater = u"noch ein Wert";
  for (const Replacement& c : Replacements()) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(std::filesystem::path(base));
    {
      auto made = CreateDatabase(base, c.compressTexts, c.directTexts);
      ASSERT_TRUE(made != nullptr);
      ASSERT_EQ(CreateTable(*made, u"T", DefaultTableKind, u"", u"", OwnSourceKind, u"ID,12,N,5,S,10,BL,11"), 0);
      Recordset* rs = OpenT(*made);
      ASSERT_TRUE(rs != nullptr);
      for (int32_t n : {1, 2}) {
        ASSERT_GT(AddRecord(*rs), 0);
        FieldValue v = Int32Value(n);
        SetFieldValue(*rs, 2, v, u"", false);
        SetText(*rs, n == 1 ? c.oldText : c.otherText);
        SetBlob(*rs, n == 1 ? c.oldBlob : Noise(500, 77));
      }
      CloseDatabase(std::move(made), 1);
    }
    const Work change = [&c](Database& d) {
      Recordset* rs = OpenT(d);
      if (rs == nullptr || !MoveToN(*rs, 1)) _exit(251);
      if (c.blob)
        SetBlob(*rs, c.newBlob);
      else
        SetText(*rs, c.newText);
    };
    KillAtEveryWrite(change, [&](Database& survivorDb) {
      Database* survivor = &survivorDb;
      Recordset* rs = OpenT(*survivor);
      ASSERT_TRUE(rs != nullptr);
      const RowValues a = ReadRowN(*rs, 1);
      ASSERT_TRUE(a.found);
      if (c.blob) {
        EXPECT_TRUE(a.blob == c.oldBlob || a.blob == c.newBlob) << "BLOB of " << a.blob.size() << " bytes";
      } else {
        EXPECT_TRUE(a.text == c.oldText || a.text == c.newText) << "text '" << Narrow(a.text) << "'";
      }
      auto expectOtherRowIntact = [&](const char* when) {
        const RowValues b = ReadRowN(*rs, 2);
        EXPECT_TRUE(b.found) << when;
        EXPECT_EQ(b.text, c.otherText) << when;
        EXPECT_EQ(b.blob, Noise(500, 77)) << when;
      };
      expectOtherRowIntact("after the kill");
      engine_check::ExpectTextNodeCountsMatch(*survivor, true);
      engine_check::ExpectFreeAreasUnreachable(*survivor);

      // A later change and the delete of row A do not reach row B, nor do
      // the texts and BLOBs of a new row that take the freed areas.
      ASSERT_TRUE(MoveToN(*rs, 1));
      SetText(*rs, u"ein dritter Wert");
      SetBlob(*rs, Noise(700, 5));
      expectOtherRowIntact("after a later change");
      ASSERT_TRUE(MoveToN(*rs, 1));
      survivor->lastError = 0;
      DeleteRecord(*rs, 0);
      EXPECT_EQ(survivor->lastError, 0);
      expectOtherRowIntact("after the delete");
      ASSERT_GT(AddRecord(*rs), 0);
      SetText(*rs, c.otherText == u"anderer Wert" ? otherLater : c.newText);
      SetBlob(*rs, Noise(300, 6));
      expectOtherRowIntact("after a new row");
      engine_check::ExpectTextNodeCountsMatch(*survivor, true);
      engine_check::ExpectFreeAreasUnreachable(*survivor);
      CloseRecordset(rs);
    });
  }
}

// ---- Removing a shared text with two subtrees -----------------------------

TEST_F(KillOrderTest, removing_a_shared_text_killed_at_any_write_never_reaches_a_subtree_twice) {
  // Right of the root: "m" with "f" ("c", "h") on the left and "t" ("p",
  // "w") on the right, one row each. Deleting the row of "m" removes its
  // node: "t" takes its place and "f" goes below "p".
  const std::vector<std::u16string> texts = {u"m", u"f", u"t", u"c", u"h", u"p", u"w"};
  MakeTable(u"T", u"ID,12,N,5,S,10");
  Recordset* rs = OpenT(*db);
  ASSERT_TRUE(rs != nullptr);
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_GT(AddRecord(*rs), 0);
    FieldValue v = Int32Value(static_cast<int32_t>(i));
    SetFieldValue(*rs, 2, v, u"", false);
    SetText(*rs, texts[i]);
  }
  CloseDatabase(std::move(db), 1);
  std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(base));

  const Work remove = [](Database& d) {
    Recordset* r = OpenT(d);
    if (r == nullptr || !MoveToN(*r, 0)) _exit(251);
    DeleteRecord(*r, 0);
  };
  const int writes = KillAtEveryWrite(remove, [&](Database& survivorDb) {
    Database* survivor = &survivorDb;
    engine_check::ExpectTextNodeCountsMatch(*survivor, true, true);
    Recordset* r = OpenT(*survivor);
    ASSERT_TRUE(r != nullptr);
    auto expectTexts = [&](std::vector<int32_t> rows, const char* when) {
      for (int32_t n : rows) EXPECT_EQ(ReadRowN(*r, n).text, texts[static_cast<size_t>(n)]) << when << ", row " << n;
    };
    expectTexts({1, 2, 3, 4, 5, 6}, "after the kill");
    // Removing texts of the left subtree and storing new ones that take
    // their space changes no other row.
    for (int32_t n : {1, 3}) {
      ASSERT_TRUE(MoveToN(*r, n));
      DeleteRecord(*r, 0);
    }
    for (std::u16string_view text : {u"f", u"g", u"d", u"e"}) {
      ASSERT_GT(AddRecord(*r), 0);
      SetText(*r, text);
    }
    expectTexts({2, 4, 5, 6}, "after later changes");
    engine_check::ExpectTextNodeCountsMatch(*survivor, true, true);
    engine_check::ExpectFreeAreasUnreachable(*survivor);
    CloseRecordset(r);
  });
  EXPECT_GT(writes, 1) << "the removal moves a subtree in a write of its own";
}

// ---- Rebalancing the shared-string tree ------------------------------------

TEST_F(KillOrderTest, a_rebalance_killed_at_any_write_never_makes_a_cycle) {
  // 160 texts in sorted order make a tree of depth 161, which maintenance
  // rebalances by rotations of three writes each.
  auto name = [](int i) {
    std::u16string t = u"r000";
    for (int d = 3, v = i; d >= 1; --d, v /= 10) t[static_cast<size_t>(d)] = static_cast<char16_t>(u'0' + v % 10);
    return t;
  };
  constexpr int kTexts = 160;
  MakeTable(u"T", u"ID,12,N,5,S,10");
  Recordset* rs = OpenT(*db);
  ASSERT_TRUE(rs != nullptr);
  for (int i = 0; i < kTexts; ++i) {
    ASSERT_GT(AddRecord(*rs), 0);
    FieldValue v = Int32Value(i);
    SetFieldValue(*rs, 2, v, u"", false);
    SetText(*rs, name(i));
  }
  CloseDatabase(std::move(db), 1);
  std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(base));

  const Work maintain = [](Database& d) {
    LockDatabase(d);
    MaintainTextTree(d, true);
    UnlockDatabase(d);
  };
  const int writes = KillAtEveryWrite(
      maintain,
      [&](Database& survivor) {
        // A cycle makes the census reach a node twice.
        engine_check::ExpectTextNodeCountsMatch(survivor, true, true);
        Recordset* r = OpenT(survivor);
        ASSERT_TRUE(r != nullptr);
        for (int i : {0, 1, kTexts / 2, kTexts - 1}) EXPECT_EQ(ReadRowN(*r, i).text, name(i)) << "row " << i;
        // A new text and a search still end.
        ASSERT_GT(AddRecord(*r), 0);
        SetText(*r, u"r0805");
        EXPECT_EQ(ReadRowN(*r, 0).text, name(0));
        CloseRecordset(r);
      },
      31);  // about 1,250 writes: every 31st meets each of a rotation's three in turn
  EXPECT_GT(writes, 300) << "the tree was rebalanced";
}

// ---- Replacing a comment or a default text ---------------------------------

TEST_F(KillOrderTest, a_comment_change_killed_at_any_write_leaves_the_old_comment_or_the_new) {
  MakeTable(u"T", u"ID,12,N,5,S,10");
  SetColumnComment(*db, u"T", u"N", u"alte Notiz");
  SetColumnComment(*db, u"T", u"S", u"eine andere Notiz, lang genug für sich allein");
  CloseDatabase(std::move(db), 1);
  std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(base));

  struct Change {
    const char* name;
    std::u16string text;
  };
  for (const Change& c : {Change{"shared by shared", u"neue Notiz"},
                          Change{"shared by a long one", u"eine neue Notiz, die für sich allein steht"},
                          Change{"cleared", u""}}) {
    SCOPED_TRACE(c.name);
    const Work change = [&c](Database& d) { SetColumnComment(d, u"T", u"N", c.text); };
    KillAtEveryWrite(change, [&](Database& survivorDb) {
      Database* survivor = &survivorDb;
      const std::u16string now = GetColumnComment(*survivor, u"T", u"N");
      EXPECT_TRUE(now == u"alte Notiz" || now == c.text) << Narrow(now);
      EXPECT_EQ(GetColumnComment(*survivor, u"T", u"S"), u"eine andere Notiz, lang genug für sich allein");
      engine_check::ExpectTextNodeCountsMatch(*survivor, true);
      engine_check::ExpectFreeAreasUnreachable(*survivor);
      SetColumnComment(*survivor, u"T", u"N", u"dritte Notiz");
      SetColumnComment(*survivor, u"T", u"N", u"");
      EXPECT_EQ(GetColumnComment(*survivor, u"T", u"S"), u"eine andere Notiz, lang genug für sich allein");
      engine_check::ExpectTextNodeCountsMatch(*survivor, true);
      engine_check::ExpectFreeAreasUnreachable(*survivor);
    });
  }
}

}  // namespace
