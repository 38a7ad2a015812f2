#pragma once
// Large blocks of memory for page buffers, taken straight from the system:
// they come zero-filled, are faulted in only where touched, and a block of
// whole 2 MB is aligned so that the system may back it with huge pages
// (fewer faults, fewer page-table entries for a cache that holds a file).

#include <cstddef>
#include <cstdint>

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

}  // namespace platform
