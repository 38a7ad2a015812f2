#pragma once
// The one hash table of DISTINCT and GROUP BY: keys given as bytes (a row's
// visible columns, a row's group key), each held once in one buffer and
// numbered in the order it was first seen. Open addressing over the keys'
// hashes, sized from the keys expected; two keys are compared only where
// their hashes meet.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "values/field_value.h"

struct ByteKeys {
  explicit ByteKeys(std::size_t expected);
  // The caller writes a key at the end of `bytes`, from `start` on, then
  // settles it: its number and whether it is new. A key seen before is
  // taken off `bytes` again.
  std::pair<std::size_t, bool> Settle(std::size_t start);
  std::size_t size() const { return hashes.size(); }

  std::vector<std::uint8_t> bytes;

 private:
  void Grow();
  std::vector<std::size_t> starts;  // key k is bytes[starts[k] .. starts[k + 1])
  // Each slot: the high half of the hash and 1 + the key's number.
  std::vector<std::uint64_t> table;
  std::vector<std::uint64_t> hashes;
};

// Appends a present value of a key column: a text as its length and its
// UTF-16 code units, any other type as its 8 value bytes.
void AppendValueBytes(std::vector<std::uint8_t>& out, FieldType type, const std::u16string& text,
                      const FieldValue& v);
