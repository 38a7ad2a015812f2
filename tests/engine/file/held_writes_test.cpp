// Writes held in a lock section and written at its release: what reads see
// meanwhile, what another process sees, the order in which the release
// writes, and a writer killed at every write of the release.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine_consistency.h"
#include "engine/table/free_area_scan.h"
#include "kill_child.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

// ---- On raw bytes ---------------------------------------------------------

struct HeldBytesTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("held.dbs");
  std::unique_ptr<Database> db;

  // The header and 4 pages of zeros, this handle registered alone.
  void SetUp() override {
    StartManualClock();
    LayDownDatabase(path, {64}, 4 * kPageSize);
    db = OpenHandle(path, 64);
  }

  std::vector<uint8_t> FileBytes(int64_t position, size_t length) const {
    std::vector<uint8_t> file = ReadWholeFile(path);
    file.resize(std::max(file.size(), static_cast<size_t>(position) + length), 0);
    return std::vector<uint8_t>(file.begin() + position, file.begin() + position + static_cast<int64_t>(length));
  }
};

std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

TEST_F(HeldBytesTest, reads_inside_the_section_see_the_held_bytes) {
  const int32_t old = kFileHeaderSize + 1000;            // an in-place change
  const int32_t end = kFileHeaderSize + 4 * kPageSize;   // new space at the end
  const std::vector<uint8_t> small = Pattern(40, 1);
  const std::vector<uint8_t> large = Pattern(20000, 2);  // read past the cache
  LockDatabase(*db);
  ASSERT_EQ(WriteAt(*db, old, small.data(), 40), old);
  ASSERT_EQ(WriteAt(*db, end, large.data(), 20000), end);
  EXPECT_EQ(FileBytes(old, 40), std::vector<uint8_t>(40, 0)) << "held, not yet in the file";
  EXPECT_EQ(DatabaseFileLength(*db), end + 20000) << "the length counts the held end";

  std::vector<uint8_t> got(40);
  ReadAt(*db, old, got.data(), 40);
  EXPECT_EQ(got, small) << "through the cache";
  got.assign(20000, 0);
  ReadAt(*db, end, got.data(), 20000);
  EXPECT_EQ(got, large) << "a direct read writes what is held first";

  const std::vector<uint8_t> again = Pattern(40, 3);
  ASSERT_EQ(WriteAt(*db, old, again.data(), 40), old);
  DropPageCache(*db);
  got.assign(40, 0);
  ReadAt(*db, old, got.data(), 40);
  EXPECT_EQ(got, again) << "dropping the cache writes what is held first";
  UnlockDatabase(*db);
  EXPECT_EQ(FileBytes(old, 40), again);
  EXPECT_EQ(FileBytes(end, 20000), large);
}

TEST_F(HeldBytesTest, an_exclusive_handle_writes_at_the_end_of_each_operation) {
  // An exclusive open keeps one lock from open to close; an operation's own
  // section inside it must still reach the file when it ends.
  const int32_t at = kFileHeaderSize + 2000;
  const std::vector<uint8_t> bytes = Pattern(30, 9);
  db->file.exclusive = 1;
  LockDatabase(*db);  // the lock of the exclusive open
  LockDatabase(*db);
  ASSERT_EQ(WriteAt(*db, at, bytes.data(), 30), at);
  EXPECT_EQ(FileBytes(at, 30), std::vector<uint8_t>(30, 0)) << "held inside the operation";
  UnlockDatabase(*db);
  EXPECT_EQ(FileBytes(at, 30), bytes) << "written when the operation ends";
  EXPECT_EQ(db->file.lockDepth, 1);
  UnlockDatabase(*db);
}

TEST_F(HeldBytesTest, another_process_sees_held_bytes_only_after_the_release) {
  LayDownDatabase(path, {64, 63}, 4 * kPageSize);
  auto writer = OpenHandle(path, 64);
  auto reader = OpenHandle(path, 63);
  const int32_t at = kFileHeaderSize + 200;
  const std::vector<uint8_t> bytes = Pattern(16, 9);
  std::vector<uint8_t> got(16);

  LockDatabase(*writer);
  ASSERT_EQ(WriteAt(*writer, at, bytes.data(), 16), at);
  ReadAt(*reader, at, got.data(), 16);
  EXPECT_EQ(got, std::vector<uint8_t>(16, 0)) << "not before the release";
  UnlockDatabase(*writer);

  LockDatabase(*reader);
  ReadAt(*reader, at, got.data(), 16);
  EXPECT_EQ(got, bytes) << "after the reader's next lock";
  UnlockDatabase(*reader);
}

