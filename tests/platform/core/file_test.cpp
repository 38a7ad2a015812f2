// Platform files: share modes, positioned reads and writes, whole-file
// helpers and path parts.

#include <gtest/gtest.h>

#include <sys/vfs.h>

#include <linux/magic.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/file.h"

namespace {

// Every test gets a new fixture object and with it an empty folder of its own, so file names may
// repeat between tests.
struct FileTest : ::testing::Test {
  std::filesystem::path folder;
  void SetUp() override {
    // An array and not a pointer to the literal, because mkdtemp writes the final name over the
    // X's.
    char name[] = "/tmp/varnio-file-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failure there instead of throwing, so a failed
    // clean-up does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::u16string Path(const char* name) const { return (folder / name).u16string(); }
};

using platform::FileAccess;
using platform::FileShare;

TEST_F(FileTest, open_creates_a_missing_file) {
  const std::u16string path = Path("new.bin");
  // -1 stands for a missing file and 0 for an empty one; the check after opening relies on the
  // difference.
  EXPECT_EQ(platform::FileSizeByName(path), -1);
  EXPECT_FALSE(platform::FileExists(path));
  auto file = platform::OpenFile(path, FileAccess::ReadWrite, FileShare::Shared);
  ASSERT_TRUE(file);
  EXPECT_EQ(platform::FileSizeByName(path), 0);
}

TEST_F(FileTest, share_modes_conflict_like_windows_sharing) {
  const std::u16string path = Path("shared.bin");
  struct Step {
    FileShare first;
    FileShare second;
    bool secondOpens;
  };
  // Two handles get along only when both are Shared. One Exclusive handle is enough for a
  // conflict, whichever of the two was opened first, and even though both belong to this process.
  const Step steps[] = {
      {FileShare::Shared, FileShare::Shared, true},
      {FileShare::Shared, FileShare::Exclusive, false},
      {FileShare::Exclusive, FileShare::Shared, false},
      {FileShare::Exclusive, FileShare::Exclusive, false},
  };
  for (const Step& step : steps) {
    // Both handles close at the end of each pass, so the next pair meets the same path with
    // nothing open.
    auto first = platform::OpenFile(path, FileAccess::ReadWrite, step.first);
    ASSERT_TRUE(first);
    auto second = platform::OpenFile(path, FileAccess::ReadWrite, step.second);
    EXPECT_EQ(second != nullptr, step.secondOpens)
        << static_cast<int>(step.first) << " then " << static_cast<int>(step.second);
  }
  auto readOnly = platform::OpenFile(path, FileAccess::ReadOnly, FileShare::Exclusive);
  ASSERT_TRUE(readOnly) << "nothing else open now";
  // The exclusive handle has read access only and still keeps a shared writer out: the share mode
  // decides, not the access.
  EXPECT_FALSE(platform::OpenFile(path, FileAccess::ReadWrite, FileShare::Shared));
}

// A caller that may wait for a conflicting handle to go must tell that from
// a file it can never open.
TEST_F(FileTest, open_tells_a_share_conflict_from_a_file_that_cannot_be_opened) {
  const std::u16string path = Path("why.bin");
  // Starts as Failed, so the None expected after the first opening shows that a success sets the
  // value too.
  platform::OpenFailure failure = platform::OpenFailure::Failed;
  auto first = platform::OpenFile(path, FileAccess::ReadWrite, FileShare::Exclusive, &failure);
  ASSERT_TRUE(first);
  EXPECT_EQ(failure, platform::OpenFailure::None);
  EXPECT_FALSE(platform::OpenFile(path, FileAccess::ReadWrite, FileShare::Shared, &failure));
  EXPECT_EQ(failure, platform::OpenFailure::ShareConflict);
  EXPECT_FALSE(platform::OpenFile(path, FileAccess::ReadWrite, FileShare::Exclusive, &failure));
  EXPECT_EQ(failure, platform::OpenFailure::ShareConflict);
  // Opening creates a missing file but not the folders above it, so this is a plain failure and
  // waiting would not help.
  EXPECT_FALSE(platform::OpenFile(Path("no/such/folder.bin"), FileAccess::ReadWrite, FileShare::Shared,
                                  &failure));
  EXPECT_EQ(failure, platform::OpenFailure::Failed);
  EXPECT_FALSE(platform::OpenFile((folder).u16string(), FileAccess::ReadOnly, FileShare::Shared, &failure));
  EXPECT_EQ(failure, platform::OpenFailure::Failed) << "a folder is no file";
}

TEST_F(FileTest, positioned_writes_and_reads_with_a_short_read_at_the_end) {
  auto file = platform::OpenFile(Path("data.bin"), FileAccess::ReadWrite, FileShare::Shared);
  ASSERT_TRUE(file);
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  // The file is still empty: writing 5 bytes at position 10 makes it 10 + 5 = 15 long and leaves a
  // gap in front.
  ASSERT_TRUE(platform::WriteFileAt(*file, 10, bytes));
  EXPECT_EQ(platform::FileLength(*file), 15);
  std::vector<uint8_t> got(8, 0xEE);
  // Eight bytes are asked for, but only positions 12, 13 and 14 exist, so 3 come back: the values
  // 3, 4 and 5.
  EXPECT_EQ(platform::ReadFileAt(*file, 12, got), 3);
  EXPECT_EQ(got[0], 3);
  EXPECT_EQ(got[2], 5);
  EXPECT_EQ(got[3], 0xEE) << "nothing written past what was read";
  EXPECT_EQ(platform::ReadFileAt(*file, 0, got), 8);
  EXPECT_EQ(got[0], 0) << "the gap before position 10 reads as zeros";
  // A negative position is an error and gives -1, which no count of bytes read can be.
  EXPECT_EQ(platform::ReadFileAt(*file, -1, got), -1);
  EXPECT_TRUE(platform::FlushFile(*file));
  // Setting a length below the current one cuts the file: of 15 bytes the first 4 remain.
  EXPECT_TRUE(platform::SetFileLength(*file, 4));
  EXPECT_EQ(platform::FileLength(*file), 4);
}

TEST_F(FileTest, a_write_is_seen_at_once_through_another_handle) {
  const std::u16string path = Path("seen.bin");
  auto writer = platform::OpenFile(path, FileAccess::ReadWrite, FileShare::Shared);
  auto reader = platform::OpenFile(path, FileAccess::ReadWrite, FileShare::Shared);
  ASSERT_TRUE(writer && reader);
  const std::vector<uint8_t> bytes = {42};
  // No flush stands between this write and the read through the other handle; it must be visible
  // without one.
  ASSERT_TRUE(platform::WriteFileAt(*writer, 0, bytes));
  std::vector<uint8_t> got(1, 0);
  EXPECT_EQ(platform::ReadFileAt(*reader, 0, got), 1);
  EXPECT_EQ(got[0], 42);
}

TEST_F(FileTest, range_locks_exclude_other_handles_of_the_same_process) {
  const std::u16string path = Path("locks.bin");
  auto a = platform::OpenFile(path, FileAccess::ReadWrite, FileShare::Shared);
  auto b = platform::OpenFile(path, FileAccess::ReadWrite, FileShare::Shared);
  ASSERT_TRUE(a && b);
  const int64_t at = platform::kFirstCallerLockOffset;
  using platform::RangeLockKind;
  using platform::RangeLockResult;
  EXPECT_EQ(platform::TryLockFileRange(*a, at, 1, RangeLockKind::Exclusive), RangeLockResult::Locked);
  // The lock belongs to the handle and not to the process. With classic POSIX record locks, which
  // belong to the process, this second request would succeed.
  EXPECT_EQ(platform::TryLockFileRange(*b, at, 1, RangeLockKind::Exclusive), RangeLockResult::Busy);
  // Asked through b, the query reports the lock that a holds.
  EXPECT_TRUE(platform::IsFileRangeLocked(*b, at, 1, RangeLockKind::Exclusive));
  a.reset();  // closing the handle drops its locks
  EXPECT_EQ(platform::TryLockFileRange(*b, at, 1, RangeLockKind::Exclusive), RangeLockResult::Locked);
  EXPECT_TRUE(platform::UnlockFileRange(*b, at, 1));
}

TEST_F(FileTest, create_empty_file_empties_and_delete_removes) {
  const std::u16string path = Path("gone.bin");
  {
    // The handle lives only in this block, so it is closed before the file is measured, emptied
    // and deleted by name.
    auto file = platform::OpenFile(path, FileAccess::ReadWrite, FileShare::Shared);
    const std::vector<uint8_t> bytes(100, 7);
    ASSERT_TRUE(platform::WriteFileAt(*file, 0, bytes));
  }
  EXPECT_EQ(platform::FileSizeByName(path), 100);
  // An existing file is cut to nothing, from 100 bytes to 0, rather than refused.
  EXPECT_TRUE(platform::CreateEmptyFile(path));
  EXPECT_EQ(platform::FileSizeByName(path), 0);
  EXPECT_TRUE(platform::DeleteFileByName(path));
  EXPECT_FALSE(platform::FileExists(path));
  // The file is already gone, and deleting a missing file counts as a failure.
  EXPECT_FALSE(platform::DeleteFileByName(path));
}

TEST(PathPartsTest, file_and_folder_parts) {
  struct Case {
    std::u16string path;
    std::u16string file;
    std::u16string folder;
  };
  // The folder part keeps its final slash, so folder and file put together give the path again. A
  // path ending in a slash has an empty file part, and a bare name has an empty folder part.
  const Case cases[] = {
      {u"/data/forms/kunden.dbs", u"kunden.dbs", u"/data/forms/"},
      {u"kunden.dbs", u"kunden.dbs", u""},
      {u"/kunden.dbs", u"kunden.dbs", u"/"},
      {u"/data/forms/", u"", u"/data/forms/"},
      {u"/daten/Bücher.dbs", u"Bücher.dbs", u"/daten/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FilePart(c.path), c.file);
    EXPECT_EQ(platform::FolderPart(c.path), c.folder);
  }
}

TEST_F(FileTest, names_with_umlauts_reach_the_file_system_as_utf8) {
  const std::u16string path = Path("Bücher.dbs");
  ASSERT_TRUE(platform::CreateEmptyFile(path));
  // The name goes in as UTF-16 and is looked up here from a UTF-8 literal through the standard
  // library, so a wrong conversion cannot hide itself.
  EXPECT_TRUE(std::filesystem::exists(folder / u8"Bücher.dbs"));
}

// A file that only memory holds (tmpfs) is synced by a call that returns at
// once; one on a disk is synced for real. Either sync is counted.
TEST(FileSyncTest, a_file_in_memory_needs_no_sync_and_its_sync_is_counted_all_the_same) {
  // On Linux /dev/shm is usually a tmpfs, while /tmp may be either kind. The expectation therefore
  // comes from what statfs reports and not from the folder's name; a base that statfs cannot query
  // is passed over.
  for (const char* base : {"/dev/shm", "/tmp"}) {
    SCOPED_TRACE(base);
    struct statfs volume = {};
    if (statfs(base, &volume) != 0) continue;
    const bool inMemory = volume.f_type == TMPFS_MAGIC || volume.f_type == RAMFS_MAGIC;
    std::string name = std::string(base) + "/varnio-sync-XXXXXX";
    // mkdtemp fills in the X's inside the string's own buffer, so name holds the real folder
    // afterwards.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    const std::filesystem::path folder(name);
    const std::u16string path = (folder / "f.bin").u16string();
    {
      auto file = platform::OpenFile(path, FileAccess::ReadWrite, FileShare::Shared);
      ASSERT_TRUE(file);
      EXPECT_EQ(file->inMemory, inMemory);
      const std::vector<uint8_t> bytes = {7, 8, 9};
      ASSERT_TRUE(platform::WriteFileAt(*file, 0, bytes));
      // The count runs on through the whole process and other tests flush files too, so only the
      // difference is compared.
      const uint64_t before = platform::CountedSyncs();
      EXPECT_TRUE(platform::FlushFile(*file));
      EXPECT_EQ(platform::CountedSyncs(), before + 1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

}  // namespace
