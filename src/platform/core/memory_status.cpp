// Memory status from the system (/proc/meminfo, sysconf), or the fixed
// values a test set.
//
// What must stay true:
// 1. The override and its switch are read and written only while
//    `overrideGuard` is held; while it is on, every caller gets exactly the
//    values the test set, on any thread.
// 2. The physical memory reported from the system is capped at 2^31 - 1,
//    as MemoryStatus promises its callers.
// 3. Available memory is MemAvailable where the kernel gives it, else the
//    free pages; -1 only when neither is known.

#include "platform/core/memory_status.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

constexpr int64_t kMaxReportedPhysical = 0x7FFFFFFF;

std::mutex overrideGuard;
bool overrideOn = false;
MemoryStatus overrideStatus;

// "MemAvailable:" of /proc/meminfo in bytes (free memory plus what the
// kernel can reclaim at once), or -1 when the line is not there.
int64_t MemAvailableBytes() {
  std::FILE* info = std::fopen("/proc/meminfo", "r");
  if (info == nullptr) return -1;
  char line[256];
  int64_t result = -1;
  constexpr char kKey[] = "MemAvailable:";
  while (std::fgets(line, sizeof line, info) != nullptr) {
    if (std::strncmp(line, kKey, sizeof kKey - 1) != 0) continue;
    int64_t kib = 0;
    bool digits = false;
    for (const char* c = line + sizeof kKey - 1; *c != '\0'; ++c) {
      if (*c >= '0' && *c <= '9') {
        kib = kib * 10 + (*c - '0');
        digits = true;
      } else if (digits) {
        break;
      }
    }
    if (digits) result = kib * 1024;
    break;
  }
  std::fclose(info);
  return result;
}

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
  status.availableMemory = MemAvailableBytes();
  if (status.availableMemory < 0 && pageSize > 0 && availablePages > 0) {
    status.availableMemory = static_cast<int64_t>(pageSize) * availablePages;
  }
  assert(status.totalPhysical >= 0 && status.totalPhysical <= kMaxReportedPhysical &&
         "the physical memory reported stays within 32 bits");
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
