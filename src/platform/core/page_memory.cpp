#include "platform/core/page_memory.h"

#include <sys/mman.h>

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

}  // namespace platform
