#pragma once
// The one hash table of the equality joins: the rows of one source by the
// value of a key column, read once, and looked up by the other side's
// value. It serves JOIN ... ON (JoinRecordsets) and a WHERE equality of
// two sources' columns (the row producer).
//
// What must stay true:
// 1. Two keys are equal exactly when the comparison of the key's type calls
//    them equal with equal states: texts by UTF-16 code unit with case,
//    every other type by its value bytes in the condition order (so -0 and 0
//    of a float are two keys, and a NaN equals only the same NaN bits).
// 2. The rows of one key come out in the order they were added.
//
// Layout: the distinct keys sit in one array, found through an open-
// addressed table of their numbers; the rows are noted in the order they
// come and, at the first look-up, laid out key by key in one array, so a
// key's rows are read one after the other and no key holds a block of its
// own. A table over a million rows of a thousand keys is as large as its
// keys and its rows, not as its rows' count of buckets.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/core/page_memory.h"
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
  // Room for that many rows, so the row list does not grow while it fills
  // (the key table grows with the keys that come).
  void Reserve(std::size_t rows);
  // Returns the key's number (0-based, in the order the keys first came),
  // by which AddToKey adds more rows under it.
  std::int32_t Add(ValueKey&& key, std::int32_t cursor);
  void AddToKey(std::int32_t key, std::int32_t cursor);
  // The cursors added under an equal key, in the order they were added;
  // empty when there is none. The first look-up after an Add lays the rows
  // out by key.
  std::span<const std::int32_t> Find(const ValueKey& key);

 private:
  // The key's index, -1 when it is not there.
  std::int32_t IndexOf(const ValueKey& key, std::uint64_t hash) const;
  void GrowTable();
  void LayOut();

  std::vector<ValueKey> keys_;
  std::vector<std::uint64_t> keyHashes_;
  // 0 empty, else 1 + a key's index; its size a power of two, at most half full.
  std::vector<std::int32_t> table_;
  // The rows as they came: each one's key index and cursor.
  platform::LargeVector<std::int32_t> addedKeys_;
  platform::LargeVector<std::int32_t> addedCursors_;
  // Laid out: the rows of key k are cursors_[starts_[k] .. starts_[k + 1]).
  std::vector<std::int32_t> starts_;
  platform::LargeVector<std::int32_t> cursors_;
  bool laidOut_ = true;
};
