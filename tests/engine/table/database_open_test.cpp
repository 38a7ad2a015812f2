// Opening, creating and closing: the header-only file, registration in the
// user slots, the header's free-area pool, the unclean-open counter, the
// saved-query table and the stale use counts.

#include "engine/table/database_open.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/store/blob.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/file/journal.h"
#include "engine/record/field_access.h"
#include "engine/store/packed_block.h"
#include "engine/record/table_layout.h"
#include "platform/core/ui_hooks.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// Opens, creates and closes database files and compares the raw header bytes before, during and
// after. Most tests lay down a header by hand, open it and read the file again, because the header
// is what several processes share: the mask of user slots, the lock byte, the count of opens
// without close, the catalog fields and the pool of free areas. An opener that finds nobody else
// in the file may repair what a crashed process left there; one that finds company must leave it
// alone. For this reason many tests hold a second handle, and two of them fork a real second
// process.
struct DatabaseOpenTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("open.dbs");
  void SetUp() override { platform::ResetUiHooks(); }
};

// Reads 32 bits at a byte offset of the file; the caller sees to it that offset + 4 is within the
// data.
std::int32_t HeaderInt32(const std::vector<uint8_t>& file, int offset) { return ReadI32(file.data() + offset); }

// The open itself has to add SysQueries to a file that is nothing but a header. The expected
// offsets follow from a 5-byte record head and the column sizes: 8 bytes each for types 10 and 9
// and 1 byte for type 3, so the last column starts at 45 and the record has 46 bytes.
TEST_F(DatabaseOpenTest, header_only_file_opens_with_the_saved_query_table) {
  WriteWholeFile(path, NewHeader());
  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  ASSERT_EQ(db->table.tables.size(), 1u);
  EXPECT_EQ(db->table.tables[0].name, u"SysQueries");
  TableHeader h;
  ASSERT_TRUE(LoadTableHeader(*db, db->table.tables[0].position, h));
  EXPECT_EQ(h.columnCount, 6);
  EXPECT_EQ(h.recordLength, 46);
  EXPECT_EQ(h.tableKind, 255);
  EXPECT_EQ(h.useCount, 1) << "OpenDatabase keeps SysQueries open";
  ColumnBlockBytes bytes{};
  ASSERT_TRUE(LoadColumnBlock(*db, h, bytes));
  const int types[] = {10, 10, 9, 9, 10, 3};
  const int offsets[] = {5, 13, 21, 29, 37, 45};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(bytes[i], types[i - 1]) << "type of column " << i;
    EXPECT_EQ(ReadI16(bytes.data() + 256 + 2 * i), offsets[i - 1]) << "offset of column " << i;
  }
  ASSERT_TRUE(db->record.savedQueryRecordset != nullptr);
  EXPECT_EQ(db->record.savedQueryRecordset->kind, TableCursor);
  // Kept before the close, which takes db away. The use count is the first 16-bit value of the
  // table header, so it is read straight from this position.
  const std::int32_t position = db->table.tables[0].position;
  CloseDatabase(std::move(db), 1);
  const auto file = ReadWholeFile(path);
  EXPECT_EQ(ReadI16(file.data() + position), 0) << "the use count falls back at close";
}

TEST_F(DatabaseOpenTest, file_shorter_than_header_is_refused) {
  auto header = NewHeader();
  // Just short of a full header; the refusal cases further down use 65,584 bytes to get past the
  // length check.
  header.resize(65582);
  WriteWholeFile(path, header);
  EXPECT_TRUE(OpenDatabase(path, 0, 1) == nullptr);
  EXPECT_EQ(ReadWholeFile(path).size(), 65582u) << "the refused file is not grown";
  EXPECT_TRUE(OpenDatabase(folder.File("missing.dbs"), 0, 1) == nullptr);
  EXPECT_FALSE(platform::FileExists(folder.File("missing.dbs"))) << "a missing file is not created";
}

