#pragma once
// The rows an operator holds back while the memory their keys need is
// fetched: a ring of a few entries, the oldest at `first`. DISTINCT and
// GROUP BY each keep their own steps over it (what an entry holds, when it
// is settled); the ring only keeps the order in which the rows came.
//
// What must stay true:
// 1. 0 <= count <= Capacity; the entries held are At(0) .. At(count - 1),
//    oldest first.
// 2. Push only where count < Capacity; TakeFirst only where count > 0.
// 3. Entries leave in the order they came.

#include <array>
#include <cassert>
#include <cstddef>

template <typename Entry, std::size_t Rows = 16>
struct HoldBackRing {
  static constexpr std::size_t Capacity = Rows;
  static_assert((Capacity & (Capacity - 1)) == 0, "a place in the ring is a mask, not a division");

  std::array<Entry, Capacity> held{};
  std::size_t first = 0;
  std::size_t count = 0;

  bool Full() const { return count == Capacity; }
  // The entry `n` places after the oldest.
  Entry& At(std::size_t n) { return held[(first + n) % Capacity]; }
  void Push(const Entry& e) {
    assert(count < Capacity);
    held[(first + count) % Capacity] = e;
    ++count;
  }
  Entry TakeFirst() {
    assert(count > 0);
    const Entry e = held[first];
    first = (first + 1) % Capacity;
    --count;
    return e;
  }
};
