#include "values/property_string.h"

#include "platform/core/case_map.h"

namespace {

constexpr char16_t Bar = u'|';
constexpr char16_t Tab = u'\t';

bool IsEscapedBar(std::u16string_view text, std::size_t i) {
  return text[i] == Bar && i + 1 < text.size() && text[i + 1] == Tab;
}

// The 0-based index of the "|" that ends the value starting at `start`, or
// text.size() when the value runs to the end (a final "|" included).
std::size_t FindValueEnd(std::u16string_view text, std::size_t start) {
  std::size_t i = start;
  while (i < text.size()) {
    if (text[i] != Bar) {
      ++i;
    } else if (IsEscapedBar(text, i)) {
      i += 2;
    } else if (i + 1 == text.size()) {
      return text.size();
    } else {
      return i;
    }
  }
  return text.size();
}

// A key or value as it is written between separators.
std::u16string Escape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (i == 0 && c == Tab) {
      out += u' ';
    } else {
      out += c;
      if (c == Bar) out += Tab;
    }
  }
  return out;
}

}  // namespace

std::int32_t FindPropertyKey(std::u16string_view properties, std::u16string_view key,
                             std::int32_t mode) {
  // Forms are read through this for every property at start, so keys are
  // compared where they stand; only a key holding an escaped "|" is copied.
  bool isKey = true;
  bool escaped = false;
  std::size_t tokenStart = 0;
  std::size_t i = 0;
  while (i < properties.size()) {
    const char16_t c = properties[i];
    if (c != Bar) {
      ++i;
      continue;
    }
    if (IsEscapedBar(properties, i)) {
      escaped = true;
      i += 2;
      continue;
    }
    if (i + 1 == properties.size()) break;  // a final "|" ends nothing
    if (isKey) {
      const std::u16string_view written = properties.substr(tokenStart, i - tokenStart);
      bool same = false;
      if (!escaped) {
        same = platform::EqualsIgnoreCase(written, key);
      } else {
        std::u16string token;
        for (std::size_t j = 0; j < written.size(); ++j) {
          token += written[j];
          if (written[j] == Bar) ++j;  // the TAB after an escaped "|"
        }
        same = platform::EqualsIgnoreCase(token, key);
      }
      if (same) {
        const std::size_t position = mode == 0 ? i + 1 : tokenStart;
        return static_cast<std::int32_t>(position + 1);
      }
    }
    isKey = !isKey;
    escaped = false;
    ++i;
    tokenStart = i;
  }
  return 0;
}

std::u16string GetProperty(std::u16string_view properties, std::u16string_view key) {
  if (key.empty() || properties.empty()) return {};
  const std::int32_t position = FindPropertyKey(properties, key, 0);
  if (position == 0) return {};
  const std::size_t start = static_cast<std::size_t>(position - 1);
  const std::size_t end = FindValueEnd(properties, start);
  std::u16string value;
  for (std::size_t i = start; i < end; ++i) {
    if (properties[i] == Bar) {
      if (IsEscapedBar(properties, i)) {
        value += Bar;
        ++i;
      }
      continue;  // only a final "|" is left, and it is not copied
    }
    value += properties[i];
  }
  return value;
}

std::u16string SetProperty(std::u16string_view properties, std::u16string_view key,
                           std::u16string_view value) {
  std::u16string result(properties);
  if (key.empty()) return result;
  const std::int32_t position = FindPropertyKey(properties, key, 0);
  if (position == 0) {
    if (value.empty()) return result;
    // A final "|" already separates; a second one would make an empty key
    // and shift every key after it.
    if (!result.empty() && result.back() != Bar) result += Bar;
    result += Escape(platform::ToLower(key));
    result += Bar;
    result += Escape(value);
    return result;
  }
  const std::size_t valueStart = static_cast<std::size_t>(position - 1);
  const std::size_t valueEnd = FindValueEnd(properties, valueStart);
  const bool runsToEnd = valueEnd == properties.size();
  if (!value.empty()) {
    result = std::u16string(properties.substr(0, valueStart));
    result += Escape(value);
    if (!runsToEnd) result += properties.substr(valueEnd);
    return result;
  }
  const std::size_t keyStart = static_cast<std::size_t>(FindPropertyKey(properties, key, -1) - 1);
  if (keyStart == 0) {
    if (runsToEnd) return {};
    return std::u16string(properties.substr(valueEnd + 1));
  }
  // keyStart follows the "|" that ended the previous value.
  if (runsToEnd) return std::u16string(properties.substr(0, keyStart - 1));
  result = std::u16string(properties.substr(0, keyStart));
  result += properties.substr(valueEnd + 1);
  return result;
}
