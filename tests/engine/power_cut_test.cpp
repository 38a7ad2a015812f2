// A power cut at any write or sync of a restructuring, of appends and
// deletes, or of a recovery that is itself cut, leaves a disk from which the
// next process opens a whole database that reads as before the section
// under way or after it, and never before a section that reported success
// (power_cut.h builds every image the disk may hold and checks each).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/table/alter_column.h"
#include "platform/core/memory_status.h"
#include "power_cut.h"
#include "record_test_support.h"

namespace {

using namespace record_test;
using power_cut::Acknowledge;

std::u16string Numbered(const char* prefix, int n) {
  std::u16string text(prefix, prefix + std::char_traits<char>::length(prefix));
  const std::string digits = std::to_string(n);
  text.append(digits.begin(), digits.end());
  return text;
}

std::u16string LongText(int n) {
  return Numbered("ein langer Text, der für sich steht und gepackt wird, Nummer ", n) + std::u16string(80, u'x');
}

FieldValue TextValue() {
  FieldValue v;
  v.type = TypeText;
  v.state = StatusPresent;
  return v;
}

// ---- The images themselves ----------------------------------------------------

using power_cut::BuildImage;
using power_cut::EventKind;
using power_cut::Keep;

power_cut::Event Write(int file, int64_t position, size_t length, uint8_t fill) {
  return {EventKind::Write, static_cast<int8_t>(file), position, std::vector<uint8_t>(length, fill)};
}
power_cut::Event Sync(int file) { return {EventKind::SyncFile, static_cast<int8_t>(file), 0, {}}; }

// A synced write is in every image; a later one, across two sectors, is
// lost, kept, or kept in one sector of the two; a new journal that no
// folder sync covered may be missing, and so may its synced bytes.
TEST(PowerCutImagesTest, a_cut_keeps_what_a_sync_covered_and_anything_of_the_rest_by_sectors) {
  power_cut::Recording r;
  r.base[power_cut::DatabaseFile] = {true, std::vector<uint8_t>(2048, 0)};
  r.events = {Write(power_cut::DatabaseFile, 100, 10, 1),
              Sync(power_cut::DatabaseFile),
              Write(power_cut::DatabaseFile, 1000, 48, 2),  // bytes 1000..1047: sectors 1 and 2
              {EventKind::SetLength, power_cut::DatabaseFile, 4096, {}},
              {EventKind::Create, power_cut::JournalFile, 0, {}},
              Write(power_cut::JournalFile, 0, 8, 3),
              Sync(power_cut::JournalFile)};
  const size_t end = r.events.size();
  EXPECT_EQ(power_cut::CutPoints(r).size(), end + 1);

  const power_cut::DiskImage none = BuildImage(r, end, {Keep::None, 0});
  ASSERT_TRUE(none[power_cut::DatabaseFile].present);
  const std::vector<uint8_t>& kept = none[power_cut::DatabaseFile].bytes;
  EXPECT_EQ(kept.size(), 2048u) << "the length change is lost";
  EXPECT_EQ(kept[100], 1) << "the synced write is kept";
  EXPECT_EQ(kept[1000], 0);
  EXPECT_FALSE(none[power_cut::JournalFile].present) << "the folder was not synced";

  const power_cut::DiskImage all = BuildImage(r, end, {Keep::All, 0});
  EXPECT_EQ(all[power_cut::DatabaseFile].bytes.size(), 4096u);
  EXPECT_EQ(all[power_cut::DatabaseFile].bytes[1000], 2);
  EXPECT_EQ(all[power_cut::DatabaseFile].bytes[1047], 2);
  ASSERT_TRUE(all[power_cut::JournalFile].present);
  EXPECT_EQ(all[power_cut::JournalFile].bytes, std::vector<uint8_t>(8, 3));

  // The mixes show each sector of the pending write alone, and a journal
  // that is there with its synced bytes.
  bool firstSectorOnly = false, secondSectorOnly = false, journalThere = false;
  for (uint64_t seed = 1; seed <= 64; ++seed) {
    const power_cut::DiskImage mix = BuildImage(r, end, {Keep::Mix, seed});
    EXPECT_EQ(mix[power_cut::DatabaseFile].bytes[100], 1);
    const std::vector<uint8_t>& bytes = mix[power_cut::DatabaseFile].bytes;
    firstSectorOnly = firstSectorOnly || (bytes[1000] == 2 && bytes[1024] == 0);
    secondSectorOnly = secondSectorOnly || (bytes[1000] == 0 && bytes[1024] == 2);
    if (mix[power_cut::JournalFile].present) {
      journalThere = true;
      EXPECT_EQ(mix[power_cut::JournalFile].bytes, std::vector<uint8_t>(8, 3));
    }
    EXPECT_TRUE(mix == BuildImage(r, end, {Keep::Mix, seed})) << "the same seed, the same image";
  }
  EXPECT_TRUE(firstSectorOnly && secondSectorOnly && journalThere);

  // A cut before the sync of the first write may lose it.
  EXPECT_EQ(BuildImage(r, 1, {Keep::None, 0})[power_cut::DatabaseFile].bytes[100], 0);
  EXPECT_EQ(BuildImage(r, 1, {Keep::All, 0})[power_cut::DatabaseFile].bytes[100], 1);
}

// A file deleted after the folder's last sync may still be there, with
// what was synced of it; after a folder sync it is gone.
TEST(PowerCutImagesTest, a_deletion_counts_only_once_its_folder_is_synced) {
  power_cut::Recording r;
  r.base[power_cut::JournalFile] = {true, std::vector<uint8_t>(16, 7)};
  r.events = {{EventKind::Delete, power_cut::JournalFile, 0, {}}, {EventKind::SyncFolder, -1, 0, {}}};
  const power_cut::DiskImage before = BuildImage(r, 1, {Keep::None, 0});
  ASSERT_TRUE(before[power_cut::JournalFile].present);
  EXPECT_EQ(before[power_cut::JournalFile].bytes, std::vector<uint8_t>(16, 7));
  EXPECT_FALSE(BuildImage(r, 1, {Keep::All, 0})[power_cut::JournalFile].present);
  EXPECT_FALSE(BuildImage(r, 2, {Keep::None, 0})[power_cut::JournalFile].present);
}

// The files on /dev/shm, where a sync is cheap; the memory guard and the
// clock as in the kill sweeps.
struct PowerCutTest : StorageTestBase {
  TempFolder folder{"/dev/shm"};
  std::u16string path = folder.File("base.dbs");
  std::u16string watched = folder.File("watched.dbs");
  std::unique_ptr<Database> db;