TEST_F(DatabaseOpenTest, wrong_magic_or_format_version_is_refused_untouched) {
  struct Case {
    int offset;
    uint8_t value;
    const char* why;
    bool othersHaveItOpen;  // an older version is converted only by a process alone with it
  } cases[] = {
      {0, 'X', "magic", false},
      {43, 3, "older format version, file in use", true},
      {43, 5, "newer format version", false},
  };
  for (const Case& c : cases) {
    auto header = NewHeader();
    header[c.offset] = c.value;
    // Marks slots 1 and 3 as taken. A first opener would drop such a stale mask, so finding it
    // unchanged shows that the refusal came before registration.
    WriteU64(header.data() + kHeaderUserMask, 0x5);
    WriteWholeFile(path, header);
    // Lives for one round of the loop, so the file is released before the next case rewrites it.
    std::unique_ptr<platform::File> holder;
    if (c.othersHaveItOpen)
      holder = platform::OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
    EXPECT_TRUE(OpenDatabase(path, 0, 1) == nullptr) << c.why;
    EXPECT_EQ(ReadWholeFile(path), header) << c.why;
  }
}

// Every refusal says why: the caller has no handle to read an error from.
TEST_F(DatabaseOpenTest, each_refusal_gives_its_code_and_text) {
  struct Case {
    const char* why;
    size_t size;           // bytes of the laid-down file, 0 for none
    int offset;            // header byte to change, -1 for none
    uint8_t value;
    bool othersHaveItOpen;
    std::int32_t code;
    std::u16string text;
  };
  const Case cases[] = {
      {"missing", 0, -1, 0, false, ErrFileAccess, u"Datei nicht gefunden"},
      {"shorter than the header", 65582, -1, 0, false, ErrDamagedData, u"Datei kürzer als ein Dateikopf"},
      {"wrong magic", 65584, 0, 'X', false, ErrDamagedData, u"keine Datenbankdatei"},
      {"wrong magic, file in use", 65584, 3, 'm', true, ErrDamagedData, u"keine Datenbankdatei"},
      {"older format version, file in use", 65584, 43, 3, true, ErrFormatVersion, u"Formatversion 3"},
      {"newer format version, file in use", 65584, 43, 5, true, ErrFormatVersion, u"Formatversion 5"},
      {"all 64 slots taken", 65584, 4, 0xFF, true, ErrNoUserSlot, u"alle 64 Benutzerplätze belegt"},
  };
  for (const Case& c : cases) {
    // Each case starts without a file, so bytes from the round before cannot decide the result.
    platform::DeleteFileByName(path);
    if (c.size != 0) {
      auto header = NewHeader();
      header.resize(c.size);
      // Offset 4 stands for the whole user mask: all eight bytes are set, not the single byte
      // given in the case.
      if (c.offset == 4) {
        WriteU64(header.data() + kHeaderUserMask, ~uint64_t{0});
      } else if (c.offset >= 0) {
        header[static_cast<size_t>(c.offset)] = c.value;
      }
      WriteWholeFile(path, header);
    }
    std::unique_ptr<platform::File> holder;
    if (c.othersHaveItOpen) {
      holder = platform::OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
      ASSERT_TRUE(holder != nullptr) << c.why;
    }
    // Filled with old values on purpose, so the test notices a refusal that leaves either field
    // unwritten.
    OpenRefusal refusal{1, u"stale"};
    EXPECT_TRUE(OpenDatabase(path, 0, 1, &refusal) == nullptr) << c.why;
    EXPECT_EQ(refusal.code, c.code) << c.why;
    EXPECT_EQ(refusal.text, c.text) << c.why;
  }

  WriteWholeFile(path, NewHeader());
  OpenRefusal refusal{ErrFileAccess, u"stale"};
  auto db = OpenDatabase(path, 0, 1, &refusal);
  ASSERT_TRUE(db != nullptr);
  EXPECT_EQ(refusal.code, 0) << "an open clears what an earlier refusal left";
  EXPECT_EQ(refusal.text, u"");
  CloseDatabase(std::move(db), 1);
}

