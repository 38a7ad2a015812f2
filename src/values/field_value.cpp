/*
 * Packs numbers into the 8 payload bytes of a value and reads them back. The numbers pass as
 * unsigned bits through explicit byte loops, so the layout does not depend on the machine's byte
 * order. The setters neither check nor set the type: the caller has to pick the accessor that fits
 * it, and only PayloadAsInteger chooses by type itself.
 */
#include "values/field_value.h"

#include <bit>
#include <utility>

namespace {

// Starts at the highest byte so that value[0] ends up lowest: the bytes 2C 01 with width 2 give
// 0x012C = 300.
std::uint64_t ReadLe(const FieldValue& v, int width) {
  std::uint64_t x = 0;
  for (int i = width - 1; i >= 0; --i) x = (x << 8) | v.value[i];
  return x;
}

void WriteLe(FieldValue& v, std::uint64_t x, int width) {
  for (int i = 0; i < width; ++i) {
    v.value[i] = static_cast<std::uint8_t>(x & 0xFF);
    x >>= 8;
  }
}

}  // namespace

void SetPayloadInt64(FieldValue& v, std::int64_t x) { WriteLe(v, static_cast<std::uint64_t>(x), 8); }
void SetPayloadInt32(FieldValue& v, std::int32_t x) {
  WriteLe(v, static_cast<std::uint32_t>(x), 4);
}
void SetPayloadInt16(FieldValue& v, std::int16_t x) {
  WriteLe(v, static_cast<std::uint16_t>(x), 2);
}
void SetPayloadInt8(FieldValue& v, std::int8_t x) { WriteLe(v, static_cast<std::uint8_t>(x), 1); }
void SetPayloadFloat(FieldValue& v, float x) { WriteLe(v, std::bit_cast<std::uint32_t>(x), 4); }
void SetPayloadDouble(FieldValue& v, double x) { WriteLe(v, std::bit_cast<std::uint64_t>(x), 8); }

std::int64_t PayloadInt64(const FieldValue& v) { return static_cast<std::int64_t>(ReadLe(v, 8)); }
std::int32_t PayloadInt32(const FieldValue& v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadLe(v, 4)));
}
std::int16_t PayloadInt16(const FieldValue& v) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(ReadLe(v, 2)));
}
std::int8_t PayloadInt8(const FieldValue& v) {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(ReadLe(v, 1)));
}
float PayloadFloat(const FieldValue& v) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(ReadLe(v, 4)));
}
double PayloadDouble(const FieldValue& v) { return std::bit_cast<double>(ReadLe(v, 8)); }

std::uint32_t PayloadHighWord(const FieldValue& v) {
  return static_cast<std::uint32_t>(ReadLe(v, 8) >> 32);
}
void SetPayloadHighWord(FieldValue& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.value[4 + i] = static_cast<std::uint8_t>((x >> (8 * i)) & 0xFF);
}

// Widening the signed result extends the sign: the TypeInt8 byte FF gives -1. Fixed decimals give
// 0 here; their stored integer is read with PayloadInt64.
std::int64_t PayloadAsInteger(const FieldValue& v) {
  switch (v.type) {
    case TypeInt8: case TypeInt8Alt: return PayloadInt8(v);
    case TypeInt16: return PayloadInt16(v);
    case TypeInt32: case TypeAutoNumber: return PayloadInt32(v);
    case TypeInt64: case TypeDate: return PayloadInt64(v);
    default: return 0;
  }
}

void SetFieldData(FieldValue& v, std::vector<std::uint8_t> bytes) {
  v.data = std::move(bytes);
  // Takes the size from v.data, since `bytes` has been moved from.
  v.dataSize = static_cast<std::uint32_t>(v.data.size());
}