  void SetUp() override {
    platform::SetMemoryStatusOverride({0x7FFFFFFF, int64_t{8} << 30});
    StartManualClock();
    platform::ResetUiHooks();
    db = CreateDatabase(path, 0, 0);
    ASSERT_TRUE(db != nullptr);
    db->store.compressTexts = -1;
  }
  void TearDown() override {
    if (db) CloseDatabase(std::move(db), 1);
    platform::ClearMemoryStatusOverride();
    StorageTestBase::TearDown();
  }
  void MakeTable(std::u16string_view name, std::u16string_view columns) {
    ASSERT_EQ(CreateTable(*db, name, DefaultTableKind, u"", u"", OwnSourceKind, columns), 0)
        << "lastError " << db->lastError;
  }
  // The files as they stand once the database is closed: the base image.
  power_cut::DiskImage Base() {
    CloseDatabase(std::move(db), 1);
    return power_cut::ReadImage(path);
  }

  // T: a number, a text (shared with U or long), a BLOB, a large object in
  // every other row; U: the shared texts.
  void LayDownMixedTable() {
    MakeTable(u"T", u"K,5,S,10,B,11,G,21");
    MakeTable(u"U", u"S,10");
    Recordset* t = OpenTable(*db, u"T");
    Recordset* u = OpenTable(*db, u"U");
    ASSERT_TRUE(t != nullptr && u != nullptr);
    for (int k = 0; k < 6; ++k) {
      FieldValueSet set;
      set.count = 4;
      set.values[1] = Int32Value(k);
      set.values[2] = TextValue();
      set.texts[2] = k % 2 == 0 ? Numbered("geteilt ", k % 3) : LongText(k);
      set.values[3] = DataValue(TypeBlob, std::vector<uint8_t>(120 + 40 * k, static_cast<uint8_t>(k)));
      if (k % 2 == 0) set.values[4] = DataValue(TypeLargeObject, std::vector<uint8_t>(700, static_cast<uint8_t>(k + 1)));
      LockDatabase(*db);
      ASSERT_NE(InsertRecordValues(*t, set), 0);
      FieldValueSet shared;
      shared.count = 1;
      shared.values[1] = TextValue();
      shared.texts[1] = Numbered("geteilt ", k % 3);
      ASSERT_NE(InsertRecordValues(*u, shared), 0);
      UnlockDatabase(*db);
    }
    CloseRecordset(t);
    CloseRecordset(u);
  }