// A folder where the journal cannot be made: its path is taken by a
// directory, which no one can open as a file, not even root. The open is
// refused before it writes: the file keeps every byte, the catalog version
// at 21 and the registration bytes included, whether this process would be
// the first opener or another one has the file open.
TEST_F(DatabaseOpenTest, an_open_refused_for_its_journal_leaves_the_file_as_it_was) {
  {
    // A complete open and close first: the file gets real tables and a catalog version beyond 1,
    // and nobody has it open when the journal's path is blocked.
    auto db = CreateDatabase(path, 0, 0);
    ASSERT_TRUE(db != nullptr);
    ASSERT_EQ(CreateTable(*db, u"T", DefaultTableKind, u"", u"", OwnSourceKind, u"a,5"), 0);
    CloseDatabase(std::move(db), 1);
  }
  const std::filesystem::path journal(JournalPathFor(path));
  // A journal file left by the first part would keep the directory from taking its name. If there
  // is none, remove simply returns false.
  std::filesystem::remove(journal);
  ASSERT_TRUE(std::filesystem::create_directory(journal));
  const std::vector<uint8_t> before = ReadWholeFile(path);
  // If the version were already 1, a first opener setting it to 1 would change no byte and the
  // comparison below could not notice.
  ASSERT_NE(HeaderInt32(before, HeaderCatalogVersionOffset), 1) << "the first opener's write would show";

  for (const bool othersHaveItOpen : {false, true}) {
    std::unique_ptr<platform::File> holder;
    if (othersHaveItOpen)
      holder = platform::OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
    OpenRefusal refusal;
    EXPECT_TRUE(OpenDatabase(path, 0, 1, &refusal) == nullptr) << othersHaveItOpen;
    EXPECT_EQ(refusal.code, ErrFileAccess) << othersHaveItOpen;
    EXPECT_EQ(refusal.text, u"Journaldatei kann nicht geöffnet werden") << othersHaveItOpen;
    EXPECT_EQ(ReadWholeFile(path), before) << othersHaveItOpen;
  }

  // With the directory gone the journal can be made again, which shows that the journal's path was
  // the sole reason for the refusals.
  std::filesystem::remove(journal);
  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr) << "with its journal the same file opens";
  EXPECT_NE(FindTable(*db, u"T"), 0);
  CloseDatabase(std::move(db), 1);
}

// A file held without sharing by another handle (a real exclusive open) is
// refused once the opener's few pauses have not seen it released.
TEST_F(DatabaseOpenTest, a_file_held_without_sharing_is_refused_after_a_bounded_wait) {
  // With the clock under the test's control the pauses between attempts need not pass in real
  // time.
  StartManualClock();
  WriteWholeFile(path, NewHeader());
  auto owner = OpenDatabase(path, 1, 1);
  ASSERT_TRUE(owner != nullptr);
  // Static, so the hook can count without capturing anything, and set to 0 here because a static
  // keeps its value if the test is run again in the same process.
  static int pauses;
  pauses = 0;
  SetOpenRetryHook([](int) { ++pauses; });
  OpenRefusal refusal;
  EXPECT_TRUE(OpenDatabase(path, 0, 1, &refusal) == nullptr);
  // The hook has to be removed before other opens follow, or they would go on counting here.
  SetOpenRetryHook(nullptr);
  EXPECT_EQ(pauses, OpenShareRetries);
  EXPECT_EQ(refusal.code, ErrFileAccess);
  EXPECT_EQ(refusal.text, u"Datei von einem anderen Benutzer exklusiv geöffnet");
  CloseDatabase(std::move(owner), 1);
  const auto file = ReadWholeFile(path);
  EXPECT_EQ(ReadU64(file.data() + kHeaderUserMask), 0u) << "the refused opener registered nothing";
}

// Another process holds the share lock without sharing for a moment, as the
// first opener's probe does: an opener that meets it waits and opens. The
// probe is let go from the opener's first pause, so no timing decides it.
TEST_F(DatabaseOpenTest, an_opener_that_meets_another_process_probing_waits_and_opens) {
  WriteWholeFile(path, NewHeader());
  // The pipes are static so that the retry hook, which captures nothing, can reach them.
  static int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Each side closes the ends it does not use. If the child kept its copy of the write end of
    // toChild, its read would never see the end of the pipe after the parent gave up, and the
    // child would hang.
    close(toChild[1]);
    close(toParent[0]);
    auto probe = platform::OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
    // Tells the parent whether the exclusive open worked, so the parent does not start before the
    // probe is held.
    char byte = probe ? 1 : 0;
    if (write(toParent[1], &byte, 1) != 1) _exit(2);
    if (read(toChild[0], &byte, 1) != 1) _exit(3);  // the parent gave up
    // The probe has to be dropped before the reply is written, since the parent tries again as
    // soon as it reads that byte.
    probe.reset();
    if (write(toParent[1], &byte, 1) != 1) _exit(4);
    // Ends the child without running destructors or the rest of the test program; otherwise it
    // would remove the temporary folder the parent still uses.
    _exit(0);
  }
  close(toChild[0]);
  close(toParent[1]);
  char held = 0;
  ASSERT_EQ(read(toParent[0], &held, 1), 1);
  ASSERT_EQ(held, 1) << "the child holds the probe";
  static int pauses;
  pauses = 0;
  // The first pause sends the child one byte and blocks until the reply, so the next attempt finds
  // the file free. Exactly one pause is therefore expected.
  SetOpenRetryHook([](int) {
    if (++pauses != 1) return;
    char byte = 1;
    // Let the probe go and wait until it is gone.
    if (write(toChild[1], &byte, 1) != 1 || read(toParent[0], &byte, 1) != 1) ADD_FAILURE();
  });
  OpenRefusal refusal;
  auto db = OpenDatabase(path, 0, 1, &refusal);
  SetOpenRetryHook(nullptr);
  EXPECT_TRUE(db != nullptr) << "refused with " << refusal.code;
  EXPECT_EQ(pauses, 1);
  close(toChild[1]);  // lets a child that was never asked end
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (db) CloseDatabase(std::move(db), 1);
  close(toParent[0]);
}

