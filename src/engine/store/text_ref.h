#pragma once
// The 8-byte reference by which records, table headers, column blocks and
// attribute blocks point to a stored text, and its little-endian layout.
//
// reference 0 or storedLength 0: the empty text; reference > 0: position of
// the directly stored bytes (UTF-8, or a 0 byte and a Huffman stream);
// reference < 0: the negated position of a shared `TextNode`.

#include <cstdint>

#include "engine/le_bytes.h"
#include "engine/stored_format.h"

struct TextRef {
  std::int32_t reference = 0;
  std::int32_t storedLength = 0;
};

inline TextRef ReadTextRef(const std::uint8_t* p) { return {ReadI32(p), ReadI32(p + 4)}; }
inline void WriteTextRef(std::uint8_t* p, TextRef ref) {
  WriteI32(p, ref.reference);
  WriteI32(p + 4, ref.storedLength);
}
