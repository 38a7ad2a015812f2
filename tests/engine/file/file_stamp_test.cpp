// The stamps the caches above the file layer keep: what each kind survives
// and what voids it, made by the file layer's own operations (a page load,
// a write, a lock section, a dropped cache), so that an operation that
// forgets to count its change shows as a stamp that still holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/file/file_stamp.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// The tests take a stamp of each kind, run one file layer operation and ask which stamps still
// hold. TakeAll goes through this array, VoidedBy runs the operation between taking and checking,
// and NameOf turns the voided kinds into text. VoidedBy reports in the order of this array, so the
// exact comparisons with a Kinds list depend on it. SetUp gives each test a new file and handle
// under a manual clock.
constexpr std::array<StampKind, kStampKinds> kKinds = {
    StampKind::Bytes,        StampKind::BytesInPlace, StampKind::SharedText, StampKind::Reads,
    StampKind::Commits,      StampKind::RecordBuffer, StampKind::Chains,     StampKind::LockSection,
    StampKind::SectionBytes, StampKind::TreeRoot,     StampKind::HeldBatch,  StampKind::LockTaking};

const char* NameOf(StampKind kind) {
  // Indexed by the numeric value of the enum, so the names must stand in the order in which
  // StampKind declares its values, and a new kind needs a name here too.
  static constexpr const char* kNames[] = {"Bytes",   "BytesInPlace", "SharedText", "Reads",
                                           "Commits", "RecordBuffer", "Chains",     "LockSection",
                                           "SectionBytes", "TreeRoot", "HeldBatch", "LockTaking"};
  return kNames[static_cast<std::size_t>(kind)];
}

struct FileStampTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("stamps.dbs");
  std::unique_ptr<Database> db;

  void SetUp() override {
    StartManualClock();
    std::vector<uint8_t> file = NewHeader();
    // Slot 64 is bit 63 of the user mask, the number the handle is opened with below.
    WriteU64(file.data() + kHeaderUserMask, uint64_t{1} << 63);
    file.resize(8 * kPageSize);
    WriteWholeFile(path, file);
    db = OpenHandle(path, 64);
  }

  std::array<FileStamp, kStampKinds> TakeAll() const {
    std::array<FileStamp, kStampKinds> stamps;
    for (std::size_t k = 0; k < kStampKinds; ++k) stamps[k] = TakeFileStamp(db->file, kKinds[k]);
    return stamps;
  }
  // The kinds whose stamps, taken before `change`, no longer hold after it.
  std::vector<std::string> VoidedBy(const std::function<void()>& change) {
    // All stamps are taken before the change, so a single run of it is judged for every kind at
    // once.
    const auto stamps = TakeAll();
    change();
    std::vector<std::string> voided;
    for (std::size_t k = 0; k < kStampKinds; ++k)
      if (!stamps[k].Holds(db->file)) voided.push_back(NameOf(kKinds[k]));
    return voided;
  }
};

using Kinds = std::vector<std::string>;

TEST_F(FileStampTest, a_stamp_holds_when_taken_and_one_never_taken_never_holds) {
  for (const StampKind kind : kKinds) {
    EXPECT_TRUE(TakeFileStamp(db->file, kind).Holds(db->file)) << NameOf(kind);
    // Only the kind is filled in: a cache that was never filled must not pass as valid, even on a
    // fresh handle.
    FileStamp never;
    never.kind = kind;
    EXPECT_FALSE(never.Holds(db->file)) << NameOf(kind);
  }
}

TEST_F(FileStampTest, a_page_load_voids_the_bytes_but_not_the_shared_texts) {
  uint8_t byte = 0;
  EXPECT_EQ(VoidedBy([&] { ReadAt(*db, 5 * kPageSize, &byte, 1); }),
            (Kinds{"Bytes", "BytesInPlace", "SectionBytes"}));
  // Offset 1 lies in the page just loaded, so nothing is read from the file and no stamp may fall.
  EXPECT_EQ(VoidedBy([&] { ReadAt(*db, 5 * kPageSize + 1, &byte, 1); }), Kinds{}) << "the page is cached";
}

TEST_F(FileStampTest, a_lock_section_voids_what_another_process_may_have_changed_meanwhile) {
  const Kinds taken = VoidedBy([&] { ASSERT_EQ(LockDatabase(*db), 0); });
  // Bytes, BytesInPlace and SharedText are in neither list: the test leaves open what taking the
  // lock does to them.
  for (const char* kind : {"Reads", "RecordBuffer", "LockSection", "SectionBytes", "TreeRoot", "LockTaking"})
    EXPECT_NE(std::find(taken.begin(), taken.end(), kind), taken.end()) << kind;
  for (const char* kind : {"Commits", "Chains", "HeldBatch"})
    EXPECT_EQ(std::find(taken.begin(), taken.end(), kind), taken.end()) << kind;
  EXPECT_EQ(VoidedBy([&] { ASSERT_EQ(LockDatabase(*db), 0); }), Kinds{}) << "a nested section is the same one";
  UnlockDatabase(*db);
  UnlockDatabase(*db);
}

TEST_F(FileStampTest, a_write_voids_every_kind_of_the_bytes) {
  // Locking comes before the stamps are taken, so that only the write itself can void them.
  ASSERT_EQ(LockDatabase(*db), 0);
  const std::array<uint8_t, 4> bytes = {1, 2, 3, 4};
  const Kinds voided = VoidedBy([&] { WriteAt(*db, 6 * kPageSize, bytes.data(), 4); });
  for (const char* kind : {"Bytes", "BytesInPlace", "SharedText", "Reads", "SectionBytes"})
    EXPECT_NE(std::find(voided.begin(), voided.end(), kind), voided.end()) << kind;
  for (const char* kind : {"Commits", "RecordBuffer", "Chains", "LockSection", "LockTaking"})
    EXPECT_EQ(std::find(voided.begin(), voided.end(), kind), voided.end()) << kind;
  UnlockDatabase(*db);
}

TEST_F(FileStampTest, a_dropped_cache_voids_the_shared_texts_and_releases_its_pages) {
  uint8_t byte = 0;
  // Loads a page first, so that the stamps are taken with a page in the cache for the drop to
  // release.
  ReadAt(*db, 5 * kPageSize, &byte, 1);
  const Kinds voided = VoidedBy([&] { DropPageCache(*db); });
  for (const char* kind : {"Bytes", "BytesInPlace", "SharedText", "Reads", "SectionBytes"})
    EXPECT_NE(std::find(voided.begin(), voided.end(), kind), voided.end()) << kind;
  for (const char* kind : {"Commits", "RecordBuffer", "Chains", "LockTaking"})
    EXPECT_EQ(std::find(voided.begin(), voided.end(), kind), voided.end()) << kind;
}

}  // namespace
