#pragma once
// What every benchmark program shares: a folder of its own for its files
// (in memory where /dev/shm can be written, so that the disk does not time
// the engine), and a fixed sequence of numbers for its seeded data.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace bench_support {

// `name`-<pid> below /dev/shm or /tmp, made on the first call.
inline std::filesystem::path BenchFolder(std::string_view name) {
  static const std::filesystem::path folder = [name] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string leaf(name);
    leaf += '-';
    leaf += std::to_string(getpid());
    std::filesystem::path p = std::filesystem::path(base) / leaf;
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

// A fixed sequence of numbers, the same on every run.
inline std::uint32_t Mix(std::uint32_t i) {
  i ^= i >> 16;
  i *= 0x7feb352dU;
  i ^= i >> 15;
  i *= 0x846ca68bU;
  i ^= i >> 16;
  return i;
}

// The processor's model name, for the head of a result table.
inline std::string CpuName() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown processor";
}

// A comma list of counts, each between `least` and `most`; false for any
// other text.
inline bool ParseCounts(const char* list, std::vector<int>& counts, long least, long most) {
  counts.clear();
  const std::string text(list);
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    char* end = nullptr;
    const long n = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || n < least || n > most) return false;
    counts.push_back(static_cast<int>(n));
    start = comma + 1;
  }
  return true;
}

// Seconds since `start`, on the steady clock.
inline double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How long `work` takes, in seconds.
inline double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return Since(start);
}

// A line of /proc/self/status in kB, 0 when missing.
inline long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t keyLength = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':')
      return std::atol(line.c_str() + keyLength + 1);
  }
  return 0;
}

// Prints each measure's time at 100k and 1M rows and their ratio; true
// when every ratio is at most 12. A measure has `name`, `small`, `large`.
template <typename Measures>
bool PrintGrowthTable(const Measures& measures, int nameWidth) {
  bool within = true;
  std::printf("%-*s %12s %12s %8s\n", nameWidth, "", "100k rows", "1M rows", "ratio");
  for (const auto& m : measures) {
    const double ratio = m.large / m.small;
    within = within && ratio <= 12.0;
    std::printf("%-*s %10.1f ms %10.1f ms %8.2f%s\n", nameWidth, m.name, m.small * 1e3, m.large * 1e3, ratio,
                ratio <= 12.0 ? "" : "  (above 12)");
  }
  return within;
}

}  // namespace bench_support
