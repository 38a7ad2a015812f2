/*
 * Hands out page buffers cut from mapped blocks and recycles them through two lists, `free` and
 * `released`. Taking tries the lists first and cuts or maps only when both are empty; returning
 * picks the list by whether the memory is kept. The lists hold bare addresses, and only `blocks`
 * owns the mapping.
 */
#include "engine/file/page_pool.h"

#include <algorithm>

#include "engine/database.h"
#include "platform/core/page_memory.h"

namespace {

constexpr int32_t kHugeBlockPages = static_cast<int32_t>(platform::kHugePageBytes / kPageSize);

// A small cache gets a block of its own size, a larger one 2 MB blocks.
int32_t BlockPagesFor(int32_t limitPages) {
  // With 16 KB pages and 2 MB blocks, a limit of 127 or more gives 128 pages; a limit of 40 gives
  // 41, unless kMinCachedPages is larger.
  return limitPages + 1 >= kHugeBlockPages ? kHugeBlockPages : std::max(limitPages + 1, kMinCachedPages);
}

}  // namespace

void PageBlockDeleter::operator()(uint8_t* block) const { platform::UnmapPageMemory(block, bytes); }

PageBuffer TakePoolBuffer(PagePool& pool, int32_t limitPages, bool& zeroed) {
  if (!pool.free.empty()) {
    uint8_t* buffer = pool.free.back();
    pool.free.pop_back();
    ++pool.reused;
    // The bytes of the last use are still there, so the caller can't count on zeros.
    zeroed = false;
    return PageBuffer{buffer};
  }
  if (!pool.released.empty()) {
    uint8_t* buffer = pool.released.back();
    pool.released.pop_back();
    ++pool.reused;
    zeroed = true;
    return PageBuffer{buffer};
  }
  // `unused` is replaced only once the newest block is used up, so no page is lost.
  if (pool.unusedPages == 0) {
    const int32_t pages = BlockPagesFor(limitPages);
    const size_t bytes = static_cast<size_t>(pages) * kPageSize;
    uint8_t* block = platform::MapPageMemory(bytes);
    if (block == nullptr) return PageBuffer{};
    pool.blocks.emplace_back(block, PageBlockDeleter{bytes});
    pool.unused = block;
    pool.unusedPages = pages;
  }
  uint8_t* buffer = pool.unused;
  pool.unused += kPageSize;
  --pool.unusedPages;
  ++pool.fresh;
  zeroed = true;
  return PageBuffer{buffer};
}

void ReturnPoolBuffer(PagePool& pool, PageBuffer buffer, bool keepMemory) {
  if (!buffer) return;
  if (keepMemory) {
    pool.free.push_back(buffer.get());
  } else {
    platform::DiscardPageMemory(buffer.get(), kPageSize);
    pool.released.push_back(buffer.get());
  }
}

void ReleasePoolMemory(PagePool& pool, bool nothingCached) {
  if (nothingCached) {
    // These addresses point into the blocks, so they must go along with them.
    pool.free.clear();
    pool.free.shrink_to_fit();
    pool.released.clear();
    pool.released.shrink_to_fit();
    pool.blocks.clear();
    pool.unused = nullptr;
    pool.unusedPages = 0;
    return;
  }
  for (uint8_t* buffer : pool.free) {
    platform::DiscardPageMemory(buffer, kPageSize);
    pool.released.push_back(buffer);
  }
  pool.free.clear();
  pool.free.shrink_to_fit();
}
