/*
 * Converts between UTF-16 and UTF-8, with a fast path for ASCII text in each direction. Writing
 * narrows the ASCII head in blocks of eight and four units and falls back to one character at a
 * time from the first other unit. Reading widens the ASCII head, then decodes lead byte by lead
 * byte, checking each continuation byte before it is used.
 */
#include "values/utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(out, text);
  return out;
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  const std::size_t n = text.size();
  const std::size_t base = out.size();
  // Most texts are ASCII: the room for all of it is made once, and four
  // code units at a time, looked at in one 64-bit word, are narrowed into
  // four bytes with one store.
  out.resize(base + n);
  char* to = out.data() + base;
  std::size_t ascii = 0;
#if defined(__SSE2__)
  // Eight at a time where the processor packs them in one step.
  const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; ascii + 8 <= n; ascii += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + ascii));
    const __m128i clear = _mm_cmpeq_epi16(_mm_and_si128(units, nonAscii), _mm_setzero_si128());
    // The smaller steps below take over at this block and still copy the ASCII units before the
    // first other one.
    if (_mm_movemask_epi8(clear) != 0xFFFF) break;
    // The pack saturates, which changes nothing here since each unit is below 0x80.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + ascii), _mm_packus_epi16(units, units));
  }
#endif
  for (; ascii + 4 <= n; ascii += 4) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + ascii, sizeof word);
    if ((word & 0xFF80FF80FF80FF80ull) != 0) break;
    // Drops the zero upper byte of each unit, keeping the order of the four characters.
    const std::uint32_t narrow = static_cast<std::uint32_t>((word & 0xFF) | ((word >> 8) & 0xFF00) |
                                                            ((word >> 16) & 0xFF0000) | ((word >> 24) & 0xFF000000));
    std::memcpy(to + ascii, &narrow, sizeof narrow);
  }
  for (; ascii < n && text[ascii] < 0x80; ++ascii) to[ascii] = static_cast<char>(text[ascii]);
  if (ascii == n) return;
  // Cuts off the unused room, because the rest is appended and must start right behind the ASCII
  // head.
  out.resize(base + ascii);
  // A unit needs at most three bytes, and a pair needs four for two units, so this room suffices
  // for the rest.
  out.reserve(base + n + (n - ascii) * 2);
  for (std::size_t i = ascii; i < n; ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      const std::uint32_t cp = 0x10000 + ((static_cast<std::uint32_t>(c) - 0xD800) << 10) +
                               (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
      AppendCodePoint(out, cp);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendCodePoint(out, kReplacement);
    } else {
      AppendCodePoint(out, c);
    }
  }
}

std::u16string FromUtf8(std::string_view bytes) {
  std::u16string out;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // The ASCII head (most often the whole text) widens in one sized pass.
  while (i < n && static_cast<std::uint8_t>(bytes[i]) < 0x80) ++i;
  if (i == n) {
    out.resize(n);
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<char16_t>(bytes[k]);
    return out;
  }
  // No sequence yields more units than it has bytes, so n units are enough.
  out.reserve(n);
  out.resize(i);
  for (std::size_t k = 0; k < i; ++k) out[k] = static_cast<char16_t>(bytes[k]);
  while (i < n) {
    const auto b0 = static_cast<std::uint8_t>(bytes[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Lead byte: number of continuation bytes and the allowed range of the
    // first one (this excludes overlong forms, surrogates and > U+10FFFF).
    int need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    std::uint32_t cp = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      // E0 9F BF would be U+07FF, which fits in two bytes; ED A0 80 would be the surrogate U+D800.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      const auto b = static_cast<std::uint8_t>(bytes[j]);
      const std::uint8_t low = k == 0 ? lo : 0x80;
      const std::uint8_t high = k == 0 ? hi : 0xBF;
      if (b < low || b > high) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {
      // The well-formed prefix read so far counts as one ill-formed part.
      out.push_back(kReplacement);
      // The byte that did not fit is read again as a possible lead: E2 82 41 gives U+FFFD and then
      // "A".
      i = j;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i = j;
  }
  return out;
}
