/*
 * Maps, trims and unmaps anonymous private memory with mmap, and steers its pages with madvise. No
 * block records its size, so the caller's byte count alone decides what is unmapped.
 */
#include "platform/core/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

std::uint8_t* MapPageMemory(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  const bool huge = bytes % kHugePageBytes == 0;
  // For huge pages the block must start on a 2 MB boundary: map one huge
  // page more and give back the ragged ends.
  const std::size_t mapped = huge ? bytes + kHugePageBytes : bytes;
  void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  auto* start = static_cast<std::uint8_t*>(area);
  if (!huge) return start;
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  // An address 4 KB past a 2 MB boundary gives a head of 2 MB less 4 KB and a tail of 4 KB. The
  // outer remainder turns the head of an aligned address into 0, not 2 MB.
  const std::size_t head = (kHugePageBytes - address % kHugePageBytes) % kHugePageBytes;
  if (head > 0) munmap(start, head);
  const std::size_t tail = mapped - head - bytes;
  if (tail > 0) munmap(start + head + bytes, tail);
#ifdef MADV_HUGEPAGE
  madvise(start + head, bytes, MADV_HUGEPAGE);
#endif
  return start + head;
}

void UnmapPageMemory(std::uint8_t* block, std::size_t bytes) {
  if (block != nullptr && bytes > 0) munmap(block, bytes);
}

void DiscardPageMemory(std::uint8_t* start, std::size_t bytes) {
  if (start != nullptr && bytes > 0) madvise(start, bytes, MADV_DONTNEED);
}

bool MakePagesPresent(void* start, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (start == nullptr) return false;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(start);
  // The start rounds up and the end down: with 4096-byte pages, 10000 bytes from address 100 leave
  // only 4096 to 8192.
  const std::uintptr_t first = (from + page - 1) / page * page;
  const std::uintptr_t end = (from + bytes) / page * page;
  // Without a whole page inside, the unsigned length below would be zero or wrap.
  if (end <= first) return false;
  return madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#else
  (void)start;
  (void)bytes;
  return false;
#endif
}

}  // namespace platform
