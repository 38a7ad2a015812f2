// Memory status from the system (sysconf), or the fixed values a test set.

#include "platform/core/memory_status.h"

#include <atomic>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

constexpr int64_t kMaxReportedPhysical = 0x7FFFFFFF;

std::mutex overrideGuard;
bool overrideOn = false;
MemoryStatus overrideStatus;

}  // namespace

MemoryStatus GetMemoryStatus() {
  {
    std::lock_guard<std::mutex> hold(overrideGuard);
    if (overrideOn) return overrideStatus;
  }
  MemoryStatus status;
  const long pageSize = sysconf(_SC_PAGESIZE);
  const long physicalPages = sysconf(_SC_PHYS_PAGES);
  const long availablePages = sysconf(_SC_AVPHYS_PAGES);
  if (pageSize > 0 && physicalPages > 0) {
    const int64_t total = static_cast<int64_t>(pageSize) * physicalPages;
    status.totalPhysical = total < kMaxReportedPhysical ? total : kMaxReportedPhysical;
  }
  if (pageSize > 0 && availablePages > 0) {
    status.availableMemory = static_cast<int64_t>(pageSize) * availablePages;
  }
  return status;
}

void SetMemoryStatusOverride(MemoryStatus status) {
  std::lock_guard<std::mutex> hold(overrideGuard);
  overrideStatus = status;
  overrideOn = true;
}

void ClearMemoryStatusOverride() {
  std::lock_guard<std::mutex> hold(overrideGuard);
  overrideOn = false;
}

}  // namespace platform
