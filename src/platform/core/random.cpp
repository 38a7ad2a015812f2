// Random integers from a per-thread generator seeded by the system.

#include "platform/core/random.h"

#include <random>

namespace platform {

int32_t RandomInRange(int32_t low, int32_t high) {
  if (high <= low) return low;
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int32_t> pick(low, high);
  return pick(generator);
}

}  // namespace platform
