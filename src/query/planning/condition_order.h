#pragma once
// The order in which condition values of a column type compare: IN lists
// are sorted by it when compiled and searched by it for every row.
//
// What must stay true:
// - Two values of one type have equal keys exactly when their value bytes
//   (as wide as the type) are equal, so that a key search finds the same
//   entries as a comparison of the bytes.
// - Integers, dates and fixed decimals order by their signed value; floats
//   and doubles by value, -0 just below 0 and NaN at the ends.

#include <cstdint>

#include "values/field_value.h"

std::int64_t ConditionOrderKey(const std::uint8_t* bytes, FieldType type);