// Builds the expected header from an empty one plus the fields that creating and registering
// change, then compares every byte, so an unexpected write anywhere in the header shows too.
TEST_F(DatabaseOpenTest, new_database_header_matches_its_fixture) {
  StartManualClock();
  auto db = CreateDatabase(path, 0, 0);
  ASSERT_TRUE(db != nullptr);
  const auto file = ReadWholeFile(path);
  ASSERT_GE(file.size(), static_cast<size_t>(kFileHeaderSize));
  ASSERT_EQ(db->table.tables.size(), 1u);
  std::vector<uint8_t> expected = NewHeader();
  // The mask starts at byte 4 with its low byte first. Slot 64 is bit 63, the top bit of byte 4 +
  // 7 = 11.
  expected[11] = 0x80;  // UserMask: slot 64
  expected[13] = 64;    // LastHolder
  expected[15] = 1;     // WriteGeneration: moved once by the writes of the registration
  WriteI32(expected.data() + 21, 2);  // catalog version: 1, then + 1 for SysQueries
  WriteI32(expected.data() + 25, db->table.tables[0].position);
  WriteI32(expected.data() + 29, 1);  // one open without close
  // The place of the text tree root is not fixed, so it is copied from the file; the check below
  // requires that it lies behind the header.
  WriteI32(expected.data() + 39, HeaderInt32(file, 39));  // text tree root, wherever it was put
  EXPECT_GE(HeaderInt32(file, 39), kFileHeaderSize);
  EXPECT_GE(db->table.tables[0].position, kFileHeaderSize);
  for (int i = 0; i < kFileHeaderSize; ++i) {
    if (file[i] != expected[i]) {
      ADD_FAILURE() << "header byte " << i << " is " << int(file[i]) << ", expected " << int(expected[i]);
      // Stops at the first difference, as one shifted field would otherwise report thousands of
      // bytes.
      break;
    }
  }
  CloseDatabase(std::move(db), 1);
  // After the close no slot is taken, the lock byte is 0 and the count of opens without close is
  // back at 0.
  const auto closed = ReadWholeFile(path);
  EXPECT_EQ(ReadU64(closed.data() + 4), 0u);
  EXPECT_EQ(closed[12], 0);
  EXPECT_EQ(HeaderInt32(closed, 29), 0);
}

TEST_F(DatabaseOpenTest, create_sets_the_text_option_bytes_and_close_writes_them_back) {
  auto db = CreateDatabase(path, -1, 0);
  ASSERT_TRUE(db != nullptr);
  EXPECT_EQ(db->store.compressTexts, -1);
  EXPECT_EQ(db->store.directTexts, 0);
  // Changed after the create, so 0xFF in both bytes 33 and 34 proves that close writes the current
  // values and not those given at the start.
  db->store.directTexts = -1;
  CloseDatabase(std::move(db), 1);
  const auto file = ReadWholeFile(path);
  EXPECT_EQ(file[33], 0xFF);
  EXPECT_EQ(file[34], 0xFF);
}

