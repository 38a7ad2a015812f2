// UPDATE statements, each one lock section, cut by a power cut at any write
// or sync: the disk left behind opens to a whole database in which every
// statement that returned is done and the one under way is done or not
// begun (../engine/power_cut.h builds and checks every image).

#include <gtest/gtest.h>

#include <string>

#include "../engine/power_cut.h"
#include "../engine/record_test_support.h"
#include "platform/core/memory_status.h"
#include "query/statements/update_statement.h"

namespace {

using namespace record_test;

std::u16string Numbered(const char* prefix, int n) {
  std::u16string text(prefix, prefix + std::char_traits<char>::length(prefix));
  const std::string digits = std::to_string(n);
  text.append(digits.begin(), digits.end());
  return text;
}

struct UpdatePowerCutTest : StorageTestBase {
  TempFolder folder{"/dev/shm"};
  void SetUp() override {
    platform::SetMemoryStatusOverride({0x7FFFFFFF, int64_t{8} << 30});
    StartManualClock();
    platform::ResetUiHooks();
  }
  void TearDown() override {
    platform::ClearMemoryStatusOverride();
    StorageTestBase::TearDown();
  }
};

TEST_F(UpdatePowerCutTest, updates_cut_anywhere_keep_every_statement_that_returned) {
  const std::u16string path = folder.File("base.dbs");
  {
    auto db = CreateDatabase(path, 0, 0);
    ASSERT_TRUE(db != nullptr);
    db->store.compressTexts = -1;
    ASSERT_EQ(CreateTable(*db, u"T", DefaultTableKind, u"", u"", OwnSourceKind, u"N,5,S,10,L,10,B,11"), 0);
    ASSERT_EQ(CreateTable(*db, u"U", DefaultTableKind, u"", u"", OwnSourceKind, u"S,10"), 0);
    Recordset* t = OpenTable(*db, u"T");
    Recordset* u = OpenTable(*db, u"U");
    ASSERT_TRUE(t != nullptr && u != nullptr);
    LockDatabase(*db);
    for (int n = 0; n < 40; ++n) {
      FieldValueSet set;
      set.count = 4;
      set.values[1] = Int32Value(n);
      for (int i : {2, 3}) {
        set.values[i].type = TypeText;
        set.values[i].state = StatusPresent;
      }
      set.texts[2] = Numbered("Sorte ", n % 9);
      set.texts[3] = Numbered("ein langer Text, der gepackt gespeichert wird, Zeile ", n) + std::u16string(60, u'y');
      if (n % 3 == 0) set.values[4] = DataValue(TypeBlob, std::vector<uint8_t>(90 + n, static_cast<uint8_t>(n)));
      ASSERT_NE(InsertRecordValues(*t, set), 0);
      if (n < 9) {
        FieldValueSet shared;
        shared.count = 1;
        shared.values[1].type = TypeText;
        shared.values[1].state = StatusPresent;
        shared.texts[1] = Numbered("Sorte ", n);
        ASSERT_NE(InsertRecordValues(*u, shared), 0);
      }
    }
    UnlockDatabase(*db);
    CloseRecordset(t);
    CloseRecordset(u);
    CloseDatabase(std::move(db), 1);
  }
  const power_cut::DiskImage base = power_cut::ReadImage(path);
  // A few rows, then every row: each statement reports success when it
  // returns its count.
  const power_cut::Recording recording = power_cut::Record(
      folder, folder.File("watched.dbs"), base, power_cut::OnOpenDatabase([](Database& d) {
        d.store.compressTexts = -1;
        if (ExecuteUpdateStatement(d, u"update S = ('Art ' + N), L = (L + '!') from T where N < 6", false) != 6)
          return false;
        power_cut::Acknowledge();
        if (ExecuteUpdateStatement(d, u"update S = ('Neu ' + N), L = (L + '?') from T", false) != 40) return false;
        power_cut::Acknowledge();
        return true;
      }));
  power_cut::Sweep(folder, recording, {4, 17}, "update");
}

}  // namespace
