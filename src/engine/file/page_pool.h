#pragma once
// The memory of the page cache: 16 KB page buffers cut from large blocks
// (2 MB on huge pages once the cache may hold that much) and recycled as the
// cache frees pages, so that a walk or an append touches no fresh memory for
// a page while a freed buffer waits.
//
// What must stay true:
// 1. A buffer is in exactly one place: a cached page, `free` (its memory in
//    use, bytes undefined), `released` (its memory given back to the system,
//    reads as zeros) or the unused rest of the newest block (zeros).
// 2. Blocks are given back only when no buffer of theirs is in a cached page
//    (ReleasePoolMemory with nothing cached), and when the pool ends.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A 16 KB page buffer lent by the pool; empty while none. The pool owns the
// memory.
struct PageBuffer {
  uint8_t* bytes = nullptr;
  uint8_t* get() const { return bytes; }
  explicit operator bool() const { return bytes != nullptr; }
  void reset() { bytes = nullptr; }
  friend bool operator==(const PageBuffer& a, std::nullptr_t) { return a.bytes == nullptr; }
};

struct PageBlockDeleter {
  size_t bytes = 0;
  void operator()(uint8_t* block) const;
};
using PageBlock = std::unique_ptr<uint8_t, PageBlockDeleter>;

struct PagePool {
  std::vector<uint8_t*> free;       // recycled, last freed first out
  std::vector<uint8_t*> released;   // recycled, memory given back (zeros)
  std::vector<PageBlock> blocks;
  uint8_t* unused = nullptr;        // never handed out yet: zeros
  int32_t unusedPages = 0;
  int64_t reused = 0;               // buffers handed out again, ever
  int64_t fresh = 0;                // buffers handed out for the first time, ever

  // The recycled buffers with their memory in use.
  size_t size() const { return free.size(); }
  bool empty() const { return free.empty(); }
  PageBuffer back() const { return PageBuffer{free.back()}; }
};

// A buffer: a recycled one first (the last freed), else a new one from the
// newest block or from a new block sized for a cache of `limitPages`.
// `zeroed` tells whether its bytes are known to be zeros. Empty when the
// system has no memory.
PageBuffer TakePoolBuffer(PagePool& pool, int32_t limitPages, bool& zeroed);
// Takes a freed buffer back; with `keepMemory` false its memory goes back to
// the system (the address stays for later use).
void ReturnPoolBuffer(PagePool& pool, PageBuffer buffer, bool keepMemory);
// Gives the memory of every recycled buffer back, and with `nothingCached`
// the blocks themselves.
void ReleasePoolMemory(PagePool& pool, bool nothingCached);
