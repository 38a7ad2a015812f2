#include "query/execution/keyed_rows.h"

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

std::size_t KeyedRows::Hash::operator()(const ValueKey& k) const {
  const std::size_t number = std::hash<std::int64_t>()(k.number) * 31 + static_cast<std::size_t>(k.state);
  return k.text.empty() ? number : std::hash<std::u16string>()(k.text) ^ number;
}

void KeyedRows::Reserve(std::size_t rows) { rows_.reserve(rows); }

void KeyedRows::Add(ValueKey&& key, std::int32_t cursor) { rows_[std::move(key)].push_back(cursor); }

const std::vector<std::int32_t>* KeyedRows::Find(const ValueKey& key) const {
  const auto hit = rows_.find(key);
  return hit == rows_.end() ? nullptr : &hit->second;
}
