#pragma once
// The number a value slot holds, read by the slot's type: the signed
// integer of the type's width (dates, fixed decimals and 64-bit integers
// as 64 bits), and a float or double as a double. Every comparison and
// fold of the query engine reads numbers this one way.

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/le_bytes.h"
#include "values/field_value.h"

inline std::int64_t SignedOf(const std::uint8_t* p, FieldType type) {
  switch (type) {
    case TypeInt8:
    case TypeInt8Alt: return ReadI8(p);
    case TypeInt16: return ReadI16(p);
    case TypeInt32:
    case TypeAutoNumber: return ReadI32(p);
    default: return ReadI64(p);
  }
}

inline double DoubleOf(const std::uint8_t* p, FieldType type) {
  if (type == TypeFloat) {
    float f = 0;
    const std::uint32_t bits = ReadU32(p);
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  double d = 0;
  const std::uint64_t bits = ReadU64(p);
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline std::int64_t SignedOf(const std::array<std::uint8_t, 8>& v, FieldType type) { return SignedOf(v.data(), type); }
inline double DoubleOf(const std::array<std::uint8_t, 8>& v, FieldType type) { return DoubleOf(v.data(), type); }
