// Large vectors on memory mapped for huge pages: what is mapped for a size,
// and that a vector growing across the threshold, moved and swapped, keeps
// its elements.

#include "platform/core/page_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

namespace {

TEST(PageMemoryTest, a_block_of_half_a_huge_page_or_more_is_mapped_in_whole_huge_pages) {
  constexpr std::size_t M = platform::kHugePageBytes;
  const struct {
    std::size_t elements;
    std::size_t mapped;
  } cases[] = {
      {0, 0}, {1, 0}, {M / 2 / 8 - 1, 0}, {M / 2 / 8, M}, {M / 8, M}, {M / 8 + 1, 2 * M}, {5 * M / 8, 5 * M},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::LargeBlockAllocator<std::uint64_t>::MappedBytes(c.elements), c.mapped) << c.elements;
}

TEST(PageMemoryTest, a_large_vector_keeps_its_elements_as_it_grows_moves_and_swaps) {
  platform::LargeVector<std::uint32_t> v;
  for (std::uint32_t i = 0; i < 3u << 20; ++i) v.push_back(i * 7u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % platform::kHugePageBytes, 0u)
      << "a mapped block starts on a huge page";
  platform::LargeVector<std::uint32_t> small(10, 3);
  small.swap(v);
  ASSERT_EQ(small.size(), 3u << 20);
  for (std::uint32_t i = 0; i < small.size(); i += 4099) ASSERT_EQ(small[i], i * 7u);
  EXPECT_EQ(v, platform::LargeVector<std::uint32_t>(10, 3));
  platform::LargeVector<std::uint32_t> moved = std::move(small);
  EXPECT_EQ(moved.back(), ((3u << 20) - 1) * 7u);
  moved.resize(100);
  moved.shrink_to_fit();
  EXPECT_EQ(std::accumulate(moved.begin(), moved.end(), std::uint64_t{0}), 7u * 99u * 100u / 2u);
}

}  // namespace
