/*
 * Checks the LZMA block codec in memory and against the xz tools. A block is five property bytes
 * followed by the stream; it carries no length, so the decoder takes the expected size from the
 * destination buffer and fails when the stream cannot fill it. Compress supplies blocks that are
 * then decoded whole, cut or damaged. The two xz tests convert between this layout and lzma_alone,
 * which puts an 8-byte size after the properties, and are skipped where xz is not installed.
 */
#include "engine/store/lzma_block.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The codec returns the block's length, or 0 when the block does not fit in `capacity`, so a
// refusal comes back as an empty vector. Passing the data's own size as capacity therefore demands
// that the data does not grow.
Bytes Compress(const Bytes& data, std::size_t capacity) {
  Bytes block(capacity);
  int n = CompressLzmaBlock(data, block);
  block.resize(static_cast<std::size_t>(n));
  return block;
}

TEST(LzmaBlock, starts_with_the_default_properties_and_reads_back) {
  Bytes data(10000, 'A');
  Bytes block = Compress(data, data.size());
  ASSERT_GT(block.size(), 5u);
  // 0x5D is 93 = (2 * 5 + 0) * 9 + 3, that is pb 2, lp 0, lc 3. The other four bytes are the
  // dictionary size, low byte first: 0x01000000, 16 MiB.
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 5), (Bytes{0x5D, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_LT(block.size(), 100u);
  Bytes back(data.size());
  ASSERT_TRUE(DecompressLzmaBlock(block, back));
  EXPECT_EQ(back, data);
}

TEST(LzmaBlock, exactly_the_known_size_must_come_out) {
  Bytes data(5000);
  std::mt19937 rng(3);
  // Four possible values carry two bits per byte, so the block comes out well below the 5,000
  // bytes of capacity.
  for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 4);
  Bytes block = Compress(data, data.size());
  ASSERT_FALSE(block.empty());
  // The stream holds 5,000 bytes and the buffer asks for 5,001: one byte too few is a failure, not
  // a short read.
  Bytes longer(data.size() + 1);
  EXPECT_FALSE(DecompressLzmaBlock(block, longer));
  Bytes cut(block.begin(), block.end() - 3);
  Bytes out(data.size());
  EXPECT_FALSE(DecompressLzmaBlock(cut, out));
}

// The decoder is kept from block to block: blocks of other sizes, one cut
// short and one with damaged bytes among them, each decode as they would
// alone, and a failed one leaves the next good one unharmed.
TEST(LzmaBlock, blocks_one_after_another_decode_as_each_would_alone) {
  std::mt19937 rng(7);
  std::vector<Bytes> datas;
  for (const std::size_t size : {6000u, 300u, 70000u, 300u}) {
    Bytes data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 16);
    datas.push_back(data);
  }
  std::vector<Bytes> blocks;
  for (const Bytes& data : datas) {
    blocks.push_back(Compress(data, data.size()));
    ASSERT_FALSE(blocks.back().empty());
  }
  Bytes cut(blocks[2].begin(), blocks[2].begin() + static_cast<std::ptrdiff_t>(blocks[2].size() / 2));
  Bytes damaged = blocks[0];
  // Starting at 20 leaves the properties and the head of the stream intact, so the decoder gets
  // well into the data before it meets a changed byte.
  for (std::size_t i = 20; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
  // The second round makes the first block follow a damaged one as well.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < datas.size(); ++i) {
      SCOPED_TRACE(i);
      Bytes out(datas[i].size());
      ASSERT_TRUE(DecompressLzmaBlock(blocks[i], out));
      EXPECT_EQ(out, datas[i]);
      Bytes other(datas[2].size());
      EXPECT_FALSE(DecompressLzmaBlock(cut, other));
      Bytes wrong(datas[0].size());
      // The stream has no checksum, so damaged bytes may still decode to the full length. Either
      // result is accepted, as long as the original data does not come out.
      if (DecompressLzmaBlock(damaged, wrong)) EXPECT_NE(wrong, datas[0]);
    }
  }
}

TEST(LzmaBlock, refuses_invalid_properties) {
  Bytes data(1000, 'x');
  Bytes block = Compress(data, data.size());
  ASSERT_FALSE(block.empty());
  Bytes out(data.size());
  Bytes bad = block;
  // The largest valid byte is (4 * 5 + 4) * 9 + 8 = 224.
  bad[0] = 225;  // beyond pb 4, lp 4, lc 8
  EXPECT_FALSE(DecompressLzmaBlock(bad, out));
  bad[0] = (0 * 5 + 1) * 9 + 4;  // lc 4 + lp 1 > 4
  EXPECT_FALSE(DecompressLzmaBlock(bad, out));
  // Three bytes end before the five property bytes are complete.
  EXPECT_FALSE(DecompressLzmaBlock(Bytes{0x5D, 0, 0}, out));
}

