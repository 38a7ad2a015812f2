/*
 * Checks the file of large objects from both sides: the bytes WriteBigData leaves on disk, and
 * what ReadBigData makes of files laid down by hand. The file is a header (four letters, then
 * 8-byte page positions), pages of 512 slots of 34 bytes, and the data areas the slots point to.
 * Ids start at 1 and count slots across pages, so id 513 is slot 0 of page 1. Tests on the fixture
 * work in a folder of their own, and hand-made files are built in memory with HeaderWithOnePage
 * and SetSlot, then written by Lay.
 */
#include "engine/store/large_object.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/le_bytes.h"
#include "values/utf8.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class LargeObjectFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and process id together keep tests that run at the same time in separate processes
    // out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("varnio-bigdata-" + std::string(info->name()) + "-" + std::to_string(getpid()));
    // A killed run with the same process id may have left its folder behind, and
    // missing_or_empty_file needs to start without a file.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    file_ = dir_ / "test.dbd";
    path_ = FromUtf8(file_.string());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Bytes FileBytes() const {
    std::ifstream in(file_, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void Lay(const Bytes& bytes) const {
    // Truncating matters where a test lays down a second, shorter file over the first: no old
    // bytes may remain behind the new ones.
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A header with page 0 at 16,388 and one page of slots behind it.
  static Bytes HeaderWithOnePage() {
    // The zeroed page makes all its slots free (used byte 0), and the zeroed table says that no
    // page but page 0 exists.
    Bytes f(BigDataHeaderSize + BigDataPageSize, 0);
    f[0] = 'P'; f[1] = 'R'; f[2] = 'A'; f[3] = 'X';
    WriteI64(f.data() + 4, BigDataHeaderSize);
    return f;
  }
  // Fills the 34 bytes of one slot: two flag bytes, then four 8-byte numbers at 2, 10, 18 and 26.
  // The slot counts from 0, so slot 3 of page 0 is read back as id 4. Nothing is checked, which
  // lets tests write impossible values.
  static void SetSlot(Bytes& f, std::int64_t pagePos, int slot, std::uint8_t used, std::uint8_t compression,
                      std::int64_t size, std::int64_t position, std::int64_t stored, std::int64_t capacity) {
    std::uint8_t* p = f.data() + pagePos + slot * BigDataSlotSize;
    p[0] = used;
    p[1] = compression;
    WriteI64(p + 2, size);
    WriteI64(p + 10, position);
    WriteI64(p + 18, stored);
    WriteI64(p + 26, capacity);
  }

  std::filesystem::path dir_, file_;
  std::u16string path_;
};

TEST_F(LargeObjectFile, two_objects_are_laid_out_as_header_page_and_areas) {
  // Ten bytes without a pattern gain nothing from compression and stay raw, while 10,000 equal
  // bytes shrink, so the two writes cover both storage forms.
  Bytes raw = {0x13, 0xA7, 0x02, 0xFE, 0x55, 0x9C, 0x31, 0xE0, 0x7B, 0x44};
  Bytes repeated(10000, 'A');
  ASSERT_EQ(WriteBigData(path_, raw), 1);
  ASSERT_EQ(WriteBigData(path_, repeated), 2);

  Bytes f = FileBytes();
  ASSERT_GT(f.size(), 33806u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{'P', 'R', 'A', 'X'}));
  EXPECT_EQ(ReadI64(f.data() + 4), 16388);  // page 0 right behind the header
  for (int p = 1; p < BigDataPageCount; ++p) ASSERT_EQ(ReadI64(f.data() + 4 + 8 * p), 0) << p;
  // slot 0: used, raw, 10 bytes at 16,388 + 17,408 = 33,796, capacity 10
  const std::uint8_t* s0 = f.data() + 16388;
  EXPECT_EQ(s0[0], 1);
  EXPECT_EQ(s0[1], 0);
  EXPECT_EQ(ReadI64(s0 + 2), 10);
  EXPECT_EQ(ReadI64(s0 + 10), 33796);
  EXPECT_EQ(ReadI64(s0 + 18), 10);
  EXPECT_EQ(ReadI64(s0 + 26), 10);
  EXPECT_EQ(Bytes(f.begin() + 33796, f.begin() + 33806), raw);
  // slot 1: used, an LZMA block right after the first area
  const std::uint8_t* s1 = s0 + 34;
  EXPECT_EQ(s1[0], 1);
  EXPECT_EQ(s1[1], 1);
  EXPECT_EQ(ReadI64(s1 + 2), 10000);
  EXPECT_EQ(ReadI64(s1 + 10), 33806);
  std::int64_t stored = ReadI64(s1 + 18);
  EXPECT_EQ(ReadI64(s1 + 26), stored);
  // The file ends exactly where the second area does, so neither write left padding or spare
  // capacity behind.
  EXPECT_EQ(static_cast<std::int64_t>(f.size()), 33806 + stored);
  EXPECT_EQ(Bytes(f.begin() + 33806, f.begin() + 33811), (Bytes{0x5D, 0x00, 0x00, 0x00, 0x01}));

  Bytes back;
  EXPECT_EQ(ReadBigData(path_, 1, 0, &back), 10);
  EXPECT_EQ(back, raw);
  EXPECT_EQ(ReadBigData(path_, 2, 0, &back), 10000);
  EXPECT_EQ(back, repeated);
  // The two size modes answer from the slot and need no buffer; a mode that is not known, such as
  // 7 below, gives 0.
  EXPECT_EQ(ReadBigData(path_, 2, BigDataStoredSizeMode, nullptr), stored);
  EXPECT_EQ(ReadBigData(path_, 2, BigDataUncompressedSizeMode, nullptr), 10000);
  EXPECT_EQ(ReadBigData(path_, 2, 7, nullptr), 0);
}

TEST_F(LargeObjectFile, reads_an_object_from_a_file_laid_down_by_hand) {
  Bytes f = HeaderWithOnePage();
  std::int64_t dataPos = static_cast<std::int64_t>(f.size());
  for (char c : std::string("hello")) f.push_back(static_cast<std::uint8_t>(c));
  // The capacity of 8 reaches 3 bytes past the end of the file, yet the object is readable, since
  // just the 5 stored bytes have to be there.
  SetSlot(f, BigDataHeaderSize, 3, 1, 0, 5, dataPos, 5, 8);
  Lay(f);
  Bytes back;
  EXPECT_EQ(ReadBigData(path_, 4, 0, &back), 5);
  EXPECT_EQ(back, (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(ReadBigData(path_, 3, 0, &back), 0);  // a free slot
  EXPECT_EQ(ReadBigData(path_, 0, 0, &back), 0);
  EXPECT_EQ(ReadBigData(path_, BigDataMaxId + 1, 0, &back), 0);
  EXPECT_EQ(ReadBigData(path_, 513, 0, &back), 0);  // page 1 does not exist
}

TEST_F(LargeObjectFile, the_513th_object_is_the_first_of_page_1) {
  Bytes f = HeaderWithOnePage();
  std::int64_t dataPos = static_cast<std::int64_t>(f.size());
  f.push_back('x');
  // All 512 slots share the one byte at dataPos. That is enough to make page 0 full without
  // writing 512 objects.
  for (int s = 0; s < BigDataSlotsPerPage; ++s) SetSlot(f, BigDataHeaderSize, s, 1, 0, 1, dataPos, 1, 1);
  Lay(f);
  Bytes data = {1, 2, 3};
  ASSERT_EQ(WriteBigData(path_, data), 513);
  Bytes after = FileBytes();
  // Entry 1 of the page table, 8 bytes behind entry 0, which starts after the four letters.
  std::int64_t page1 = ReadI64(after.data() + 4 + 8);
  EXPECT_EQ(page1, dataPos + 1);  // appended at the end of the file
  Bytes back;
  EXPECT_EQ(ReadBigData(path_, 513, 0, &back), 3);
  EXPECT_EQ(back, data);
  EXPECT_EQ(ReadBigData(path_, 512, 0, &back), 1);
}

TEST_F(LargeObjectFile, a_freed_slot_is_reused_raw_by_a_smaller_object) {
  std::mt19937 rng(8);
  Bytes random(100);
  // Random bytes do not compress, so the area gets a capacity of the full 100 bytes, which the
  // reuse below depends on. The fixed seed keeps the data the same in each run.
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  ASSERT_EQ(WriteBigData(path_, random), 1);
  // A second object behind the first puts the freed area in the middle of the file, so an
  // unchanged file size proves that the area was reused and not appended anew.
  ASSERT_EQ(WriteBigData(path_, Bytes(20, 'z')), 2);
  std::size_t sizeBefore = FileBytes().size();
  DeleteBigData(path_, 1);
  EXPECT_EQ(ReadBigData(path_, 1, 0, nullptr), 0);

  Bytes smaller(50, 'A');  // would compress, but a reused area is stored raw
  ASSERT_EQ(WriteBigData(path_, smaller), 1);
  Bytes f = FileBytes();
  EXPECT_EQ(f.size(), sizeBefore);
  const std::uint8_t* s0 = f.data() + 16388;
  EXPECT_EQ(s0[1], 0);
  EXPECT_EQ(ReadI64(s0 + 2), 50);
  EXPECT_EQ(ReadI64(s0 + 10), 33796);
  EXPECT_EQ(ReadI64(s0 + 18), 50);
  EXPECT_EQ(ReadI64(s0 + 26), 100);  // the capacity stays
  Bytes back;
  EXPECT_EQ(ReadBigData(path_, 1, 0, &back), 50);
  EXPECT_EQ(back, smaller);
  // a larger object does not fit the freed area of 100 bytes
  DeleteBigData(path_, 1);
  // Slot 0 is free again but its area holds 100 bytes, so it is passed over. Slot 1 is in use,
  // which leaves slot 2 and therefore id 3.
  EXPECT_EQ(WriteBigData(path_, Bytes(101, 'q')), 3);
}

TEST_F(LargeObjectFile, damaged_files_read_as_nothing_and_are_never_overwritten) {
  Bytes f = HeaderWithOnePage();
  std::int64_t end = static_cast<std::int64_t>(f.size());
  SetSlot(f, BigDataHeaderSize, 0, 1, 0, 10, end - 5, 10, 10);          // area past the end
  SetSlot(f, BigDataHeaderSize, 1, 1, 2, 10, BigDataHeaderSize, 10, 10);  // unknown compression
  SetSlot(f, BigDataHeaderSize, 2, 1, 1, 0x7FFFFFFFFFFF, BigDataHeaderSize, 10, 10);  // absurd size
  // The position points at the page itself, so the bytes offered as an LZMA block are those of
  // slot 0.
  SetSlot(f, BigDataHeaderSize, 3, 1, 1, 100, BigDataHeaderSize, 10, 10);  // not an LZMA block
  // A negative position must be refused before it is used as a file offset.
  SetSlot(f, BigDataHeaderSize, 4, 1, 0, 10, -4, 10, 10);
  WriteI64(f.data() + 4 + 8, end + 1000);  // page 1 beyond the file
  Lay(f);
  // Ids 1 to 5 are the damaged slots 0 to 4; 513 goes through the bad position of page 1.
  for (int id : {1, 2, 3, 4, 5, 513}) EXPECT_EQ(ReadBigData(path_, id, 0, nullptr), 0) << id;

  Lay(Bytes{'N', 'O', 'P', 'E', 1, 2, 3});
  EXPECT_EQ(WriteBigData(path_, Bytes{1}), 0);
  EXPECT_EQ(FileBytes(), (Bytes{'N', 'O', 'P', 'E', 1, 2, 3}));  // a short file is not truncated
  // Long enough for a header but without its four letters: length alone does not make a file
  // acceptable for writing.
  Bytes notPrax(BigDataHeaderSize, 0);
  Lay(notPrax);
  EXPECT_EQ(WriteBigData(path_, Bytes{1}), 0);
  EXPECT_EQ(FileBytes().size(), notPrax.size());
}

TEST_F(LargeObjectFile, missing_or_empty_file) {
  EXPECT_EQ(ReadBigData(path_, 1, 0, nullptr), 0);
  EXPECT_FALSE(std::filesystem::exists(file_));  // reading creates nothing
  Lay(Bytes{});
  ASSERT_EQ(WriteBigData(path_, Bytes{7, 7}), 1);  // an empty file gets its header
  EXPECT_EQ(WriteBigData(path_, Bytes{}), 0);
  // Header, one page and the two bytes of the first object: the refused empty object added
  // nothing.
  EXPECT_EQ(FileBytes().size(), 16388u + 17408u + 2u);
}

TEST_F(LargeObjectFile, gives_0_when_every_slot_is_in_use) {
  Bytes f = HeaderWithOnePage();
  std::int64_t dataPos = static_cast<std::int64_t>(f.size());
  f.push_back('x');
  for (int s = 0; s < BigDataSlotsPerPage; ++s) SetSlot(f, BigDataHeaderSize, s, 1, 0, 1, dataPos, 1, 1);
  // Pointing the remaining page entries at page 0 makes the whole table look full while the file
  // stays about 34 KB.
  for (int p = 1; p < BigDataPageCount; ++p) WriteI64(f.data() + 4 + 8 * p, BigDataHeaderSize);
  Lay(f);
  EXPECT_EQ(WriteBigData(path_, Bytes{1}), 0);
  EXPECT_EQ(FileBytes(), f);
}

TEST_F(LargeObjectFile, concurrent_writers_wait_for_each_other) {
  constexpr int Threads = 4, PerThread = 15;
  // Sized before the threads start, and each thread appends to its own inner vector, so the test
  // itself needs no lock.
  std::vector<std::vector<std::int32_t>> ids(Threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < Threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < PerThread; ++i)
        ids[t].push_back(WriteBigData(path_, Bytes(static_cast<std::size_t>(10 + i), static_cast<std::uint8_t>(t))));
    });
  for (auto& w : workers) w.join();
  std::set<std::int32_t> all;
  for (int t = 0; t < Threads; ++t)
    for (int i = 0; i < PerThread; ++i) {
      std::int32_t id = ids[t][static_cast<std::size_t>(i)];
      ASSERT_GT(id, 0);
      all.insert(id);
      Bytes back;
      ASSERT_EQ(ReadBigData(path_, id, 0, &back), 10 + i);
      EXPECT_EQ(back, Bytes(static_cast<std::size_t>(10 + i), static_cast<std::uint8_t>(t)));
    }
  // 60 distinct ids: no two writers were given the same slot.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(Threads * PerThread));
}

TEST(BigDataPath, replaces_the_last_three_characters) {
  EXPECT_EQ(BigDataPathFor(u"/data/kunden.dbs"), u"/data/kunden.dbd");
  // The new ending is lower case even where the old one was upper case; the rest of the name keeps
  // its case.
  EXPECT_EQ(BigDataPathFor(u"/data/KUNDEN.DBS"), u"/data/KUNDEN.dbd");
}

}  // namespace
