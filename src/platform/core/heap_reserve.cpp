// The heap reserve: the allocator's thresholds and the heap's pages made
// present once, at the start.
//
// What must stay true:
// 1. The allocator's thresholds are process state: they change only here,
//    before the reserve is taken, and only to twice the reserve, so that
//    the reserve and every block up to its size come from the heap and its
//    free top is kept.
// 2. Only pages of the heap below the break, from the reserve's first whole
//    page on, are made present: a block another allocator gave is left as
//    it is.
// 3. `reserved` is true only when the pages were made present, and then
//    `bytes` counts them; the block itself is freed again at once.

#include "platform/core/heap_reserve.h"

#include "platform/core/page_memory.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

HeapReserveResult ReserveHeap(std::size_t bytes) {
  HeapReserveResult result;
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE) && defined(M_MMAP_THRESHOLD)
  if (bytes == 0 || bytes > (1u << 28)) return result;
  // Blocks up to twice the reserve come from the heap, so the reserve
  // itself does, and its free top stays when it is given back.
  const int limit = static_cast<int>(bytes * 2);
  if (mallopt(M_MMAP_THRESHOLD, limit) == 0 || mallopt(M_TRIM_THRESHOLD, limit) == 0) return result;
  void* block = std::malloc(bytes);
  if (block == nullptr) return result;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // A block that does not lie in the heap below the break belongs to
  // another allocator: there is nothing to make present.
  if (start < end && end - start >= bytes) {
    const std::uintptr_t first = (start + page - 1) / page * page;
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
    if (MakePagesPresent(reinterpret_cast<void*>(first), end - first)) {
      result.reserved = true;
      result.bytes = end - first;
    }
    assert((!result.reserved || result.bytes == end - first) && first - start < page &&
           "the reserve starts at the block's first whole page and counts what it made present");
  }
  std::free(block);
#else
  (void)bytes;
#endif
  return result;
}

}  // namespace platform