TEST_F(HeldBytesTest, a_release_whose_write_fails_reports_it_and_trusts_no_cached_byte) {
  const int32_t at = kFileHeaderSize + 300;
  const std::vector<uint8_t> bytes = Pattern(12, 5);
  LockDatabase(*db);
  ASSERT_EQ(WriteAt(*db, at, bytes.data(), 12), at) << "held";
  // The file can no longer be written when the release comes.
  std::unique_ptr<platform::File> writable = std::move(db->file.descriptor);
  db->file.descriptor = platform::OpenFile(path, platform::FileAccess::ReadOnly, platform::FileShare::Shared);
  ASSERT_TRUE(db->file.descriptor != nullptr);
  db->lastError = 0;
  UnlockDatabase(*db);
  EXPECT_EQ(db->lastError, ErrFileAccess);
  EXPECT_EQ(db->file.cachedPages, 0) << "the cache held bytes the file lacks";
  EXPECT_FALSE(db->file.held.open);
  std::vector<uint8_t> got(12, 0xEE);
  ReadAt(*db, at, got.data(), 12);
  EXPECT_EQ(got, std::vector<uint8_t>(12, 0)) << "reads show the file as it is";
  db->file.descriptor = std::move(writable);
}

// The file before each write of the release, and after the last.
std::vector<std::vector<uint8_t>>* states = nullptr;
std::u16string statesPath;
void TakeState(Database&, int32_t, const uint8_t*, int32_t) {
  if (states != nullptr) states->push_back(ReadWholeFile(statesPath));
}

TEST_F(HeldBytesTest, new_space_rewritten_after_an_in_place_write_shows_only_after_what_came_between) {
  // X is a new block; A links it, B then marks what X's second version
  // names; X's second version must never be reachable while B is unmarked.
  const int32_t a = kFileHeaderSize + 100;
  const int32_t b = kFileHeaderSize + 200;
  const std::vector<uint8_t> first = Pattern(30, 1);
  const std::vector<uint8_t> second = Pattern(30, 2);
  std::vector<std::vector<uint8_t>> taken;
  states = &taken;
  statesPath = path;
  LockDatabase(*db);
  const int32_t x = WriteNewBlock(*db, first.data(), 30);
  ASSERT_EQ(x, kFileHeaderSize + 4 * kPageSize);
  uint8_t link[4];
  WriteI32(link, x);
  WriteAt(*db, a, link, 4);
  const uint8_t mark[4] = {1, 1, 1, 1};
  WriteAt(*db, b, mark, 4);
  WriteAt(*db, x, second.data(), 30);
  SetBeforeWriteHook(TakeState);
  UnlockDatabase(*db);
  SetBeforeWriteHook(nullptr);
  states = nullptr;
  taken.push_back(ReadWholeFile(path));
  ASSERT_GE(taken.size(), 4u);

  for (size_t k = 0; k < taken.size(); ++k) {
    std::vector<uint8_t>& state = taken[k];
    state.resize(std::max(state.size(), static_cast<size_t>(x) + 30), 0);
    const bool linked = ReadI32(state.data() + a) == x;
    const bool marked = state[b] == 1;
    const std::vector<uint8_t> block(state.begin() + x, state.begin() + x + 30);
    if (linked) {
      EXPECT_TRUE(block == first || block == second) << "killed before write " << k + 1;
    }
    if (linked && block == second) {
      EXPECT_TRUE(marked) << "killed before write " << k + 1;
    }
  }
  EXPECT_EQ(std::vector<uint8_t>(taken.back().begin() + x, taken.back().begin() + x + 30), second);
}

