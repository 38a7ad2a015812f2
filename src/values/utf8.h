#pragma once
// UTF-16 in memory, UTF-8 in stored texts; these two convert at the boundary.
// Neither ever fails: a lone surrogate is written as U+FFFD (EF BF BD), and
// every ill-formed UTF-8 sequence (overlong forms, encoded surrogates, values
// above U+10FFFF, stray or missing continuation bytes) reads as one U+FFFD
// per maximal ill-formed part. Nothing past the given length is read.

#include <string>
#include <string_view>

std::string ToUtf8(std::u16string_view text);
// The same, appended to `out`: no string of its own is made.
void AppendUtf8(std::string& out, std::u16string_view text);
std::u16string FromUtf8(std::string_view bytes);
