#pragma once
// The one hash table of the equality joins: the rows of one source by the
// value of a key column, read once, and looked up by the other side's
// value. It serves JOIN ... ON (JoinRecordsets) and a WHERE equality of
// two sources' columns (the row producer).
//
// What must stay true:
// - Two keys are equal exactly when the comparison of the key's type calls
//   them equal with equal states: texts by UTF-16 code unit with case,
//   every other type by its value bytes in the condition order (so -0 and 0
//   of a float are two keys, and a NaN equals only the same NaN bits).
// - The rows of one key come out in the order they were added.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "values/field_value.h"

// A value as an equality key: its state and, when present, its text (a
// text column) or its number in the condition order (any other column).
struct ValueKey {
  std::int8_t state = 0;
  std::int64_t number = 0;
  std::u16string text;
  bool operator==(const ValueKey&) const = default;
};

// The key of a value read from a column of `type` (its text beside it).
ValueKey KeyOfValue(const FieldValue& v, std::u16string&& text, FieldType type);

struct KeyedRows {
  // Sized for that many rows, so the table does not grow while it fills.
  void Reserve(std::size_t rows);
  void Add(ValueKey&& key, std::int32_t cursor);
  // The cursors added under an equal key, in the order they were added;
  // none when there is none.
  const std::vector<std::int32_t>* Find(const ValueKey& key) const;

 private:
  struct Hash {
    std::size_t operator()(const ValueKey& k) const;
  };
  std::unordered_map<ValueKey, std::vector<std::int32_t>, Hash> rows_;
};