  struct Restructuring {
    const char* name;
    std::u16string column;
    FieldType type;
    int32_t mode;
    int32_t position;
    bool unheld;  // each write to the file at once (a handle in low-memory mode)
  };

  // Each restructuring on the mixed table, cut anywhere.
  void SweepRestructurings(const std::vector<Restructuring>& cases, int mixes) {
    LayDownMixedTable();
    const power_cut::DiskImage base = Base();
    for (const Restructuring& c : cases) {
      SCOPED_TRACE(c.name);
      const power_cut::Recording recording =
          power_cut::Record(folder, watched, base, power_cut::OnOpenDatabase([&c](Database& d) {
            if (c.unheld) d.file.lowMemory = 1;
            if (AlterColumn(d, u"T", c.column, c.type, c.mode, c.position, false) != 0) return false;
            Acknowledge();
            return true;
          }));
      power_cut::Sweep(folder, recording, {mixes, 11}, c.name);
    }
  }
};

TEST_F(PowerCutTest, an_inserted_column_cut_anywhere_is_there_whole_or_not_at_all) {
  SweepRestructurings({{"alter_insert", u"N", TypeInt32, AlterInsert, 2, false},
                       {"alter_insert_each_write_at_once", u"N", TypeAutoNumber, AlterInsert, 2, true}},
                      4);
}

TEST_F(PowerCutTest, a_deleted_text_or_large_object_column_cut_anywhere_is_gone_whole_or_kept_whole) {
  SweepRestructurings({{"alter_delete_shared_text", u"S", 0, AlterDelete, 0, false},
                       {"alter_delete_large_objects", u"G", 0, AlterDelete, 0, false}},
                      4);
}

TEST_F(PowerCutTest, a_retyped_text_or_blob_column_cut_anywhere_reads_old_or_new) {
  SweepRestructurings({{"alter_retype_shared_text", u"S", TypeInt32, AlterChangeType, 0, false},
                       {"alter_retype_blob", u"B", TypeInt16, AlterChangeType, 0, false}},
                      4);
}

// Each append its own section, a large object in each (the large-object
// file made by the first), then a run of deletes in one section: the disk
// starts without a journal and without a large-object file.
TEST_F(PowerCutTest, appends_and_deletes_cut_anywhere_keep_every_section_that_reported_success) {
  MakeTable(u"T", u"N,5,S,10,L,10,G,21");
  MakeTable(u"U", u"S,10");
  {
    Recordset* t = OpenTable(*db, u"T");
    Recordset* u = OpenTable(*db, u"U");
    ASSERT_TRUE(t != nullptr && u != nullptr);
    LockDatabase(*db);
    for (int n = 0; n < 8; ++n) {
      FieldValueSet set;
      set.count = 3;
      set.values[1] = Int32Value(n);
      set.values[2] = TextValue();
      set.texts[2] = Numbered("Sorte ", n % 4);
      set.values[3] = TextValue();
      set.texts[3] = LongText(n);
      ASSERT_NE(InsertRecordValues(*t, set), 0);
    }
    for (int n = 0; n < 4; ++n) {
      FieldValueSet set;
      set.count = 1;
      set.values[1] = TextValue();
      set.texts[1] = Numbered("Sorte ", n);
      ASSERT_NE(InsertRecordValues(*u, set), 0);
    }
    UnlockDatabase(*db);
    CloseRecordset(t);
    CloseRecordset(u);
  }
  power_cut::DiskImage base = Base();
  base[power_cut::JournalFile] = {};
  ASSERT_FALSE(base[power_cut::LargeObjectFile].present);
  const power_cut::Recording recording =
      power_cut::Record(folder, watched, base, power_cut::OnOpenDatabase([](Database& d) {
        d.store.compressTexts = -1;
        Recordset* rs = OpenTable(d, u"T");
        if (rs == nullptr) return false;
        for (int n = 100; n < 103; ++n) {
          FieldValueSet set;
          set.count = 4;
          set.values[1] = Int32Value(n);
          set.values[2] = TextValue();
          set.texts[2] = Numbered(n % 2 == 0 ? "Sorte " : "neu ", n % 4);
          set.values[3] = TextValue();
          set.texts[3] = LongText(n);
          set.values[4] = DataValue(TypeLargeObject, std::vector<uint8_t>(900 + 300 * (n - 100), static_cast<uint8_t>(n)));
          LockDatabase(d);
          const bool added = InsertRecordValues(*rs, set) != 0;
          UnlockDatabase(d);
          if (!added) return false;
          Acknowledge();
        }
        LockDatabase(d);
        int position = 0;
        for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
          if (position++ % 3 == 0) DeleteRecord(*rs, 0);
        }
        UnlockDatabase(d);
        Acknowledge();
        CloseRecordset(rs);
        return true;
      }));
  power_cut::Sweep(folder, recording, {4, 23}, "appends_and_deletes");
}