// Creating over an existing file is allowed when nobody has it open. While a handle is open the
// call must fail without changing a byte; after the close the same call begins anew, and the table
// Kept is gone.
TEST_F(DatabaseOpenTest, create_never_empties_a_file_in_use) {
  auto db = CreateDatabase(path, 0, 0);
  ASSERT_TRUE(db != nullptr);
  ASSERT_EQ(CreateTable(*db, u"Kept", 255, u"", u"", u"KOLM", u""), 0);
  const auto before = ReadWholeFile(path);
  EXPECT_TRUE(CreateDatabase(path, 0, 0) == nullptr);
  EXPECT_EQ(ReadWholeFile(path), before);
  CloseDatabase(std::move(db), 1);
  db = CreateDatabase(path, 0, 0);
  ASSERT_TRUE(db != nullptr) << "a file nobody uses is emptied and begun anew";
  EXPECT_EQ(FindTable(*db, u"Kept"), 0);
  CloseDatabase(std::move(db), 1);
}

// An exclusive open takes the lock and keeps it, so lockDepth stays 1 until the close. Byte 12 of
// the header must be 0 afterwards, or the next opener would find the file locked.
TEST_F(DatabaseOpenTest, exclusive_open_keeps_others_out_until_close) {
  WriteWholeFile(path, NewHeader());
  auto db = OpenDatabase(path, 1, 1);
  ASSERT_TRUE(db != nullptr);
  EXPECT_EQ(db->file.lockDepth, 1) << "the exclusive open holds the lock";
  EXPECT_TRUE(OpenDatabase(path, 0, 1) == nullptr);
  CloseDatabase(std::move(db), 1);
  const auto file = ReadWholeFile(path);
  EXPECT_EQ(file[12], 0);
  db = OpenDatabase(path, 0, 1);
  EXPECT_TRUE(db != nullptr);
  CloseDatabase(std::move(db), 1);
}

// Slots are handed out from the top. Slots 64 and 63 are the two highest bits of the mask, so byte
// 11 becomes 0x80 + 0x40 = 0xC0, and the count at offset 29 is 2 while both are open.
TEST_F(DatabaseOpenTest, two_openers_get_slots_64_and_63_and_close_clears_them) {
  WriteWholeFile(path, NewHeader());
  auto a = OpenDatabase(path, 0, 1);
  auto b = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->file.userSlot, 64);
  EXPECT_EQ(b->file.userSlot, 63);
  auto file = ReadWholeFile(path);
  EXPECT_EQ(file[11], 0xC0);
  EXPECT_EQ(HeaderInt32(file, 29), 2);
  EXPECT_EQ(b->table.tables.size(), 1u) << "the second opener finds SysQueries and makes no second one";
  CloseDatabase(std::move(b), 1);
  CloseDatabase(std::move(a), 1);
  file = ReadWholeFile(path);
  EXPECT_EQ(ReadU64(file.data() + 4), 0u);
  EXPECT_EQ(file[12], 0);
  EXPECT_EQ(HeaderInt32(file, 29), 0);
}

TEST_F(DatabaseOpenTest, two_real_processes_share_the_file) {
  WriteWholeFile(path, NewHeader());
  // Shortened waits, since the two processes run on the real clock.
  SetStorageTimings(QuickTimings());
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto db = OpenDatabase(path, 0, 1);
    // Sent as one byte: slot numbers up to 64 fit into a char, and 0 reports that the open failed.
    const char slot = db ? static_cast<char>(db->file.userSlot) : 0;
    if (write(toParent[1], &slot, 1) != 1) _exit(2);
    char go;
    if (read(toChild[0], &go, 1) != 1) _exit(3);
    if (db) CloseDatabase(std::move(db), 1);
    _exit(slot == 0 ? 1 : 0);
  }
  char childSlot = 0;
  // Waiting for the child's slot fixes the order: the child has registered and takes 64 before the
  // parent opens and gets 63.
  ASSERT_EQ(read(toParent[0], &childSlot, 1), 1);
  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  EXPECT_EQ(childSlot, 64);
  EXPECT_EQ(db->file.userSlot, 63);
  EXPECT_EQ(ReadWholeFile(path)[11], 0xC0);
  const char go = 1;
  ASSERT_EQ(write(toChild[1], &go, 1), 1);
  int status = 0;
  // The child's close must be finished before the parent closes; the final mask, lock byte and
  // count are then what both closes left.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  CloseDatabase(std::move(db), 1);
  const auto file = ReadWholeFile(path);
  EXPECT_EQ(ReadU64(file.data() + 4), 0u);
  EXPECT_EQ(file[12], 0);
  EXPECT_EQ(HeaderInt32(file, 29), 0);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

