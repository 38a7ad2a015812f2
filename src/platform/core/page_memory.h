#pragma once
// Large blocks of memory for page buffers, taken straight from the system:
// they come zero-filled, are faulted in only where touched, and a block of
// whole 2 MB is aligned so that the system may back it with huge pages
// (fewer faults, fewer page-table entries for a cache that holds a file).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace platform {

inline constexpr std::size_t kHugePageBytes = 2 * 1024 * 1024;

// `bytes` of zero-filled memory, or nullptr. A multiple of 2 MB is aligned
// to 2 MB and offered to the system for huge pages.
std::uint8_t* MapPageMemory(std::size_t bytes);
// Gives a block from MapPageMemory back; `bytes` as it was mapped.
void UnmapPageMemory(std::uint8_t* block, std::size_t bytes);
// Gives the memory of [start, start + bytes) back to the system while the
// addresses stay usable: they read as zeros afterwards.
void DiscardPageMemory(std::uint8_t* start, std::size_t bytes);
// Makes the whole pages inside [start, start + bytes), memory the caller
// owns and is about to write all of, present in one request to the system
// instead of one fault per page at the first write (in a virtual machine a
// fault can cost as much as tens of thousands of instructions). The
// contents stay as they are. False where the system cannot do so; nothing
// else changes then.
bool MakePagesPresent(void* start, std::size_t bytes);

// The memory of a large vector (the keys of a sort over many rows, the row
// buffers of a result): a block of 1 MB or more is mapped on its own in
// whole 2 MB offered for huge pages, so that filling it costs one fault per
// 2 MB instead of one per 4 KB, which on a virtual machine is most of the
// cost of fresh memory; a smaller one comes from the heap.
template <typename T>
struct LargeBlockAllocator {
  using value_type = T;
  LargeBlockAllocator() = default;
  template <typename U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

  // The bytes mapped for n elements, 0 for a block from the heap.
  static std::size_t MappedBytes(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePageBytes / 2) return 0;
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  }
  T* allocate(std::size_t n) {
    if (n > (std::numeric_limits<std::size_t>::max() - kHugePageBytes) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t mapped = MappedBytes(n);
    if (mapped == 0) return std::allocator<T>{}.allocate(n);
    std::uint8_t* block = MapPageMemory(mapped);
    if (block == nullptr) throw std::bad_alloc();
    return reinterpret_cast<T*>(block);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t mapped = MappedBytes(n);
    if (mapped == 0)
      std::allocator<T>{}.deallocate(p, n);
    else
      UnmapPageMemory(reinterpret_cast<std::uint8_t*>(p), mapped);
  }
  friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator&) { return true; }
};

template <typename T>
using LargeVector = std::vector<T, LargeBlockAllocator<T>>;

}  // namespace platform