TEST_F(HeldBytesTest, new_space_rewritten_twice_after_an_in_place_write_shows_both_rewrites_at_once) {
  // X is a new block that A links; then X is rewritten whole and in part,
  // and B marks the rewritten version. Once linked, X must read as its
  // first version or as both rewrites together (and with B marked, as the
  // rewritten one), never as one rewrite without the other.
  const int32_t a = kFileHeaderSize + 100;
  const int32_t b = kFileHeaderSize + 200;
  const std::vector<uint8_t> first = Pattern(30, 1);
  const std::vector<uint8_t> second = Pattern(30, 2);
  const std::vector<uint8_t> patch = Pattern(6, 3);
  std::vector<uint8_t> rewritten = second;
  std::copy(patch.begin(), patch.end(), rewritten.begin() + 5);
  std::vector<std::vector<uint8_t>> taken;
  states = &taken;
  statesPath = path;
  LockDatabase(*db);
  const int32_t x = WriteNewBlock(*db, first.data(), 30);
  ASSERT_EQ(x, kFileHeaderSize + 4 * kPageSize);
  uint8_t link[4];
  WriteI32(link, x);
  WriteAt(*db, a, link, 4);
  WriteAt(*db, x, second.data(), 30);
  WriteAt(*db, x + 5, patch.data(), 6);
  const uint8_t mark[4] = {1, 1, 1, 1};
  WriteAt(*db, b, mark, 4);
  SetBeforeWriteHook(TakeState);
  UnlockDatabase(*db);
  SetBeforeWriteHook(nullptr);
  states = nullptr;
  taken.push_back(ReadWholeFile(path));
  ASSERT_GE(taken.size(), 3u);

  for (size_t k = 0; k < taken.size(); ++k) {
    std::vector<uint8_t>& state = taken[k];
    state.resize(std::max(state.size(), static_cast<size_t>(x) + 30), 0);
    const bool linked = ReadI32(state.data() + a) == x;
    const bool marked = state[b] == 1;
    const std::vector<uint8_t> block(state.begin() + x, state.begin() + x + 30);
    if (linked) {
      EXPECT_TRUE(block == first || block == rewritten) << "killed before write " << k + 1;
    }
    if (linked && marked) {
      EXPECT_TRUE(block == rewritten) << "killed before write " << k + 1;
    }
  }
  EXPECT_EQ(std::vector<uint8_t>(taken.back().begin() + x, taken.back().begin() + x + 30), rewritten);
}

TEST_F(HeldBytesTest, an_area_freed_in_the_section_is_reused_only_after_what_freed_it_is_written) {
  const int32_t link = kFileHeaderSize + 100;
  const int32_t old = kFileHeaderSize + 1000;  // a block the file reaches through `link`
  std::vector<uint8_t> file = ReadWholeFile(path);
  WriteI32(file.data() + link, old);
  std::fill(file.begin() + old, file.begin() + old + 20, 0x55);
  WriteWholeFile(path, file);
  db = OpenHandle(path, 64);

  LockDatabase(*db);
  const uint8_t zero[4] = {};
  WriteAt(*db, link, zero, 4);  // unlinks the block (held)
  AddFreeArea(*db, old, 20);
  ConsolidateFreeAreas(*db, true);
  std::vector<std::vector<uint8_t>> taken;
  states = &taken;
  statesPath = path;
  SetBeforeWriteHook(TakeState);
  const std::vector<uint8_t> fresh = Pattern(20, 4);
  EXPECT_EQ(WriteNewBlock(*db, fresh.data(), 20), old) << "the freed area is taken";
  UnlockDatabase(*db);
  SetBeforeWriteHook(nullptr);
  states = nullptr;
  taken.push_back(ReadWholeFile(path));
  for (size_t k = 0; k < taken.size(); ++k) {
    const std::vector<uint8_t>& state = taken[k];
    if (ReadI32(state.data() + link) == old) {
      EXPECT_EQ(state[old], 0x55) << "a reachable block was overwritten, before write " << k + 1;
    }
  }
  EXPECT_EQ(taken.back()[old], fresh[0]);
}

// ---- A writer killed at every write of its release -------------------------

struct HeldKillTest : RecordTestBase {
  std::u16string base = folder.File("base.dbs");
  int copies = 0;

  // The manual clock keeps the release's writes the same at any speed.
  void SetUp() override {
    StartManualClock();
    RecordTestBase::SetUp();
  }

  std::u16string Copy() { return kill_child::CopyOf(folder, base, copies); }
};

constexpr int kOldRows = 3;
constexpr int kFirstBatch = 30;
constexpr int kSecondBatch = 5;

std::u16string LongText(int n, int version) {
  return u"Zeile " + std::u16string(1, static_cast<char16_t>(u'a' + n % 26)) + u" in Fassung " +
         std::u16string(1, static_cast<char16_t>(u'0' + version)) + u", lang genug, um für sich zu stehen";
}

void Append(Recordset& rs, int n, int version) {
  auto set = std::make_unique<FieldValueSet>();
  set->count = 3;
  set->values[2] = Int32Value(n);
  set->values[3].type = TypeText;
  set->values[3].state = StatusPresent;
  set->texts[3] = version == 0 ? u"kurz" : LongText(n, version);
  InsertRecordValues(rs, *set);
}