// With all 64 bits set and nobody else in the file, the bits can only come from processes that are
// gone. The opener clears them and takes slot 64 instead of refusing.
TEST_F(DatabaseOpenTest, first_opener_drops_a_stale_user_mask) {
  auto header = NewHeader();
  WriteU64(header.data() + kHeaderUserMask, ~uint64_t{0});
  WriteWholeFile(path, header);
  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  EXPECT_EQ(db->file.userSlot, 64);
  EXPECT_EQ(ReadU64(ReadWholeFile(path).data() + 4), uint64_t{1} << 63);
  CloseDatabase(std::move(db), 1);
}

TEST_F(DatabaseOpenTest, opener_beyond_64_users_is_refused_and_gives_the_pool_back) {
  WriteWholeFile(path, NewHeader());
  auto first = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(first != nullptr);
  CloseDatabase(std::move(first), 1);

  // Every slot taken by others, and two free areas in the pool.
  auto header = ReadWholeFile(path);
  // The second area ends at 300000 + 40, so the file must have at least 300,040 bytes for both
  // areas to lie within it.
  header.resize(std::max<size_t>(header.size(), 300040), 0);  // the areas lie inside the file
  WriteU64(header.data() + kHeaderUserMask, ~uint64_t{0});
  // The pool starts at offset 47 with 8 bytes per entry, the position and then the length. These
  // are entries 0 and 1.
  WriteI32(header.data() + 47, 200000);
  WriteI32(header.data() + 51, 100);
  WriteI32(header.data() + 55, 300000);
  WriteI32(header.data() + 59, 40);
  WriteWholeFile(path, header);
  // Another handle keeps the file open, so this is no first opener.
  auto holder = platform::OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
  ASSERT_TRUE(holder != nullptr);
  EXPECT_TRUE(OpenDatabase(path, 0, 1) == nullptr);

  const auto after = ReadWholeFile(path);
  // Only the sum is compared, 100 + 40 = 140, because the areas may come back in other entries
  // than before.
  std::int64_t pooled = 0;
  for (int i = 0; i < kFreeAreaTableEntries; ++i) {
    if (HeaderInt32(after, 47 + 8 * i) != 0) pooled += HeaderInt32(after, 51 + 8 * i);
  }
  EXPECT_EQ(pooled, 140) << "both areas are back in the pool";
  EXPECT_EQ(after[12], 0) << "no lock left behind";
  EXPECT_EQ(ReadU64(after.data() + 4), ~uint64_t{0});
  // Bytes 17 to 46, the catalog fields in front of the pool, must be the same as before the
  // refused open.
  EXPECT_TRUE(std::equal(after.begin() + 17, after.begin() + 47, header.begin() + 17));
}

// The last argument of OpenDatabase decides whether the user may be asked: 0 allows the question,
// 1 opens quietly. Each open adds 1 to the counter and a proper close takes it off again, so
// answering No leaves 7, as it was before.
TEST_F(DatabaseOpenTest, many_unclean_opens_ask_for_a_scan_only_when_not_quiet) {
  auto header = NewHeader();
  WriteI32(header.data() + 29, 7);  // 7 + 1 exceeds 71 - 64
  WriteWholeFile(path, header);
  platform::ScriptMessageAnswers({platform::MessageAnswer::No});
  auto db = OpenDatabase(path, 0, 0);
  ASSERT_TRUE(db != nullptr);
  auto shown = platform::TakeShownMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, u"Datenbank häufig abgestürzt");
  EXPECT_EQ(shown[0].text, u"Soll die Datenbank jetzt gleich nach freien Bereichen untersucht werden");
  EXPECT_EQ(shown[0].buttons, platform::MessageButtons::YesNo);
  CloseDatabase(std::move(db), 1);
  EXPECT_EQ(HeaderInt32(ReadWholeFile(path), 29), 7);

  db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  EXPECT_TRUE(platform::TakeShownMessages().empty()) << "quiet opens never ask";
  CloseDatabase(std::move(db), 1);

  // With Yes the free areas are scanned and the counter starts afresh: it reads 1 while the file
  // is open and 0 after the close.
  platform::ScriptMessageAnswers({platform::MessageAnswer::Yes});
  db = OpenDatabase(path, 0, 0);
  ASSERT_TRUE(db != nullptr);
  EXPECT_EQ(platform::TakeShownMessages().size(), 1u);
  EXPECT_EQ(HeaderInt32(ReadWholeFile(path), 29), 65 - 64) << "after the scan the counter starts low";
  CloseDatabase(std::move(db), 1);
  EXPECT_EQ(HeaderInt32(ReadWholeFile(path), 29), 0);
}

