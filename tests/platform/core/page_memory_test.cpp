// Memory from the system's pages: large vectors on memory mapped for huge
// pages (what is mapped for a size; a vector growing across the threshold,
// moved and swapped, keeps its elements); pages made present in one request
// (the contents stay, and the writes that follow fault no page in); the heap
// reserve of the program's start.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "platform/core/heap_reserve.h"
#include "platform/core/page_memory.h"

namespace {

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

struct Mapped {
  std::size_t bytes;
  std::uint8_t* start;
  explicit Mapped(std::size_t pages)
      : bytes(pages * kPage),
        start(static_cast<std::uint8_t*>(
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
  ~Mapped() { munmap(start, bytes); }
};

// One byte per page (the second), through a volatile pointer so that every
// write is made.
void TouchEveryPage(std::uint8_t* start, std::size_t bytes, std::uint8_t value) {
  volatile std::uint8_t* p = start;
  for (std::size_t at = 1; at < bytes; at += kPage) p[at] = value;
}

TEST(PageMemoryTest, pages_made_present_keep_their_contents_and_fault_no_more) {
  constexpr std::size_t kPages = 256;
  Mapped area(kPages);
  ASSERT_NE(area.start, MAP_FAILED);
  // The first and the last page hold something already; the others were
  // never touched.
  std::memset(area.start, 0x5A, kPage);
  std::memset(area.start + (kPages - 1) * kPage, 0xA5, kPage);
  if (!platform::MakePagesPresent(area.start, area.bytes)) GTEST_SKIP() << "the system cannot make pages present";
  // Written first, read afterwards: a read of a page not yet present may
  // bring it in by itself.
  const long before = MinorFaults();
  TouchEveryPage(area.start, area.bytes, 1);
  // A sanitizer's shadow memory may fault a few pages of its own in; the
  // area's 256 pages fault none.
  EXPECT_LT(MinorFaults() - before, 32) << "faults while writing 256 present pages";
  for (std::size_t page = 0; page < kPages; ++page) {
    const std::uint8_t want = page == 0 ? 0x5A : page == kPages - 1 ? 0xA5 : 0;
    ASSERT_EQ(area.start[page * kPage], want) << "page " << page;
    ASSERT_EQ(area.start[page * kPage + kPage - 1], want) << "page " << page;
  }
}

TEST(PageMemoryTest, only_whole_pages_inside_the_range_are_made_present) {
  Mapped area(4);
  ASSERT_NE(area.start, MAP_FAILED);
  // Less than a whole page, from the middle of one page into the next.
  EXPECT_FALSE(platform::MakePagesPresent(area.start + kPage / 2, kPage));
  EXPECT_FALSE(platform::MakePagesPresent(nullptr, 4 * kPage));
  EXPECT_FALSE(platform::MakePagesPresent(area.start, 0));
  // From the middle of the first page to the middle of the last: the two
  // whole pages between them.
  if (!platform::MakePagesPresent(area.start + kPage / 2, 3 * kPage)) GTEST_SKIP() << "the system cannot make pages present";
  const long before = MinorFaults();
  TouchEveryPage(area.start + kPage, 2 * kPage, 1);
  EXPECT_LT(MinorFaults() - before, 2);
}

TEST(HeapReserveTest, the_reserve_serves_blocks_without_faults_or_refuses_a_foreign_allocator) {
  constexpr std::size_t kReserve = 2u << 20;
  const platform::HeapReserveResult result = platform::ReserveHeap(kReserve);
  if (!result.reserved) {
    // A sanitizer's allocator: nothing was kept, and memory is still to be had.
    EXPECT_EQ(result.bytes, 0u);
    void* block = std::malloc(kReserve);
    EXPECT_NE(block, nullptr);
    std::free(block);
    GTEST_SKIP() << "the heap is not the system library's";
  }
  EXPECT_GE(result.bytes, kReserve / 2);
  // A block of half the reserve comes from the present pages: writing all
  // of it faults (almost) nothing in.
  auto* block = static_cast<std::uint8_t*>(std::malloc(kReserve / 2));
  ASSERT_NE(block, nullptr);
  const long before = MinorFaults();
  TouchEveryPage(block, kReserve / 2, 7);
  EXPECT_LT(MinorFaults() - before, 8) << "faults while writing " << kReserve / 2 / kPage << " pages";
  std::free(block);
  EXPECT_FALSE(platform::ReserveHeap(0).reserved);
}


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
