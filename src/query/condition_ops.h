#pragma once
// The comparison operators of a prepared condition and the one way a pair
// of numbers is tested against them: the evaluator and the test on a
// record's stored bytes must agree on every case.

#include <cstdint>

inline constexpr std::int8_t OpEqual = 4;
inline constexpr std::int8_t OpNotEqual = 5;
inline constexpr std::int8_t OpGreaterEqual = 6;
inline constexpr std::int8_t OpLessEqual = 7;
inline constexpr std::int8_t OpLess = 8;
inline constexpr std::int8_t OpGreater = 9;
inline constexpr std::int8_t OpIn = 10;
inline constexpr std::int8_t OpLike = 11;

template <typename T>
bool Holds(T a, T b, std::int8_t op) {
  switch (op) {
    case OpEqual: return a == b;
    case OpNotEqual: return a != b;
    case OpGreaterEqual: return a >= b;
    case OpLessEqual: return a <= b;
    case OpLess: return a < b;
    case OpGreater: return a > b;
    default: return false;
  }
}
