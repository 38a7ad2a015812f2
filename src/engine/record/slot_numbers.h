#pragma once
// The number a value slot holds, read by the slot's type: the signed
// integer of the type's width (dates, fixed decimals and 64-bit integers
// as 64 bits), and a float or double as a double. A slot is the bytes of
// one value as a record, a row held in memory or a FieldValue keeps them,
// little-endian; every comparison and fold of the query engine reads and
// writes numbers this one way, never the bytes themselves.
// Inline: they run for every value of every row a query tests or keys.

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

// The bits of a float slot (4 bytes) and of a double slot (8 bytes) as
// they stand, NaN payloads included.
inline std::uint32_t FloatBitsOf(const std::uint8_t* p) { return ReadU32(p); }
inline std::uint64_t DoubleBitsOf(const std::uint8_t* p) { return ReadU64(p); }

inline float FloatOf(const std::uint8_t* p) {
  float f = 0;
  const std::uint32_t bits = FloatBitsOf(p);
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

inline double DoubleOf(const std::uint8_t* p, FieldType type) {
  if (type == TypeFloat) return FloatOf(p);
  double d = 0;
  const std::uint64_t bits = DoubleBitsOf(p);
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline std::int64_t SignedOf(const std::array<std::uint8_t, 8>& v, FieldType type) { return SignedOf(v.data(), type); }
inline double DoubleOf(const std::array<std::uint8_t, 8>& v, FieldType type) { return DoubleOf(v.data(), type); }

// Writes a number into a slot: all 8 bytes of a 64-bit one, 4 of a float,
// 8 of a double.
inline void SetInt64Slot(std::uint8_t* p, std::int64_t x) { WriteI64(p, x); }
inline void SetFloatSlot(std::uint8_t* p, float f) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof f);
  WriteU32(p, bits);
}
inline void SetDoubleSlot(std::uint8_t* p, double d) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof d);
  WriteU64(p, bits);
}
