#pragma once
// Random integers for the program (the temporary registration number).

#include <cstdint>

namespace platform {

// A uniformly drawn integer from `low` to `high`, both included.
int32_t RandomInRange(int32_t low, int32_t high);

}  // namespace platform