// While a table is open, its header in memory can be older than the one in the file. Opening or
// closing another cursor must therefore write the two bytes of the use count and not the whole
// header, or another process's record count would be lost.
TEST_F(DatabaseOpenTest, opening_a_cursor_writes_only_the_use_count) {
  WriteWholeFile(path, NewHeader());
  auto db = OpenDatabase(path, 0, 1);
  auto other = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db && other);
  ASSERT_EQ(CreateTable(*db, u"T", 255, u"", u"", u"KOLM", u"A,5"), 0);
  const std::int32_t position = FindTable(*db, u"T");
  ASSERT_EQ(FindTable(*other, u"T"), position);
  Recordset* mine = OpenTableByName(*db, u"T", u"", 0, 0);
  ASSERT_TRUE(mine != nullptr);
  // The other process counts a record while this one has the table open.
  LockDatabase(*other);
  TableHeader h;
  ASSERT_TRUE(LoadTableHeader(*other, position, h));
  EXPECT_EQ(h.useCount, 1);
  h.recordCount = 7;
  StoreTableCounters(*other, position, h);
  UnlockDatabase(*other);
  Recordset* second = OpenTableByName(*db, u"T", u"", 0, 0);
  ASSERT_TRUE(second != nullptr);
  CloseRecordset(mine);
  auto file = ReadWholeFile(path);
  // Two opens and one close leave a use count of 1. The cursor still open is ended by
  // CloseDatabase, which brings the count to 0 at the end.
  EXPECT_EQ(ReadI16(file.data() + position), 1);
  EXPECT_EQ(ReadI32(file.data() + position + 14), 7) << "the use-count writes left the counters alone";
  CloseDatabase(std::move(other), 1);
  CloseDatabase(std::move(db), 1);
  file = ReadWholeFile(path);
  EXPECT_EQ(ReadI16(file.data() + position), 0);
}

// A stale count would make a table look in use for good. The first opener knows that nobody else
// is there and sets the counts back, so the one cursor opened here is counted as 1 and not on top
// of -1 or 3.
TEST_F(DatabaseOpenTest, first_opener_resets_stale_use_counts) {
  WriteWholeFile(path, NewHeader());
  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  ASSERT_EQ(CreateTable(*db, u"T", 255, u"", u"", u"KOLM", u"A,5"), 0);
  const std::int32_t position = FindTable(*db, u"T");
  CloseDatabase(std::move(db), 1);
  // A process that died while restructuring or with the table open.
  for (int16_t stale : {int16_t{-1}, int16_t{3}}) {
    auto file = ReadWholeFile(path);
    WriteI16(file.data() + position, stale);
    WriteWholeFile(path, file);
    db = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(db != nullptr);
    Recordset* rs = OpenTableByName(*db, u"T", u"", 0, 0);
    ASSERT_TRUE(rs != nullptr) << "stale count " << stale << " is gone before anything looks at it";
    EXPECT_EQ(LoadUseCount(*db, position), 1);
    CloseDatabase(std::move(db), 1);
    EXPECT_EQ(ReadI16(ReadWholeFile(path).data() + position), 0);
  }
}