// A cut leaves the database half overwritten beside a valid journal; the
// recovery of that image, cut again at any of its writes and syncs, leaves
// an image whose recovery (done again) gives the database as it was before.
TEST_F(PowerCutTest, a_recovery_cut_anywhere_is_done_again_to_the_same_end) {
  LayDownMixedTable();
  const power_cut::DiskImage base = Base();
  const power_cut::Recording cutShort =
      power_cut::Record(folder, watched, base, power_cut::OnOpenDatabase([](Database& d) {
        if (AlterColumn(d, u"T", u"G", 0, AlterDelete, 0, false) != 0) return false;
        Acknowledge();
        return true;
      }));
  ASSERT_FALSE(cutShort.events.empty());
  // Two images to recover, each beside a valid journal: the latest cut
  // before the first success with every write made so far in the
  // database (what its recovery writes back is the most there is), and
  // the latest with database writes still pending, taken in part.
  static const uint8_t magic[8] = {'V', 'R', 'N', 'J', 'R', 'N', 'L', '1'};
  const auto journalValid = [](const power_cut::DiskImage& image) {
    const power_cut::FileImage& journal = image[power_cut::JournalFile];
    return journal.present && journal.bytes.size() > 44 && std::equal(magic, magic + 8, journal.bytes.begin());
  };
  size_t firstSuccess = 0;
  while (firstSuccess < cutShort.events.size() &&
         cutShort.events[firstSuccess].kind != power_cut::EventKind::Acknowledged) {
    ++firstSuccess;
  }
  size_t allWritten = 0, halfWritten = 0;
  for (size_t cut = 1; cut < firstSuccess; ++cut) {
    const power_cut::DiskImage none = power_cut::BuildImage(cutShort, cut, {power_cut::Keep::None, 0});
    const power_cut::DiskImage all = power_cut::BuildImage(cutShort, cut, {power_cut::Keep::All, 0});
    const bool written = all[power_cut::DatabaseFile] != base[power_cut::DatabaseFile];
    if (written && journalValid(all)) allWritten = cut;
    if (written && journalValid(none) && none[power_cut::DatabaseFile] != all[power_cut::DatabaseFile]) halfWritten = cut;
  }
  ASSERT_GT(allWritten, 0u) << "no cut leaves a journal to recover";
  ASSERT_GT(halfWritten, 0u) << "no cut leaves a journal beside a database written in part";
  power_cut::Choice inPart{power_cut::Keep::Mix, 0};
  for (uint64_t seed = 1; seed < 100 && inPart.seed == 0; ++seed) {
    const auto db = [&](power_cut::Choice choice) {
      return power_cut::BuildImage(cutShort, halfWritten, choice)[power_cut::DatabaseFile];
    };
    const power_cut::FileImage mixed = db({power_cut::Keep::Mix, seed});
    if (mixed != db({power_cut::Keep::None, 0}) && mixed != db({power_cut::Keep::All, 0})) inPart.seed = seed;
  }
  ASSERT_NE(inPart.seed, 0u);
  const struct {
    const char* name;
    size_t cut;
    power_cut::Choice choice;
  } cases[] = {{"recovery_of_all_written", allWritten, {power_cut::Keep::All, 0}},
               {"recovery_of_a_part_written", halfWritten, inPart}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const power_cut::DiskImage left = power_cut::BuildImage(cutShort, c.cut, c.choice);
    EXPECT_EQ(power_cut::CheckImage(folder, left).census, power_cut::CheckImage(folder, base).census)
        << "the image left by the cut recovers to the database as it was";
    const power_cut::Recording recovery =
        power_cut::Record(folder, watched, left, [](const std::u16string& database) {
          auto d = OpenDatabase(database, 0, 1);
          if (!d) return false;
          Acknowledge();
          CloseDatabase(std::move(d), 1);
          return true;
        });
    power_cut::Plan plan{6, 31};
    plan.changes = false;
    power_cut::Sweep(folder, recovery, plan, c.name);
  }
}

}  // namespace
