#pragma once
// What every benchmark program shares: a folder of its own for its files
// (in memory where /dev/shm can be written, so that the disk does not time
// the engine), and a fixed sequence of numbers for its seeded data.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace bench_support
