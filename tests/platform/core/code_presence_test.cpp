// The loaded code made present at the start: afterwards the program's own
// code reads without a page fault; a second call asks only for objects
// loaded since, and a library loaded in between is made present then.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/core/code_presence.h"

namespace {

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

const std::uintptr_t kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));

struct CodeRange {
  std::uintptr_t from = 0;
  std::uintptr_t to = 0;
};

// The first code segment of the object whose name ends in `suffix` (the
// empty name is the program itself).
CodeRange CodeOf(const std::string& suffix) {
  struct Search {
    const std::string* suffix;
    CodeRange range;
  } search{&suffix, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& s = *static_cast<Search*>(data);
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        const bool match = s.suffix->empty() ? name.empty()
                                             : name.size() >= s.suffix->size() &&
                                                   name.compare(name.size() - s.suffix->size(),
                                                                s.suffix->size(), *s.suffix) == 0;
        if (!match) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& p = info->dlpi_phdr[i];
          if (p.p_type != PT_LOAD || (p.p_flags & PF_X) == 0) continue;
          s.range.from = (info->dlpi_addr + p.p_vaddr + kPage - 1) / kPage * kPage;
          s.range.to = (info->dlpi_addr + p.p_vaddr + p.p_memsz) / kPage * kPage;
          return 1;
        }
        return 0;
      },
      &search);
  return search.range;
}

// Faults taken while reading one byte of every page in the range. The
// reads are not checked by the address sanitizer, whose check would read
// (and fault in) the shadow of every page of code.
__attribute__((no_sanitize("address"))) long FaultsReading(CodeRange range) {
  const long before = MinorFaults();
  std::uint8_t sum = 0;
  for (std::uintptr_t at = range.from; at < range.to; at += kPage)
    sum += *reinterpret_cast<const volatile std::uint8_t*>(at);
  (void)sum;
  return MinorFaults() - before;
}

TEST(CodePresenceTest, the_programs_code_reads_without_faults_once_made_present) {
  platform::CodePresence presence;
  if (platform::MakeLoadedCodePresent(presence) == 0) GTEST_SKIP() << "the system cannot make code present";
  const CodeRange own = CodeOf("");
  ASSERT_LT(own.from, own.to);
  const std::uintptr_t pages = (own.to - own.from) / kPage;
  ASSERT_GT(pages, 16u) << "a test program of some size";
  EXPECT_LT(FaultsReading(own), 8) << "faults while reading " << pages << " pages of code";
  EXPECT_GE(presence.bytes, pages * kPage);
  EXPECT_EQ(presence.refused, 0u);
}

TEST(CodePresenceTest, a_second_call_asks_only_for_the_objects_loaded_since) {
  platform::CodePresence presence;
  if (platform::MakeLoadedCodePresent(presence) == 0) GTEST_SKIP() << "the system cannot make code present";
  const std::size_t segments = presence.segments;
  const std::size_t objects = presence.done.size();
  EXPECT_EQ(platform::MakeLoadedCodePresent(presence), 0u);
  EXPECT_EQ(presence.segments, segments);
  EXPECT_EQ(presence.done.size(), objects);

  // The compression library the project depends on, when this test
  // program has not loaded it yet.
  if (void* loaded = dlopen("libz.so.1", RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(loaded);
    GTEST_SKIP() << "libz is loaded already";
  }
  void* library = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_GE(platform::MakeLoadedCodePresent(presence), 1u);
  EXPECT_EQ(presence.done.size(), objects + 1);
  const CodeRange z = CodeOf("libz.so.1");
  ASSERT_LT(z.from, z.to);
  EXPECT_LT(FaultsReading(z), 4);
  dlclose(library);
}

}  // namespace
