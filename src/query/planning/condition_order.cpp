#include "query/planning/condition_order.h"

#include "engine/le_bytes.h"

namespace {

// The bits of an IEEE number turned so that signed comparison orders them
// by value.
std::int64_t Ordered(std::int64_t bits, std::int64_t signBit) {
  return (bits & signBit) != 0 ? ~(bits & ~signBit) : bits;
}

}  // namespace

std::int64_t ConditionOrderKey(const std::uint8_t* bytes, FieldType type) {
  switch (type) {
    case TypeInt8:
    case TypeInt8Alt: return static_cast<std::int8_t>(bytes[0]);
    case TypeInt16: return ReadI16(bytes);
    case TypeInt32:
    case TypeAutoNumber: return ReadI32(bytes);
    case TypeFloat:
      return Ordered(static_cast<std::int64_t>(static_cast<std::uint32_t>(ReadI32(bytes))), std::int64_t{1} << 31);
    case TypeDouble: return Ordered(ReadI64(bytes), INT64_MIN);
    default: return ReadI64(bytes);
  }
}
