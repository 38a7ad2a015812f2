#include "query/distinct_sort.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/field_access.h"
#include "engine/le_bytes.h"
#include "engine/string_pool.h"

namespace {

// -1, 0 or 1.
template <typename T>
int Order(T a, T b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;  // equal, or not comparable (NaN)
}

struct TextKey {
  std::uint64_t prefix = 0;  // the first 4 code units, the first highest
  std::int32_t text = 0;     // into the list of texts
  RowHandle row = 0;
};

struct IntegerKey {
  std::int64_t value = 0;
  std::int8_t state = 0;
  RowHandle row = 0;
};

struct FloatKey {
  double value = 0;
  std::int8_t state = 0;
  RowHandle row = 0;
};

template <typename Key>
int CompareTyped(const Key& l, const Key& r) {
  if (l.state == StatusPresent && r.state == StatusPresent) return Order(l.value, r.value);
  return Order(l.state, r.state);
}

std::uint64_t TextPrefix(const std::u16string& text) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 4; ++i) prefix = (prefix << 16) | (i < text.size() ? text[i] : 0u);
  return prefix;
}

// Sorts keys[from..to] into order, merging through `spare`; `rightFirst`
// tells whether the right element must come before the left one.
template <typename Key, typename RightFirst>
void MergeSort(std::vector<Key>& keys, std::vector<Key>& spare, std::size_t from, std::size_t to,
               const RightFirst& rightFirst) {
  if (from >= to) return;
  const std::size_t mid = from + (to - from) / 2;
  MergeSort(keys, spare, from, mid, rightFirst);
  MergeSort(keys, spare, mid + 1, to, rightFirst);
  std::size_t i = from;
  std::size_t j = mid + 1;
  std::size_t out = from;
  while (i <= mid && j <= to) {
    if (rightFirst(keys[i], keys[j]))
      spare[out++] = keys[j++];
    else
      spare[out++] = keys[i++];
  }
  while (i <= mid) spare[out++] = keys[i++];
  // What is left of the right run is in place already.
  std::copy(spare.begin() + static_cast<std::ptrdiff_t>(from), spare.begin() + static_cast<std::ptrdiff_t>(out),
            keys.begin() + static_cast<std::ptrdiff_t>(from));
}

template <typename Key, typename Compare>
void SortKeys(std::vector<Key>& keys, std::int32_t direction, const Compare& compare) {
  std::vector<Key> spare(keys.size());
  if (direction < 0)
    MergeSort(keys, spare, 0, keys.size() - 1, [&compare](const Key& l, const Key& r) { return compare(l, r) < 0; });
  else
    MergeSort(keys, spare, 0, keys.size() - 1, [&compare](const Key& l, const Key& r) { return compare(l, r) > 0; });
}

bool IsFloatType(FieldType type) { return type == TypeFloat || type == TypeDouble; }

// The stored value of a typed key as a number of its class.
std::int64_t IntegerOf(const FieldValue& v, FieldType type) {
  const std::uint8_t* p = v.value.data();
  switch (type) {
    case TypeInt8:
    case TypeInt8Alt: return static_cast<std::int8_t>(p[0]);
    case TypeInt16: return static_cast<std::int16_t>(ReadU16(p));
    case TypeInt32:
    case TypeAutoNumber: return ReadI32(p);
    default: return static_cast<std::int64_t>(ReadU64(p));
  }
}

double FloatOf(const FieldValue& v, FieldType type) {
  if (type == TypeFloat) {
    float f = 0;
    const std::uint32_t bits = ReadU32(v.value.data());
    std::memcpy(&f, &bits, sizeof f);
    return f;  // exact: float order is double order
  }
  double d = 0;
  const std::uint64_t bits = ReadU64(v.value.data());
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void PutRowsInKeyOrder(Recordset& rs, const auto& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) rs.rows[i] = keys[i].row;
}

void LeaveWithoutRow(Recordset& rs) {
  rs.cursor = 0;
  rs.endFlag = 255;
}

}  // namespace

