#pragma once
// The literal classifier of conditions and formulas: what a value text of a
// WHERE or HAVING condition, or a name inside a formula, stands for.
//
// Kinds, by the FieldValue it fills (type, state, value, returned text):
// - quoted text: 10, 1, high word = length; the text without its quotes
// - expression: 22, 1, high word = length; the trimmed text
// - date between "#": 9, as parsed (0 for an invalid date); empty
// - null: the default type, 0, value 0; empty
// - now, date, time: 9, 1, the local date-time, date or time; empty
// - column reference: 23, 2, low word = length of the table part, high word
//   = length of the column part; table part then column part, lower case
// - number: the default type (5 for 12), as parsed; empty

#include <string>
#include <string_view>

#include "values/field_value.h"

inline constexpr ValueStatus StatusColumnRef = static_cast<ValueStatus>(2);

std::u16string ParseConditionLiteral(std::u16string_view text, FieldType defaultType, FieldValue& value);

// The local clock as the texts that "now", "date" and "time" stand for:
// "dd.mm.yyyy hh:ii:ss", "dd.mm.yyyy" and "hh:ii:ss".
std::u16string LocalNowText();
std::u16string LocalDateText();
std::u16string LocalTimeText();
