#pragma once
// Present values of a given type for table-driven value tests.

#include <cstdint>

#include "engine/stored_format.h"
#include "values/date_time.h"
#include "values/field_value.h"

inline FieldValue PresentValue(FieldType type) {
  FieldValue v;
  v.type = type;
  v.state = StatusPresent;
  return v;
}

// The value x held in the type's stored width.
inline FieldValue Int(FieldType type, std::int64_t x) {
  FieldValue v = PresentValue(type);
  switch (StoredWidth(type)) {
    case 1: SetPayloadInt8(v, static_cast<std::int8_t>(x)); break;
    case 2: SetPayloadInt16(v, static_cast<std::int16_t>(x)); break;
    case 4: SetPayloadInt32(v, static_cast<std::int32_t>(x)); break;
    default: SetPayloadInt64(v, x); break;
  }
  return v;
}

// A fixed decimal by its stored (scaled) integer.
inline FieldValue Fixed(FieldType type, std::int64_t stored) { return Int(type, stored); }

inline FieldValue Date(DateValue d) { return Int(TypeDate, d); }

inline FieldValue Double(double x) {
  FieldValue v = PresentValue(TypeDouble);
  SetPayloadDouble(v, x);
  return v;
}

inline FieldValue Float(float x) {
  FieldValue v = PresentValue(TypeFloat);
  SetPayloadFloat(v, x);
  return v;
}
