#include "query/execution/byte_keys.h"

#include <algorithm>

namespace {

constexpr std::uint64_t HighHalf = 0xFFFFFFFF00000000ULL;

std::uint64_t HashBytes(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ULL;
  return h ^ (h >> 29);
}

}  // namespace

ByteKeys::ByteKeys(std::size_t expected) {
  // Sized from the keys to come, so the table seldom grows while they come.
  std::size_t size = 16;
  while (size < expected * 2 && size < (std::size_t{1} << 30)) size *= 2;
  table.assign(size, 0);
  starts.push_back(0);
  hashes.reserve(expected);
}

void ByteKeys::Grow() {
  table.assign(table.size() * 2, 0);
  const std::size_t m = table.size() - 1;
  for (std::size_t k = 0; k < hashes.size(); ++k) {
    std::size_t j = static_cast<std::size_t>(hashes[k]) & m;
    while (table[j] != 0) j = (j + 1) & m;
    table[j] = (hashes[k] & HighHalf) | (k + 1);
  }
}

std::pair<std::size_t, bool> ByteKeys::Settle(std::size_t start) {
  const std::size_t length = bytes.size() - start;
  if (start == 0) bytes.reserve(length * std::min<std::size_t>(hashes.capacity(), 1u << 16) + 16);
  const std::uint64_t hash = HashBytes(bytes.data() + start, length);
  if ((hashes.size() + 1) * 2 > table.size()) Grow();
  const std::size_t mask = table.size() - 1;
  std::size_t i = static_cast<std::size_t>(hash) & mask;
  const std::uint64_t tag = hash & HighHalf;
  for (; table[i] != 0; i = (i + 1) & mask) {
    if ((table[i] & HighHalf) != tag) continue;
    const auto k = static_cast<std::size_t>((table[i] & ~HighHalf) - 1);
    if (starts[k + 1] - starts[k] != length) continue;
    if (std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                   bytes.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]),
                   bytes.begin() + static_cast<std::ptrdiff_t>(start))) {
      bytes.resize(start);
      return {k, false};
    }
  }
  const std::size_t number = hashes.size();
  table[i] = tag | (number + 1);
  hashes.push_back(hash);
  starts.push_back(bytes.size());
  return {number, true};
}

void AppendValueBytes(std::vector<std::uint8_t>& out, FieldType type, const std::u16string& text,
                      const FieldValue& v) {
  if (type == TypeText) {
    const auto length = static_cast<std::uint32_t>(text.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(&length);
    out.insert(out.end(), p, p + sizeof length);
    const auto* t = reinterpret_cast<const std::uint8_t*>(text.data());
    out.insert(out.end(), t, t + text.size() * sizeof(char16_t));
  } else {
    out.insert(out.end(), v.value.begin(), v.value.end());
  }
}
