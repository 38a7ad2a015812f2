/*
 * Converts a typed value in place and orders two values of possibly different types. The
 * conversion branches on the class of the source type, builds the new payload in a separate value
 * and copies it back at the end, so the old payload stays readable until then. Both operations
 * rely on RoundToInteger and treat a fixed decimal as an integer scaled by a power of ten. Text
 * contents travel beside the value, as arguments and as the returned string.
 */
#include "values/convert_value.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "values/format_value.h"
#include "values/number_text.h"
#include "values/parse_value.h"

namespace {

// BLOBs, large objects, type 0 and the codes above them are not included, so ConvertValue leaves
// such values alone.
bool IsKnownType(FieldType t) {
  return IsIntegerClass(t) || IsFloatClass(t) || IsFixedType(t) || t == TypeText;
}

// A double narrowed to a float, with values beyond the float range becoming
// infinities instead of undefined behaviour.
float ToFloat(double x) {
  if (std::isfinite(x) && std::fabs(x) > std::numeric_limits<float>::max()) {
    // Values that round down to the largest float still narrow normally.
    const double limit = static_cast<double>(std::numeric_limits<float>::max()) *
                         (1.0 + std::ldexp(1.0, -25));
    // The limit lies about half a float step above the largest float. Infinities and NaN skip this
    // block and are cast directly.
    if (std::fabs(x) >= limit)
      return x > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(x);
}

// Stores an integer in the payload, cut to the width of the type.
void StoreInteger(FieldValue& v, FieldType type, std::int64_t x) {
  // Cutting keeps the low bits: 300 stored as TypeInt8 becomes 44. The default branch takes
  // TypeInt64 and TypeDate.
  switch (type) {
    case TypeInt8:
    case TypeInt8Alt:
      SetPayloadInt8(v, static_cast<std::int8_t>(x));
      break;
    case TypeInt16:
      SetPayloadInt16(v, static_cast<std::int16_t>(x));
      break;
    case TypeInt32:
    case TypeAutoNumber:
      SetPayloadInt32(v, static_cast<std::int32_t>(x));
      break;
    default:
      SetPayloadInt64(v, x);
      break;
  }
}

// Multiplies as unsigned, where overflow wraps; overflow of a signed product would be undefined.
std::int64_t WrappingMultiply(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// Valid for fixed types only, as the decimals index the table: 1234 in TypeFixed2 gives 1234 / 100
// = 12.34.
double FixedAsDouble(const FieldValue& v) {
  return static_cast<double>(PayloadInt64(v)) /
         static_cast<double>(PowersOfTen[static_cast<std::size_t>(FixedDecimals(v.type))]);
}

// Two doubles pick this plain function over the template below, which serves the integer
// comparisons.
int Sign(double a, double b) {
  if (a == b) return 0;
  if (a < b) return -1;
  return 1;  // also when either side is NaN
}

template <typename T>
int Sign(T a, T b) {
  return a == b ? 0 : (a < b ? -1 : 1);
}

}  // namespace

std::int64_t RoundToInteger(double x) {
  if (std::isnan(x)) return 0;
  // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(x);
  // The bound is 2^63, which a double holds exactly while the largest int64 has no double of its
  // own. -2^63 itself is in range, hence the strict comparison on the next line.
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::u16string ConvertValue(FieldValue& value, FieldType newType, std::u16string_view text) {
  const FieldType from = value.type;
  // Tested before the state, so an unchanged type hands the text back even for a null value.
  if (newType == from) return std::u16string(text);
  if (newType == TypeBlob || newType == TypeLargeObject || from == TypeBlob ||
      from == TypeLargeObject)
    return {};
  // A null value keeps its old type as well; callers cannot assume that the type is `newType`
  // afterwards.
  if (value.state != StatusPresent) return {};
  if (!IsKnownType(newType) || !IsKnownType(from)) return {};

  std::u16string input(text);
  // Lets a decimal comma through to the parser: "1,5" is read as "1.5".
  if (newType == TypeFloat || newType == TypeDouble || IsFixedType(newType))
    std::replace(input.begin(), input.end(), u',', u'.');

  // Starts with all payload bytes 0, so the setters of narrow types leave no remains of the old
  // payload.
  FieldValue result;
  result.type = newType;
  result.state = StatusPresent;
  std::u16string resultText;

  if (from == TypeText) {
    FieldValue parsed;
    ParseValue(input, parsed, newType);
    result.value = parsed.value;  // only the payload; the state stays present
  } else if (IsIntegerClass(from)) {
    // A date belongs to this class: it becomes its count of seconds in a number, but a formatted
    // date in a text. Fixed decimals are scaled: 5 to TypeFixed2 stores 5 * 100 = 500.
    const std::int64_t x = PayloadAsInteger(value);
    if (IsIntegerClass(newType)) StoreInteger(result, newType, x);
    else if (newType == TypeFloat) SetPayloadFloat(result, static_cast<float>(x));
    else if (newType == TypeDouble) SetPayloadDouble(result, static_cast<double>(x));
    else if (newType == TypeText) resultText = FormatValue(value, u"", u"");
    else SetPayloadInt64(result, WrappingMultiply(x, PowersOfTen[FixedDecimals(newType)]));
  } else if (IsFloatClass(from)) {
    const double x = from == TypeFloat ? static_cast<double>(PayloadFloat(value)) : PayloadDouble(value);
    if (IsIntegerClass(newType)) StoreInteger(result, newType, RoundToInteger(x));
    else if (newType == TypeFloat) SetPayloadFloat(result, ToFloat(x));
    else if (newType == TypeDouble) SetPayloadDouble(result, x);
    else if (newType == TypeText)
      resultText = from == TypeFloat ? FormatFloatText(PayloadFloat(value)) : FormatDoubleText(x);
    else
      SetPayloadInt64(result, RoundToInteger(x * static_cast<double>(PowersOfTen[FixedDecimals(newType)])));
  } else {  // fixed decimal
    const double v = FixedAsDouble(value);
    if (IsIntegerClass(newType)) {
      StoreInteger(result, newType, RoundToInteger(v));
    } else if (newType == TypeFloat) {
      SetPayloadFloat(result, ToFloat(v));
    } else if (newType == TypeDouble) {
      SetPayloadDouble(result, v);
    } else if (newType == TypeText) {
      resultText = FormatValue(value, u"", u"");
    } else {
      // Works on the stored integer to avoid the rounding of doubles. At most one loop runs;
      // dropping decimals cuts towards zero, so 1.29 (129) in TypeFixed2 becomes 1.2 (12) in
      // TypeFixed1.
      std::int64_t stored = PayloadInt64(value);
      for (int d = FixedDecimals(from); d < FixedDecimals(newType); ++d) stored = WrappingMultiply(stored, 10);
      for (int d = FixedDecimals(from); d > FixedDecimals(newType); --d) stored /= 10;
      SetPayloadInt64(result, stored);
    }
  }

  value.value = result.value;
  value.type = newType;
  return resultText;
}

int CompareValues(const FieldValue& a, const FieldValue& b, std::u16string_view textA,
                  std::u16string_view textB) {
  // Nulls are equal and sort below present values; any other state falls through to the payloads.
  if (a.state == StatusNull && b.state == StatusNull) return 0;
  if (a.state == StatusPresent && b.state == StatusNull) return 1;
  if (a.state == StatusNull && b.state == StatusPresent) return -1;

  // With equal decimals the stored integers compare exactly, without a detour through doubles.
  if (IsFixedType(a.type) && a.type == b.type) return Sign(PayloadInt64(a), PayloadInt64(b));

  // Numbers of the other classes, with fixed decimals taken as doubles.
  const auto asDouble = [](const FieldValue& v) {
    if (IsFixedType(v.type)) return FixedAsDouble(v);
    return v.type == TypeFloat ? static_cast<double>(PayloadFloat(v)) : PayloadDouble(v);
  };
  // Fixed decimals of different types meet as doubles: 15 in TypeFixed1 and 150 in TypeFixed2 are
  // both 1.5 and compare equal.
  const FieldType ta = IsFixedType(a.type) ? TypeDouble : a.type;
  const FieldType tb = IsFixedType(b.type) ? TypeDouble : b.type;

  if (IsIntegerClass(ta) && IsIntegerClass(tb)) return Sign(PayloadAsInteger(a), PayloadAsInteger(b));
  if (IsIntegerClass(ta) && IsFloatClass(tb)) {
    const double y = asDouble(b);
    if (std::isnan(y)) return 1;
    return Sign(PayloadAsInteger(a), RoundToInteger(y));
  }
  if (IsFloatClass(ta) && IsFloatClass(tb)) return Sign(asDouble(a), asDouble(b));
  if (IsFloatClass(ta) && IsIntegerClass(tb))
    return Sign(asDouble(a), static_cast<double>(PayloadAsInteger(b)));
  if (ta == TypeText && tb == TypeText) {
    // Compares UTF-16 code units, so "Z" sorts before "a".
    const int c = textA.compare(textB);
    return c == 0 ? 0 : (c < 0 ? -1 : 1);
  }
  // Reached by a text against a number, for example; callers must test for 3 before using the
  // result as a sign.
  return 3;
}
