#pragma once
// Memory status for the page-cache limit and the memory guard. Values are
// bytes. Tests can set fixed values to drive the low-memory paths.

#include <cstdint>

namespace platform {

struct MemoryStatus {
  int64_t totalPhysical = 0;     // capped at 2^31 - 1
  int64_t availableMemory = 0;   // memory that can still be obtained
};

MemoryStatus GetMemoryStatus();

// Fixed values for tests; ClearMemoryStatusOverride returns to the system's.
void SetMemoryStatusOverride(MemoryStatus status);
void ClearMemoryStatusOverride();

}  // namespace platform