// One section: appends, a text and a number changed, a row deleted, more
// appends. Rows 1..3 are old; the appended ones are 100, 101, ...
void SectionWork(Database& d) {
  Recordset* rs = OpenTable(d, u"T");
  if (rs == nullptr) _exit(251);
  LockDatabase(d);
  for (int i = 0; i < kFirstBatch; ++i) Append(*rs, 100 + i, 1);
  if (!kill_child::MoveToN(*rs, 2)) _exit(252);
  FieldValue t;
  t.type = TypeText;
  SetFieldValue(*rs, 3, t, LongText(2, 2), false);
  if (!kill_child::MoveToN(*rs, 3)) _exit(253);
  FieldValue v = Int32Value(33);
  SetFieldValue(*rs, 2, v, u"", false);
  if (!kill_child::MoveToN(*rs, 1)) _exit(254);
  DeleteRecord(*rs, 0);
  for (int i = kFirstBatch; i < kFirstBatch + kSecondBatch; ++i) Append(*rs, 100 + i, 1);
  UnlockDatabase(d);
}

// The writes the section made (all at its release), or -1 when killed
// before write `kill` (0: not killed).
int RunSection(const std::u16string& path, int64_t kill) {
  return kill_child::RunChild(path, SectionWork, {kill, -1, 0});
}

TEST_F(HeldKillTest, a_kill_at_any_write_of_the_release_leaves_a_moment_of_the_section) {
  MakeTable(u"T", u"ID,12,N,5,S,10");
  {
    Recordset* rs = OpenTable(*db, u"T");
    ASSERT_TRUE(rs != nullptr);
    LockDatabase(*db);
    for (int n = 1; n <= kOldRows; ++n) Append(*rs, n, 0);
    UnlockDatabase(*db);
  }
  CloseDatabase(std::move(db), 1);
  std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(base));

  const int writes = RunSection(Copy(), 0);
  ASSERT_GT(writes, 2);
  ASSERT_LT(writes, 40) << "the section's writes are few: they were held";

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
    std::map<int32_t, std::u16string> old;
    std::vector<int32_t> fresh;
    for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      FieldValue v;
      GetFieldValue(*rs, 2, v);
      ASSERT_EQ(v.state, StatusPresent);
      const int32_t n = PayloadInt32(v);
      FieldValue t;
      const std::u16string text = GetFieldValue(*rs, 3, t);
      if (n >= 100) {
        fresh.push_back(n);
        EXPECT_EQ(text, LongText(n, 1)) << "appended row " << n << " whole";
      } else {
        EXPECT_TRUE(old.emplace(n, text).second) << "row " << n << " once";
      }
    }
    // The appended rows that survive are the first ones, in order.
    ASSERT_LE(fresh.size(), appended.size());
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), appended.begin()));
    EXPECT_TRUE(old.count(1) == 1 ? old[1] == u"kurz" : true);
    ASSERT_EQ(old.count(2), 1u);
    EXPECT_TRUE(old[2] == u"kurz" || old[2] == LongText(2, 2)) << "row 2 old or new";
    EXPECT_EQ(old.count(3) + old.count(33), 1u) << "row 3 old or new";
    if (k > writes) {
      EXPECT_EQ(fresh.size(), appended.size());
      EXPECT_EQ(old.count(1), 0u);
      EXPECT_EQ(old.count(33), 1u);
      EXPECT_EQ(old[2], LongText(2, 2));
    }
    if (k == 1) {
      EXPECT_TRUE(fresh.empty() && old.count(1) == 1 && old.count(3) == 1) << "nothing of it yet";
    }
    CloseRecordset(rs);

    for (const auto& [table, difference] : engine_check::WalkEveryTable(*survivor)) {
      EXPECT_LE(std::abs(difference), kFirstBatch + kSecondBatch) << "count of the table";
    }
    engine_check::ExpectTextNodeCountsMatch(*survivor, true);
    engine_check::ExpectFreeAreasUnreachable(*survivor);
    EXPECT_EQ(ScanFreeAreas(*survivor, false), 1);
    engine_check::ExpectFreeAreasUnreachable(*survivor);
    engine_check::ExpectNoLeakedSpace(*survivor);
    CloseDatabase(std::move(survivor), 1);
  }
}

}  // namespace