TEST(LzmaBlock, gives_0_when_the_block_does_not_fit) {
  Bytes data(64);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  EXPECT_EQ(Compress(data, 64).size(), 0u);  // random bytes do not shrink
  // Empty input gives 0 too, although there is room.
  EXPECT_EQ(Compress(Bytes{}, 64).size(), 0u);
}

TEST(LzmaBlock, decodes_with_the_xz_tools_lzma_alone_format) {
  if (std::system("xz --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xz is not installed";
  auto dir = std::filesystem::temp_directory_path() / ("varnio-lzma-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  Bytes data;
  std::string text = "Varnio stores BLOBs as LZMA blocks. ";
  for (int i = 0; i < 300; ++i) data.insert(data.end(), text.begin(), text.end());
  // Each byte value once, after the repetitive text, so that poorly compressible data passes
  // through the stream as well.
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<std::uint8_t>(i));
  Bytes block = Compress(data, data.size());
  ASSERT_FALSE(block.empty());

  // lzma_alone: the 5 property bytes, the 8-byte size, the stream.
  Bytes file(block.begin(), block.begin() + 5);
  std::uint64_t size = data.size();
  // Low byte first: 300 * 36 + 256 = 11,056 = 0x2B30 gives 30 2B and six zero bytes.
  for (int i = 0; i < 8; ++i) file.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  file.insert(file.end(), block.begin() + 5, block.end());
  {
    // The inner scope closes the file, which flushes it before xz reads it.
    std::ofstream out(dir / "in.lzma", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  std::string command = "xz --format=lzma -dc '" + (dir / "in.lzma").string() + "' > '" +
                        (dir / "out.bin").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(dir / "out.bin", std::ios::binary);
  Bytes decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(decoded, data);
  std::filesystem::remove_all(dir);
}

TEST(LzmaBlock, reads_a_stream_that_carries_an_end_marker) {
  // The xz tools write lzma_alone with an end marker and an unknown size.
  if (std::system("xz --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xz is not installed";
  auto dir = std::filesystem::temp_directory_path() / ("varnio-lzma-eopm-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Grosse Objekte " + std::to_string(i) + "\n";
  {
    std::ofstream out(dir / "plain.txt", std::ios::binary);
    out << text;
  }
  std::string command = "xz --format=lzma --lzma1=preset=6,dict=16MiB -c '" + (dir / "plain.txt").string() +
                        "' > '" + (dir / "plain.lzma").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(dir / "plain.lzma", std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 13u);
  Bytes block(file.begin(), file.begin() + 5);
  // Bytes 5 to 12 are the size field, which a block does not have; the stream begins at 13.
  block.insert(block.end(), file.begin() + 13, file.end());
  Bytes out(text.size());
  ASSERT_TRUE(DecompressLzmaBlock(block, out));
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
  std::filesystem::remove_all(dir);
}

TEST(LzmaBlock, fuzzed_blocks_never_read_or_write_outside_the_buffers) {
  std::mt19937 rng(21);
  Bytes data;
  for (int i = 0; i < 2000; ++i) data.push_back(static_cast<std::uint8_t>("abcabcx"[rng() % 7]));
  Bytes seed = Compress(data, data.size());
  ASSERT_FALSE(seed.empty());
  for (int i = 0; i < 3000; ++i) {
    Bytes block = seed;
    int flips = 1 + static_cast<int>(rng() % 6);
    // Offsets start at 5, so the bit flips hit the stream and leave the properties valid;
    // otherwise many rounds would end at the property check.
    for (int f = 0; f < flips; ++f) block[5 + rng() % (block.size() - 5)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    // The new length lies between 5 and the full length, so the property bytes survive and the
    // next line can index them.
    if (i % 3 == 0) block.resize(5 + rng() % (block.size() - 4));
    if (i % 7 == 0) block[1 + rng() % 4] = static_cast<std::uint8_t>(rng());  // any dictionary size
    std::size_t size = i % 5 == 0 ? rng() % 4000 : data.size();
    // The heap copy has exactly the block's length, so a memory checker can notice a read past its
    // end. The vector would hide it, because it keeps its old capacity after shrinking.
    auto src = std::make_unique<std::uint8_t[]>(block.size());
    std::copy(block.begin(), block.end(), src.get());
    auto dest = std::make_unique<std::uint8_t[]>(size + 1);
    // The result is ignored on purpose: a changed stream may decode or fail, and the test is about
    // memory accesses.
    DecompressLzmaBlock({src.get(), block.size()}, {dest.get(), size});
  }
}

TEST(LzmaBlock, plausible_sizes_are_bounded_by_the_block_length) {
  EXPECT_TRUE(PlausibleLzmaSize(49, 10000));
  EXPECT_FALSE(PlausibleLzmaSize(9, 0x7FFFFFFF));
  // Four bytes cannot even hold the properties.
  EXPECT_FALSE(PlausibleLzmaSize(4, 10));
}

}  // namespace
