#include "query/planning/condition_order.h"

#include "engine/record/slot_numbers.h"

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
    case TypeInt8Alt:
    case TypeInt16:
    case TypeInt32:
    case TypeAutoNumber: return SignedOf(bytes, type);
    case TypeFloat: return Ordered(static_cast<std::int64_t>(FloatBitsOf(bytes)), std::int64_t{1} << 31);
    case TypeDouble: return Ordered(static_cast<std::int64_t>(DoubleBitsOf(bytes)), INT64_MIN);
    default: return SignedOf(bytes, TypeInt64);
  }
}
