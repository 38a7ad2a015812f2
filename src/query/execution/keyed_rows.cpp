// The hash table of the equality joins (keyed_rows.h has its layout).
//
// What must stay true:
// 1. `keys_` and `keyHashes_` go together, key k with its hash; `table_` has
//    a power-of-two size, at most half of it taken, and names each key once.
// 2. Before the rows are laid out, row i was added under key addedKeys_[i]
//    with cursor addedCursors_[i]; once laid out, the rows of key k are
//    cursors_[starts_[k] .. starts_[k + 1]) in the order they were added,
//    and the lists are empty.
// 3. A look-up lays the rows out first; an Add after it puts them back into
//    the lists key by key, so that no key's order changes.

#include "query/execution/keyed_rows.h"

#include <cassert>
#include <functional>
#include <utility>

#include "query/planning/condition_order.h"

ValueKey KeyOfValue(const FieldValue& v, std::u16string&& text, FieldType type) {
  ValueKey key;
  key.state = v.state;
  if (v.state != StatusPresent) return key;
  if (type == TypeText) {
    key.text = std::move(text);
    return key;
  }
  key.number = ConditionOrderKey(v.value.data(), type);
  return key;
}

namespace {

// Spread over all 64 bits: the table takes its slot from the low bits, and
// keys such as multiples of ten must not crowd into a few of them.
std::uint64_t HashOf(const ValueKey& k) {
  std::uint64_t h = static_cast<std::uint64_t>(k.number) * 0x9E3779B97F4A7C15ULL + static_cast<std::uint8_t>(k.state);
  if (!k.text.empty()) h ^= std::hash<std::u16string>()(k.text) * 0xC2B2AE3D27D4EB4FULL;
  return h ^ (h >> 29) ^ (h >> 47);
}

constexpr std::size_t FirstTableSize = 64;

}  // namespace

void KeyedRows::Reserve(std::size_t rows) {
  addedKeys_.reserve(rows);
  addedCursors_.reserve(rows);
}

std::int32_t KeyedRows::IndexOf(const ValueKey& key, std::uint64_t hash) const {
  if (table_.empty()) return -1;
  const std::size_t mask = table_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::int32_t entry = table_[at];
    if (entry == 0) return -1;
    const auto k = static_cast<std::size_t>(entry - 1);
    if (keyHashes_[k] == hash && keys_[k] == key) return entry - 1;
  }
}

void KeyedRows::GrowTable() {
  const std::size_t size = table_.empty() ? FirstTableSize : table_.size() * 2;
  table_.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    std::size_t at = keyHashes_[k] & mask;
    while (table_[at] != 0) at = (at + 1) & mask;
    table_[at] = static_cast<std::int32_t>(k + 1);
  }
}

std::int32_t KeyedRows::Add(ValueKey&& key, std::int32_t cursor) {
  const std::uint64_t hash = HashOf(key);
  std::int32_t index = IndexOf(key, hash);
  if (index < 0) {
    if ((keys_.size() + 1) * 2 > table_.size()) GrowTable();
    index = static_cast<std::int32_t>(keys_.size());
    keys_.push_back(std::move(key));
    keyHashes_.push_back(hash);
    const std::size_t mask = table_.size() - 1;
    std::size_t at = hash & mask;
    while (table_[at] != 0) at = (at + 1) & mask;
    table_[at] = index + 1;
  }
  assert(keyHashes_.size() == keys_.size() && keys_.size() * 2 <= table_.size() &&
         "every key has its hash, and the table stays at most half full");
  AddToKey(index, cursor);
  return index;
}

void KeyedRows::AddToKey(std::int32_t key, std::int32_t cursor) {
  if (key < 0 || static_cast<std::size_t>(key) >= keys_.size()) return;
  if (laidOut_ && !cursors_.empty()) {
    // An Add after a look-up: the rows laid out go back into the lists key
    // by key, which keeps each key's order.
    for (std::size_t k = 0; k + 1 < starts_.size(); ++k) {
      for (std::int32_t i = starts_[k]; i < starts_[k + 1]; ++i) {
        addedKeys_.push_back(static_cast<std::int32_t>(k));
        addedCursors_.push_back(cursors_[static_cast<std::size_t>(i)]);
      }
    }
    cursors_.clear();
  }
  addedKeys_.push_back(key);
  addedCursors_.push_back(cursor);
  laidOut_ = false;
}

// A counting sort by key index, stable: each key's rows keep the order they
// were added in.
void KeyedRows::LayOut() {
  const std::size_t keys = keys_.size();
  starts_.assign(keys + 1, 0);
  for (const std::int32_t k : addedKeys_) ++starts_[static_cast<std::size_t>(k) + 1];
  for (std::size_t k = 0; k < keys; ++k) starts_[k + 1] += starts_[k];
  std::vector<std::int32_t> next(starts_.begin(), starts_.end() - 1);
  cursors_.resize(addedCursors_.size());
  for (std::size_t i = 0; i < addedKeys_.size(); ++i)
    cursors_[static_cast<std::size_t>(next[static_cast<std::size_t>(addedKeys_[i])]++)] = addedCursors_[i];
  // Given back: a large table's lists are as large as its rows.
  platform::LargeVector<std::int32_t>().swap(addedKeys_);
  platform::LargeVector<std::int32_t>().swap(addedCursors_);
  assert(static_cast<std::size_t>(starts_.back()) == cursors_.size() && "the laid-out rows are every row added");
  laidOut_ = true;
}

std::span<const std::int32_t> KeyedRows::Find(const ValueKey& key) {
  if (!laidOut_) LayOut();
  const std::int32_t index = IndexOf(key, HashOf(key));
  if (index < 0) return {};
  const auto k = static_cast<std::size_t>(index);
  return std::span<const std::int32_t>(cursors_.data() + starts_[k], static_cast<std::size_t>(starts_[k + 1] - starts_[k]));
}
