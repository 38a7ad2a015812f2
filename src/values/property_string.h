#pragma once
// Property strings: the key-value texts of forms and form elements.
//
// What must stay true:
// 1. Keys and values alternate, separated by "|"; a "|" inside a key or value
//    is written as "|" followed by a TAB, and nothing else is escaped.
// 2. Keys compare without regard to case and occur at most once; an empty
//    value is never stored, setting a key to the empty text removes it.
// 3. SetProperty writes no "|" after the last value; every reader accepts one.
// 4. A key or value never begins with a TAB in a written string (it would read
//    back as an escaped "|"): SetProperty writes such a TAB as a blank.

#include <cstdint>
#include <string>
#include <string_view>

// Mode 0: the 1-based position of the first character of the key's value, 0
// when the key is absent. Mode -1: the 1-based position of the key itself
// (0 when absent). A key with no value after it is never found.
std::int32_t FindPropertyKey(std::u16string_view properties, std::u16string_view key,
                             std::int32_t mode);

// The key's value with "|" + TAB turned back into "|"; empty when absent.
std::u16string GetProperty(std::u16string_view properties, std::u16string_view key);

// Replaces, removes (empty value) or appends (lower-cased key) the key.
std::u16string SetProperty(std::u16string_view properties, std::u16string_view key,
                           std::u16string_view value);
