/*
 * Converts between signed 32-bit integers and digit texts; the encoder appends digits as division
 * yields them, the decoder folds them from the back.
 */
#include "values/base56.h"

std::u16string EncodeBase56(std::int32_t number, std::int32_t width) {
  // The magnitude in unsigned arithmetic, so that INT32_MIN has one too.
  const bool negative = number < 0;
  std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(number)
                                     : static_cast<std::uint32_t>(number);
  std::u16string code;
  // Zero yields no digit, so its code is padding only. 60 gives "EB": 60 % 56 = 4, then 1.
  while (magnitude > 0) {
    code += static_cast<char16_t>(65 + magnitude % 56);
    magnitude /= 56;
  }
  if (negative) code += u'-';
  while (static_cast<std::int64_t>(code.size()) < width) code += u'!';
  return code;
}

std::int32_t DecodeBase56(std::u16string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == u'!') --end;
  bool negative = false;
  if (end > 0 && text[end - 1] == u'-') {
    negative = true;
    --end;
  }
  std::uint32_t value = 0;
  // The most significant digit comes first: "EB" gives 1, then 1 * 56 + 4 = 60.
  for (std::size_t i = end; i > 0; --i) {
    const std::int32_t digit = static_cast<std::int32_t>(text[i - 1]) - 65;
    value = value * 56u + static_cast<std::uint32_t>(digit);
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}
