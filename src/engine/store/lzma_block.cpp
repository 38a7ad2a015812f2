// LZMA blocks of large objects: the 5-byte properties (lc, lp, pb and the
// dictionary size) and a raw stream without an end marker.
//
// What must stay true:
// 1. A block's properties always name the 16 MiB dictionary, whatever the
//    coders work with: the properties stored do not depend on the data's
//    size.
// 2. The coders work with the smallest power of two from 4 KiB on that holds
//    the data, up to 16 MiB; a larger dictionary changes nothing in the
//    stream's meaning.
// 3. A block is good only when its stream ends exactly where the data is
//    whole; a block that is cut short or runs on fails.
// 4. Each thread keeps one decoder, set up again for every block, so a block
//    that failed leaves nothing behind for the next; it ends with its thread.

#include "engine/store/lzma_block.h"

#include <lzma.h>

#include <cassert>

#include "engine/le_bytes.h"

namespace {

constexpr std::uint32_t BlockDictionarySize = 1u << 24;
constexpr std::uint32_t MinDictionarySize = 4096;
constexpr int MaxPropertiesByte = 224;  // (pb 4 * 5 + lp 4) * 9 + lc 8

// A dictionary larger than the data changes nothing in the stream's meaning;
// the coders work with one no larger than needed so that a small BLOB does
// not cost the memory of a 16 MiB dictionary.
std::uint32_t WorkingDictionarySize(std::size_t dataSize) {
  std::uint32_t size = MinDictionarySize;
  while (size < dataSize && size < BlockDictionarySize) size <<= 1;
  assert(size >= MinDictionarySize && size <= BlockDictionarySize && (size & (size - 1)) == 0 &&
         "a working dictionary is a power of two between 4 KiB and 16 MiB");
  return size;
}

// One decoder per thread, kept from one block to the next: a query reads
// BLOBs row after row, and each fresh decoder would take its state's and
// its dictionary's memory anew. Set up again for every block, so a block
// that failed leaves nothing behind for the next.
struct KeptDecoder {
  lzma_stream stream = LZMA_STREAM_INIT;
  KeptDecoder() = default;
  KeptDecoder(const KeptDecoder&) = delete;
  KeptDecoder& operator=(const KeptDecoder&) = delete;
  ~KeptDecoder() { lzma_end(&stream); }
};

}  // namespace

int CompressLzmaBlock(std::span<const std::uint8_t> data, std::span<std::uint8_t> block) {
  if (data.empty() || block.size() <= static_cast<std::size_t>(LzmaPropertiesSize)) return 0;

  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, 5)) return 0;
  options.dict_size = BlockDictionarySize;
  options.lc = 3;
  options.lp = 0;
  options.pb = 2;
  options.mode = LZMA_MODE_NORMAL;
  options.nice_len = 32;
  options.mf = LZMA_MF_BT4;
  options.depth = 0;
  options.ext_flags = 0;  // no end marker

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_encode(&filters[0], block.data()) != LZMA_OK) return 0;

  options.dict_size = WorkingDictionarySize(data.size());
  std::size_t outPos = LzmaPropertiesSize;
  lzma_ret ret = lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), block.data(),
                                        &outPos, block.size());
  if (ret != LZMA_OK) return 0;
  if (outPos > 0x7FFFFFFF) return 0;
  return static_cast<int>(outPos);
}

bool DecompressLzmaBlock(std::span<const std::uint8_t> block, std::span<std::uint8_t> data) {
  if (block.size() < static_cast<std::size_t>(LzmaPropertiesSize)) return false;
  int props = block[0];
  if (props > MaxPropertiesByte) return false;
  lzma_options_lzma options{};
  options.lc = static_cast<std::uint32_t>(props % 9);
  props /= 9;
  options.lp = static_cast<std::uint32_t>(props % 5);
  options.pb = static_cast<std::uint32_t>(props / 5);
  if (options.lc + options.lp > 4) return false;
  std::uint32_t dictionary = ReadU32(block.data() + 1);
  std::uint32_t working = WorkingDictionarySize(data.size());
  options.dict_size = dictionary < working ? (dictionary < MinDictionarySize ? MinDictionarySize : dictionary)
                                           : working;
  if (data.empty()) return block.size() == static_cast<std::size_t>(LzmaPropertiesSize);

  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  std::uint64_t size = data.size();
  options.ext_size_low = static_cast<std::uint32_t>(size);
  options.ext_size_high = static_cast<std::uint32_t>(size >> 32);

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  thread_local KeptDecoder kept;
  lzma_stream& stream = kept.stream;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return false;
  stream.next_in = block.data() + LzmaPropertiesSize;
  stream.avail_in = block.size() - static_cast<std::size_t>(LzmaPropertiesSize);
  stream.next_out = data.data();
  stream.avail_out = data.size();
  // The size is known: the stream ends when the data is whole, and only
  // then is the block good (bytes after its end are not read).
  return lzma_code(&stream, LZMA_FINISH) == LZMA_STREAM_END && stream.avail_out == 0;
}
