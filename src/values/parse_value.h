#pragma once

#include <string>
#include <string_view>

#include "values/field_value.h"

// Fills `value` from a text for the given type and returns the text itself
// for a text value (type 10), otherwise the empty text. Never fails: input
// that cannot be read gives state 0 or a value of 0.
std::u16string ParseValue(std::u16string_view text, FieldValue& value, FieldType type);
