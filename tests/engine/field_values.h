#pragma once
// Present values for writing into records in engine tests.

#include <cstdint>
#include <utility>
#include <vector>

#include "values/field_value.h"

inline FieldValue Int32Value(std::int32_t x) {
  FieldValue v;
  v.type = TypeInt32;
  v.state = StatusPresent;
  SetPayloadInt32(v, x);
  return v;
}

// A BLOB or large-object value carrying its contents.
inline FieldValue DataValue(FieldType type, std::vector<std::uint8_t> data) {
  FieldValue v;
  v.type = type;
  v.state = StatusPresent;
  SetFieldData(v, std::move(data));
  return v;
}
