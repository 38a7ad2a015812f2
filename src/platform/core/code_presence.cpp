/*
 * Walks the loaded ELF objects with dl_iterate_phdr and asks the kernel, by madvise, to map the
 * readable executable segments of those not seen before. The caller's CodePresence carries the
 * seen addresses and totals from call to call, while Walk counts one call's successes. Without
 * Linux or MADV_POPULATE_READ, the function returns 0 and leaves the record untouched.
 */
#include "platform/core/code_presence.h"

#include <algorithm>
#include <string_view>

#if defined(__linux__)
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(__linux__) && defined(MADV_POPULATE_READ)

namespace {

struct Walk {
  CodePresence* presence;
  std::uintptr_t page;
  std::size_t made = 0;
};

int VisitObject(dl_phdr_info* info, std::size_t, void* data) {
  Walk& walk = *static_cast<Walk*>(data);
  CodePresence& presence = *walk.presence;
  const std::uintptr_t base = info->dlpi_addr;
  // The kernel's own page of code (vdso) has no file behind it and is
  // present anyway.
  const char* name = info->dlpi_name;
  if (name != nullptr && std::string_view(name).starts_with("linux-vdso")) return 0;
  if (std::find(presence.done.begin(), presence.done.end(), base) != presence.done.end()) return 0;
  // Recorded before its segments are tried, so a refused segment is not retried by later calls.
  presence.done.push_back(base);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0 || (segment.p_flags & PF_R) == 0)
      continue;
    // Rounds outward to whole pages, as madvise needs an aligned start: with 4096-byte pages,
    // 0x1234 to 0x2010 becomes 0x1000 to 0x3000.
    const std::uintptr_t from = (base + segment.p_vaddr) / walk.page * walk.page;
    const std::uintptr_t to = (base + segment.p_vaddr + segment.p_memsz + walk.page - 1) / walk.page * walk.page;
    if (to <= from) continue;
    // Read-only present: the pages stay the file's shared copies.
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ) == 0) {
      ++walk.made;
      ++presence.segments;
      presence.bytes += to - from;
    } else {
      ++presence.refused;
    }
  }
  // A non-zero result would end the walk before the remaining objects.
  return 0;
}

}  // namespace

std::size_t MakeLoadedCodePresent(CodePresence& presence) {
  Walk walk{&presence, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE))};
  dl_iterate_phdr(VisitObject, &walk);
  return walk.made;
}

#else

std::size_t MakeLoadedCodePresent(CodePresence&) { return 0; }

#endif

}  // namespace platform
