/*
 * Writes blobs into a hand-made database, reads them back by reference and length, and checks the
 * raw bytes in between. The sign of the reference carries the storage form: negative means
 * compressed at the negated position, positive means raw, zero means no value. ReadBlob needs the
 * stored length from WriteBlob's BlobRef as well, since the block itself records only the
 * uncompressed size.
 */
#include "engine/store/blob.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "engine/database.h"
#include "engine/le_bytes.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;
using Bytes = std::vector<std::uint8_t>;

class Blob : public HandMadeDatabaseTest {
 protected:
  void SetUp() override { OpenHandMade("blobs.dbs"); }
};

TEST_F(Blob, a_repeated_byte_is_stored_compressed_behind_its_size) {
  Bytes data(10000, 'A');
  BlobRef out;
  std::int32_t ref = WriteBlob(*db_, data, out);
  EXPECT_EQ(ref, -65584);
  EXPECT_EQ(out.reference, 65584);
  EXPECT_LT(out.storedLength, 100);
  Bytes stored = At(65584, out.storedLength);
  // Four little-endian size bytes come first (0x2710 = 10000), then five LZMA property bytes; the
  // stream starts at offset 9.
  EXPECT_EQ(Hex(Bytes(stored.begin(), stored.begin() + 9)), "10 27 00 00 5d 00 00 00 01");

  Bytes back;
  EXPECT_EQ(ReadBlob(*db_, ref, out.storedLength, &back, 0), 10000);
  EXPECT_EQ(back, data);
  EXPECT_EQ(ReadBlob(*db_, ref, out.storedLength, nullptr, 1), 10000);

  // The block decodes with the xz tools: properties, the 8-byte size, stream.
  if (std::system("xz --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xz is not installed";
  // The .lzma format wants its size after the properties and 8 bytes wide, so the 4-byte size is
  // dropped and 10000 is written again as 10 27 and six zeros.
  Bytes alone(stored.begin() + 4, stored.begin() + 9);
  for (int i = 0; i < 8; ++i) alone.push_back(static_cast<std::uint8_t>(std::uint64_t{10000} >> (8 * i)));
  alone.insert(alone.end(), stored.begin() + 9, stored.end());
  std::string in = folder_.path / "blob.lzma", outFile = folder_.path / "blob.bin";
  {
    // The inner scope closes the file, flushing it before xz reads it.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(alone.data()), static_cast<std::streamsize>(alone.size()));
  }
  ASSERT_EQ(std::system(("xz --format=lzma -dc '" + in + "' > '" + outFile + "'").c_str()), 0);
  std::ifstream f(outFile, std::ios::binary);
  EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), data);
}

TEST_F(Blob, data_that_does_not_shrink_by_more_than_5_bytes_is_stored_raw) {
  // Size and properties alone would take 9 of these 10 bytes, so compression could save one byte
  // at most.
  Bytes data = {0x9E, 0x01, 0x77, 0xC2, 0x3B, 0xF0, 0x12, 0x8D, 0x64, 0xA5};
  BlobRef out;
  std::int32_t ref = WriteBlob(*db_, data, out);
  EXPECT_GT(ref, 0);
  EXPECT_EQ(out.storedLength, 10);
  EXPECT_EQ(At(ref, 10), data);
  Bytes back;
  EXPECT_EQ(ReadBlob(*db_, ref, 10, &back, 0), 10);
  EXPECT_EQ(back, data);
  EXPECT_EQ(ReadBlob(*db_, ref, 10, nullptr, 1), 10);
}

TEST_F(Blob, no_data_is_no_value) {
  // Nonzero starting values show that WriteBlob resets both fields.
  BlobRef out{5, 5};
  EXPECT_EQ(WriteBlob(*db_, Bytes{}, out), 0);
  EXPECT_EQ(out.reference, 0);
  EXPECT_EQ(out.storedLength, 0);
  Bytes back{1};
  EXPECT_EQ(ReadBlob(*db_, 0, 10, &back, 0), 0);
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(ReadBlob(*db_, 70000, 0, &back, 0), 0);
  EXPECT_EQ(db_->lastError, 0);
}

TEST_F(Blob, damaged_values_give_an_error_and_no_data) {
  Bytes data(10000, 'B');
  BlobRef out;
  std::int32_t ref = WriteBlob(*db_, data, out);
  // The cases below use -ref as a file position, which holds only for a compressed blob.
  ASSERT_LT(ref, 0);
  struct Case { std::int32_t ref, length; const char* why; };
  const Case cases[] = {
      {INT32_MIN, 10, "no position"},
      {-1000, 20, "inside the header"},
      {ref, 0x7FFFFFF0, "longer than the file"},
      {ref, 8, "too short for size and properties"},
      {70000, -3, "negative length"},
  };
  for (const Case& c : cases) {
    // Cleared per case, so an earlier error cannot satisfy the check.
    db_->lastError = 0;
    Bytes back;
    EXPECT_EQ(ReadBlob(*db_, c.ref, c.length, &back, 0), 0) << c.why;
    EXPECT_TRUE(back.empty()) << c.why;
    EXPECT_EQ(db_->lastError, ErrDamagedData) << c.why;
  }
  // an uncompressed size that no LZMA block of this length can hold
  std::uint8_t size[4];
  WriteU32(size, 0xFFFFFFF0u);
  WriteAt(*db_, -ref, size, 4);
  db_->lastError = 0;
  EXPECT_EQ(ReadBlob(*db_, ref, out.storedLength, nullptr, 0), 0);
  EXPECT_EQ(db_->lastError, ErrDamagedData);
  // a damaged stream
  WriteU32(size, 10000);
  // The true size goes back first, so the next failure comes from the stream.
  WriteAt(*db_, -ref, size, 4);
  std::uint8_t junk[3] = {0xFF, 0x00, 0xFF};
  // Offset 10 is the stream's second byte; size, properties and first stream byte stay intact.
  WriteAt(*db_, -ref + 10, junk, 3);
  Bytes back;
  EXPECT_EQ(ReadBlob(*db_, ref, out.storedLength, &back, 0), 0);
  EXPECT_TRUE(back.empty());
}

}  // namespace
