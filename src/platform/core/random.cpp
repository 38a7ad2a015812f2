// Random integers from a per-thread generator seeded by the system.
//
// What must stay true:
// 1. Each thread has its own generator, seeded once from the system at its
//    first use: no lock, and no two threads share a sequence by accident.
// 2. A number is drawn only from a non-empty range [low, high]; an empty or
//    single range gives `low` without drawing.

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
