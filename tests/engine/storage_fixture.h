#pragma once
// Test fixture for the storage tests: a unique temporary folder, a database
// file laid down byte by byte (the header alone, or with zeroed space behind
// it), and a `Database` handle opened on it with a chosen user slot, the way
// a registered process holds it. Opening and registering proper belong to
// OpenDatabase; these tests need only the handle.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/le_bytes.h"
#include "engine/file/storage_timings.h"
#include "platform/core/clock.h"
#include "platform/core/file.h"

namespace storage_test {

// Where test files go unless a test picks the file system itself: tmpfs,
// where the syncs of every lock section cost next to nothing.
inline const char* DefaultTempBase() {
  std::error_code ignored;
  return std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
}

// A fresh folder per test; removed with its files at the end. `base` picks
// the file system.
struct TempFolder {
  std::filesystem::path path;
  explicit TempFolder(const char* base = nullptr) {
    std::string pattern = std::string(base ? base : DefaultTempBase()) + "/varnio-storage-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    char* made = mkdtemp(name.data());
    EXPECT_NE(made, nullptr);
    path = made ? made : "";
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::u16string File(const std::string& name) const {
    return (path / name).u16string();
  }
};

// The 65,584-byte header of a new database, as the header table lays it out:
// "KOLM", catalog version 1, format version 4, everything else zero.
inline std::vector<uint8_t> NewHeader() {
  std::vector<uint8_t> header(kFileHeaderSize, 0);
  header[0] = 'K';
  header[1] = 'O';
  header[2] = 'L';
  header[3] = 'M';
  header[21] = 0x01;  // catalog version 1
  header[43] = 0x04;  // format version 4
  return header;
}

inline void WriteWholeFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* out = std::fopen(std::filesystem::path(path).c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
  std::fclose(out);
}

inline std::vector<uint8_t> ReadWholeFile(const std::u16string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* in = std::fopen(std::filesystem::path(path).c_str(), "rb");
  if (!in) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(in);
  return bytes;
}

// A database file: the header with the given user slots registered in
// UserMask, then `extra` zero bytes.
inline void LayDownDatabase(const std::u16string& path, std::vector<int> registeredSlots,
                            size_t extra = 0) {
  std::vector<uint8_t> file = NewHeader();
  uint64_t mask = 0;
  for (int slot : registeredSlots) mask |= uint64_t{1} << (slot - 1);
  WriteU64(file.data() + kHeaderUserMask, mask);
  file.resize(file.size() + extra, 0);
  WriteWholeFile(path, file);
}

inline std::unique_ptr<Database> OpenHandle(const std::u16string& path, int slot) {
  auto db = std::make_unique<Database>();
  db->file.descriptor = OpenDatabaseFile(path, 12, 0);
  EXPECT_TRUE(db->file.descriptor != nullptr);
  db->file.userSlot = static_cast<int8_t>(slot);
  db->file.maxCachedPages = 64;
  return db;
}

// The lock bytes 0..24 as they stand in the file now.
inline std::vector<uint8_t> LockBytes(const std::u16string& path) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  bytes.resize(kHeaderLockBytesRead);
  return bytes;
}

// Waits until no handle is open on the file at `path`: until an open
// without sharing, the test by which the next opener learns that it is the
// first, would get it. A child that waitpid reports ended may keep its open
// file descriptions, and the locks on them, a moment longer: the one its
// mapping of the header holds is let go only with its address space, and
// when another process is reading that just then (its /proc/<pid>/cmdline,
// for ps, top or pgrep), that process lets it go afterwards. An open made
// meanwhile finds the child still registered. False when the file cannot be
// opened for another reason, or after 60,000 polls a millisecond apart (a
// handle this process left open would hold it for ever).
inline bool WaitUntilNoHandleIsOpen(const std::u16string& path) {
  if (!platform::FileExists(path)) return true;
  for (int poll = 0; poll < 60000; ++poll) {
    platform::OpenFailure why = platform::OpenFailure::None;
    if (platform::OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive, &why)) {
      return true;
    }
    if (why != platform::OpenFailure::ShareConflict) return false;
    usleep(1000);
  }
  return false;
}

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// Timings short enough for tests in which several handles contend.
inline StorageTimings QuickTimings() {
  StorageTimings t;
  t.lockPollMs = 1;
  t.yieldToWaiterMs = 1;
  t.claimSettleMs = 0;
  return t;
}

// Restores the default timings and the real clocks after a test.
struct StorageTestBase : ::testing::Test {
  void TearDown() override {
    SetStorageTimings(StorageTimings{});
    platform::UseRealClock();
    platform::UseRealLocalTime();
  }
};

// A fixed local date and time for the stamps of new tables: what a damaged
// link reads out of a table header then does not depend on the hour.
inline constexpr platform::LocalDateTime kFixedLocalTime = {2024, 5, 17, 17, 0, 0};

// A header-only database laid down by hand and opened as the only user in
// slot 64, with readers for its bytes and its free list.
class HandMadeDatabaseTest : public StorageTestBase {
 protected:
  using Bytes = std::vector<uint8_t>;
  void OpenHandMade(const char* name) {
    path_ = folder_.File(name);
    LayDownDatabase(path_, {64});
    db_ = OpenHandle(path_, 64);
  }
  void TearDown() override {
    db_.reset();
    StorageTestBase::TearDown();
  }
  Bytes At(int32_t position, int32_t length) {
    Bytes out(static_cast<size_t>(length));
    ReadAt(*db_, position, out.data(), length);
    return out;
  }
  bool HasFreeArea(int32_t position, int32_t length) const {
    for (const FreeArea& a : db_->file.freeAreas)
      if (a.position == position && a.length == length) return true;
    return false;
  }
  TempFolder folder_;
  std::u16string path_;
  std::unique_ptr<Database> db_;
};

// A manual clock far from any earlier value of this process, so that
// process-wide next-times left by earlier tests have passed. The lock's
// 1 ms settle pause is left out, so that only the test moves the clock.
inline void StartManualClock() {
  static int64_t epoch = int64_t{1} << 50;
  epoch += int64_t{1} << 40;
  platform::UseManualClock(epoch);
  StorageTimings timings = GetStorageTimings();
  timings.claimSettleMs = 0;
  SetStorageTimings(timings);
}

}  // namespace storage_test