std::int32_t SortRecordset(Recordset& rs, std::int32_t column, std::int32_t direction) {
  if (rs.kind == TableCursor) return -1;
  if (column < 1 || column > rs.totalColumns || static_cast<std::size_t>(column) >= rs.columnTypes.size()) return -1;
  const FieldType type = rs.columnTypes[static_cast<std::size_t>(column)];
  if (type == TypeBlob || type == TypeLargeObject) return -1;
  const std::size_t n = rs.rows.size();
  if (n < 2) return 0;
  // Every key is read once, in row order.
  const std::vector<RowHandle> order = rs.rows;
  FieldValue v;
  if (type == TypeText) {
    std::vector<std::u16string> texts(n);
    std::vector<TextKey> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
      rs.cursor = order[i];
      rs.endFlag = 0;
      texts[i] = GetFieldValue(rs, column, v);
      keys[i] = TextKey{TextPrefix(texts[i]), static_cast<std::int32_t>(i), order[i]};
    }
    SortKeys(keys, direction, [&texts](const TextKey& l, const TextKey& r) {
      if (l.prefix != r.prefix) return l.prefix < r.prefix ? -1 : 1;
      const int c = texts[static_cast<std::size_t>(l.text)].compare(texts[static_cast<std::size_t>(r.text)]);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    });
    PutRowsInKeyOrder(rs, keys);
  } else if (IsFloatType(type)) {
    std::vector<FloatKey> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
      rs.cursor = order[i];
      rs.endFlag = 0;
      GetFieldValue(rs, column, v);
      keys[i] = FloatKey{FloatOf(v, type), v.state, order[i]};
    }
    SortKeys(keys, direction, CompareTyped<FloatKey>);
    PutRowsInKeyOrder(rs, keys);
  } else {
    std::vector<IntegerKey> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
      rs.cursor = order[i];
      rs.endFlag = 0;
      GetFieldValue(rs, column, v);
      keys[i] = IntegerKey{IntegerOf(v, type), v.state, order[i]};
    }
    SortKeys(keys, direction, CompareTyped<IntegerKey>);
    PutRowsInKeyOrder(rs, keys);
  }
  LeaveWithoutRow(rs);
  return 0;
}

std::int32_t RemoveDuplicateRows(Recordset& rs) {
  if (rs.kind == TableCursor) return 0;
  const std::int32_t visible = std::min<std::int32_t>(rs.visibleColumns, static_cast<std::int32_t>(rs.columnTypes.size()) - 1);
  std::unordered_set<std::string> seen;
  seen.reserve(rs.rows.size());
  std::vector<RowHandle> kept;
  kept.reserve(rs.rows.size());
  std::string key;
  FieldValue v;
  std::int32_t removed = 0;
  for (const RowHandle row : rs.rows) {
    rs.cursor = row;
    rs.endFlag = 0;
    // The row's exact content: per visible column its state and, when
    // present, its text or its 8 value bytes.
    key.clear();
    for (std::int32_t c = 1; c <= visible; ++c) {
      const std::u16string text = GetFieldValue(rs, c, v);
      key.push_back(static_cast<char>(v.state));
      if (v.state != StatusPresent) continue;
      if (rs.columnTypes[static_cast<std::size_t>(c)] == TypeText) {
        const auto length = static_cast<std::uint32_t>(text.size());
        key.append(reinterpret_cast<const char*>(&length), sizeof length);
        key.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
      } else {
        key.append(reinterpret_cast<const char*>(v.value.data()), v.value.size());
      }
    }
    if (seen.insert(key).second) {
      kept.push_back(row);
      continue;
    }
    ReleaseStringsOfRow(rs, row);
    FreeRowBuffer(rs, row);
    ++removed;
  }
  rs.rows = std::move(kept);
  if (rs.recordCount >= removed) rs.recordCount -= removed;
  LeaveWithoutRow(rs);
  return 0;
}
