#include "query/distinct_sort.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/record/field_access.h"
#include "engine/le_bytes.h"
#include "engine/database.h"
#include "engine/record/string_pool.h"
#include "engine/record/table_layout.h"

#include "query/slot_numbers.h"

namespace {

// -1, 0 or 1.
template <typename T>
int Order(T a, T b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;  // equal, or not comparable (NaN)
}

struct TextKey {
  std::uint64_t prefix = 0;   // code units 0..3, the first highest
  std::uint64_t prefix2 = 0;  // code units 4..7
  std::int32_t text = 0;      // into the list of texts
  RowHandle row = 0;
  std::int32_t pooled = 0;    // the text's pool id, 0: none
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

// Four code units from `from` on, the first highest; a shorter text pads
// with 0, so that two prefixes that differ order as their texts do (equal
// prefixes are decided by the whole texts).
std::uint64_t TextPrefix(const std::u16string& text, std::size_t from) {
  std::uint64_t prefix = 0;
  for (std::size_t i = from; i < from + 4; ++i) prefix = (prefix << 16) | (i < text.size() ? text[i] : 0u);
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
std::int64_t IntegerOf(const FieldValue& v, FieldType type) { return SignedOf(v.value, type); }

// A float is exact as a double: float order is double order.
double FloatOf(const FieldValue& v, FieldType type) { return DoubleOf(v.value, type); }

void PutRowsInKeyOrder(Recordset& rs, const auto& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) rs.held.rows[i] = keys[i].row;
}

void LeaveWithoutRow(Recordset& rs) {
  rs.cursor = 0;
  rs.endFlag = 255;
}

}  // namespace

std::int32_t SortRecordset(Recordset& rs, std::int32_t column, std::int32_t direction) {
  if (rs.kind == TableCursor) return -1;
  if (column < 1 || column > rs.totalColumns || static_cast<std::size_t>(column) >= rs.columns.size()) return -1;
  const FieldType type = rs.columns[static_cast<std::size_t>(column)].type;
  if (type == TypeBlob || type == TypeLargeObject) return -1;
  const std::size_t n = rs.held.rows.size();
  if (n < 2) return 0;
  // Every key is read once, in row order.
  const std::vector<RowHandle> order = rs.held.rows;
  FieldValue v;
  if (type == TypeText) {
    // A Materialized column without a LOOKUP table gives its texts straight
    // from the pool, which nothing changes during the sort.
    const auto i = static_cast<std::size_t>(column);
    const bool pooled = rs.kind == Materialized && rs.columns[i].lookup == 0;
    std::vector<std::u16string> copies(pooled ? 0 : n);
    std::vector<const std::u16string*> texts(n);
    std::vector<TextKey> keys(n);
    for (std::size_t k = 0; k < n; ++k) {
      if (pooled) {
        const std::span<const std::uint8_t> row = RowBytes(std::as_const(rs), order[k]);
        const std::int32_t offset = rs.columns[i].offset;
        const bool present = !row.empty() && RecordHasValue(row, rs.bitmapOffset, column) && offset >= 0 &&
                             static_cast<std::size_t>(offset) + 4 <= row.size();
        texts[k] = &PooledText(rs, present ? ReadI32(row.data() + offset) : 0);
      } else {
        rs.cursor = order[k];
        rs.endFlag = 0;
        copies[k] = GetFieldValue(rs, column, v);
        texts[k] = &copies[k];
      }
      keys[k] = TextKey{TextPrefix(*texts[k], 0), TextPrefix(*texts[k], 4), static_cast<std::int32_t>(k), order[k], 0};
      if (pooled && texts[k] != &PooledText(rs, 0)) {
        const std::span<const std::uint8_t> row = RowBytes(std::as_const(rs), order[k]);
        keys[k].pooled = ReadI32(row.data() + rs.columns[i].offset);
      }
    }
    SortKeys(keys, direction, [&texts](const TextKey& l, const TextKey& r) {
      if (l.prefix != r.prefix) return l.prefix < r.prefix ? -1 : 1;
      if (l.prefix2 != r.prefix2) return l.prefix2 < r.prefix2 ? -1 : 1;
      // One pool id is one text.
      if (l.pooled != 0 && l.pooled == r.pooled) return 0;
      const std::u16string& a = *texts[static_cast<std::size_t>(l.text)];
      const std::u16string& b = *texts[static_cast<std::size_t>(r.text)];
      const int c = a.compare(b);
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

namespace {

// The exact content of a row's visible columns as bytes: per column its
// state and, when present, its text or its 8 value bytes. A Materialized
// column without a LOOKUP table is read from the row itself: a text by its
// pool id, which stands for exactly one text.
void AppendRowContent(Recordset& rs, RowHandle row, std::int32_t visible, std::vector<std::uint8_t>& out) {
  FieldValue v;
  const std::span<const std::uint8_t> bytes = RowBytes(std::as_const(rs), row);
  for (std::int32_t c = 1; c <= visible; ++c) {
    const auto i = static_cast<std::size_t>(c);
    const FieldType type = rs.columns[i].type;
    if (rs.kind == Materialized && rs.columns[i].lookup == 0 && rs.columns[i].formula == 0) {
      const bool present = RecordHasValue(bytes, rs.bitmapOffset, c);
      out.push_back(present ? 1 : 0);
      if (!present) continue;
      const int width = type == TypeText ? 4 : rs.database->typeSizes[type];
      const std::int32_t offset = rs.columns[i].offset;
      if (offset >= 0 && static_cast<std::size_t>(offset + width) <= bytes.size())
        out.insert(out.end(), bytes.begin() + offset, bytes.begin() + offset + width);
      continue;
    }
    rs.cursor = row;
    rs.endFlag = 0;
    const std::u16string text = GetFieldValue(rs, c, v);
    out.push_back(static_cast<std::uint8_t>(v.state));
    if (v.state != StatusPresent) continue;
    if (type == TypeText) {
      const auto length = static_cast<std::uint32_t>(text.size());
      const auto* p = reinterpret_cast<const std::uint8_t*>(&length);
      out.insert(out.end(), p, p + sizeof length);
      const auto* t = reinterpret_cast<const std::uint8_t*>(text.data());
      out.insert(out.end(), t, t + text.size() * sizeof(char16_t));
    } else {
      out.insert(out.end(), v.value.begin(), v.value.end());
    }
  }
}

std::uint64_t HashBytes(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ULL;
  return h ^ (h >> 29);
}

}  // namespace

DistinctRows::DistinctRows(const Recordset& rs, std::size_t expected) {
  visible = std::min<std::int32_t>(rs.visibleColumns, static_cast<std::int32_t>(rs.columns.size()) - 1);
  // Sized from the rows to come, so the table seldom grows while they come.
  std::size_t size = 16;
  while (size < expected * 2 && size < (std::size_t{1} << 30)) size *= 2;
  table.assign(size, 0);
  starts.push_back(0);
  hashes.reserve(expected);
}

void DistinctRows::Grow() {
  table.assign(table.size() * 2, 0);
  const std::size_t m = table.size() - 1;
  for (std::size_t k = 0; k < hashes.size(); ++k) {
    std::size_t j = static_cast<std::size_t>(hashes[k]) & m;
    while (table[j] != 0) j = (j + 1) & m;
    table[j] = (hashes[k] & 0xFFFFFFFF00000000ULL) | (k + 1);
  }
}

bool DistinctRows::IsNew(Recordset& rs, RowHandle row) {
  const std::size_t start = contents.size();
  AppendRowContent(rs, row, visible, contents);
  const std::size_t length = contents.size() - start;
  if (start == 0) contents.reserve(length * std::min<std::size_t>(hashes.capacity(), 1u << 16) + 16);
  const std::uint64_t hash = HashBytes(contents.data() + start, length);
  if ((hashes.size() + 1) * 2 > table.size()) Grow();
  const std::size_t mask = table.size() - 1;
  std::size_t i = static_cast<std::size_t>(hash) & mask;
  const std::uint64_t tag = hash & 0xFFFFFFFF00000000ULL;
  for (; table[i] != 0; i = (i + 1) & mask) {
    if ((table[i] & 0xFFFFFFFF00000000ULL) != tag) continue;
    const auto k = static_cast<std::size_t>((table[i] & 0xFFFFFFFFULL) - 1);
    if (starts[k + 1] - starts[k] != length) continue;
    if (std::equal(contents.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                   contents.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]),
                   contents.begin() + static_cast<std::ptrdiff_t>(start))) {
      contents.resize(start);
      return false;
    }
  }
  table[i] = tag | starts.size();
  hashes.push_back(hash);
  starts.push_back(contents.size());
  return true;
}

std::int32_t RemoveDuplicateRows(Recordset& rs) {
  if (rs.kind == TableCursor) return 0;
  DistinctRows seen(rs, rs.held.rows.size());
  std::vector<RowHandle> kept;
  kept.reserve(rs.held.rows.size());
  std::int32_t removed = 0;
  for (const RowHandle row : rs.held.rows) {
    if (seen.IsNew(rs, row)) {
      kept.push_back(row);
      continue;
    }
    ReleaseStringsOfRow(rs, row);
    FreeRowBuffer(rs, row);
    ++removed;
  }
  rs.held.rows = std::move(kept);
  if (rs.recordCount >= removed) rs.recordCount -= removed;
  LeaveWithoutRow(rs);
  return 0;
}