TEST_F(DatabaseOpenTest, attached_databases_close_when_their_last_use_ends) {
  const std::u16string otherPath = folder.File("other.dbs");
  WriteWholeFile(path, NewHeader());
  WriteWholeFile(otherPath, NewHeader());
  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  // Two recordsets of this database use tables of the attached one.
  LinkedDatabase linked;
  linked.useCount = 2;
  linked.database = OpenDatabase(otherPath, 0, 1);
  ASSERT_TRUE(linked.database != nullptr);
  // The plain pointer stays valid when linked is moved into the list, because the move passes on
  // ownership and leaves the Database object where it is.
  Database* attached = linked.database.get();
  db->table.linkedDatabases.push_back(std::move(linked));
  std::vector<Recordset*> wrappers;
  for (int i = 0; i < 2; ++i) {
    Recordset* inner = OpenTableByName(*attached, u"SysQueries", u"", 0, 0);
    ASSERT_TRUE(inner != nullptr);
    // Wrappers are put together by hand in the form of a recordset over an attached table: the
    // source is the cursor in the other database, and ownsLinkedDatabase makes the close count
    // down that database's uses.
    db->record.recordsets.push_back(std::make_unique<Recordset>());
    Recordset* wrapper = db->record.recordsets.back().get();
    wrapper->database = db.get();
    wrapper->ownsLinkedDatabase = 1;
    wrapper->derived.sources.push_back(inner);
    wrappers.push_back(wrapper);
  }
  // Read while the attached database still exists; after the second close it can no longer be
  // asked.
  const std::int32_t sysQueries = attached->table.tables[0].position;
  CloseRecordset(wrappers[0]);
  ASSERT_EQ(db->table.linkedDatabases.size(), 1u);
  EXPECT_EQ(db->table.linkedDatabases[0].useCount, 1);
  EXPECT_EQ(LoadUseCount(*attached, sysQueries), 2) << "its own SysQueries and the second user";
  CloseRecordset(wrappers[1]);
  EXPECT_TRUE(db->table.linkedDatabases.empty());
  ASSERT_TRUE(db->table.closerThread != nullptr);
  // The attached database is closed on another thread, so its file may be checked only after the
  // wait.
  platform::WaitThread(*db->table.closerThread);
  const auto other = ReadWholeFile(otherPath);
  EXPECT_EQ(ReadU64(other.data() + 4), 0u) << "the background closer unregistered it";
  EXPECT_EQ(ReadI16(other.data() + sysQueries), 0);
  CloseDatabase(std::move(db), 1);
}

// Counts the threads through /proc/self/task, where Linux keeps one directory per thread.
std::size_t ThreadsOfThisProcess() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// A closer handle exists from the start, already ended, so code that waits for it needs no check
// for null. Waiting on it must return at once although no thread was ever made.
TEST_F(DatabaseOpenTest, an_open_starts_no_thread_and_its_closer_handle_has_ended) {
  WriteWholeFile(path, NewHeader());
  const std::size_t before = ThreadsOfThisProcess();
  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  EXPECT_EQ(ThreadsOfThisProcess(), before);
  ASSERT_TRUE(db->table.closerThread != nullptr) << "there is always a closer to wait for";
  EXPECT_FALSE(db->table.closerThread->worker.joinable()) << "no thread was made for it";
  EXPECT_FALSE(platform::IsThreadRunning(*db->table.closerThread));
  platform::WaitThread(*db->table.closerThread);
  CloseDatabase(std::move(db), 1);
  EXPECT_EQ(ThreadsOfThisProcess(), before);
}

TEST_F(DatabaseOpenTest, close_hands_attached_databases_to_the_closer) {
  const std::u16string otherPath = folder.File("other.dbs");
  WriteWholeFile(path, NewHeader());
  WriteWholeFile(otherPath, NewHeader());
  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  LinkedDatabase linked;
  linked.useCount = 1;
  linked.database = OpenDatabase(otherPath, 0, 1);
  db->table.linkedDatabases.push_back(std::move(linked));
  // No wait follows: the file is read right after the call, so the close of the attached database
  // has to be finished by then.
  CloseDatabase(std::move(db), 0);
  EXPECT_EQ(ReadU64(ReadWholeFile(otherPath).data() + 4), 0u) << "closed before the owner's close returned";
}

// Free areas are kept in memory while a database is open. At close they go into the pool in the
// header, and the next opener takes them from there.
TEST_F(DatabaseOpenTest, close_returns_free_areas_to_the_header_pool) {
  WriteWholeFile(path, NewHeader());
  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  std::vector<uint8_t> block(64, 7);
  const std::int32_t at = WriteNewBlock(*db, block.data(), 64);
  AddFreeArea(*db, at, 64);
  CloseDatabase(std::move(db), 1);
  const auto file = ReadWholeFile(path);
  bool found = false;
  for (int i = 0; i < kFreeAreaTableEntries; ++i) {
    const std::int32_t p = HeaderInt32(file, 47 + 8 * i);
    const std::int32_t n = HeaderInt32(file, 51 + 8 * i);
    // Looks for an entry that contains the freed 64 bytes rather than one equal to them, since the
    // area may have been joined with free neighbours.
    if (p <= at && at + 64 <= p + n) found = true;
  }
  EXPECT_TRUE(found);
  db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  std::int64_t listed = 0;
  for (const FreeArea& a : db->file.freeAreas) listed += a.length;
  EXPECT_GE(listed, 64) << "the next opener takes the pool into its list";
  CloseDatabase(std::move(db), 1);
}

}  // namespace
