/*
 * Sorts rows by several signed column keys in one pass. `Prepare` turns the keys into columns,
 * `Read` copies a row's key values into the cells of a numbered place, and `Compare` then works on
 * places, fetching a pooled text only when prefixes tie. `Prepare` must come first, since `Read`
 * lays out its cells by the columns chosen there. After reading, the caller has to look at
 * `sawNaN` before it relies on `Compare`.
 */
#include "query/row_order.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "engine/field_access.h"
#include "engine/string_pool.h"
#include "engine/table_layout.h"
#include "query/distinct_sort.h"
#include "query/slot_numbers.h"

namespace {

template <typename T>
int Order(T a, T b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}

// Packs the first four UTF-16 units, the first one highest, so the numbers order as the texts do:
// "ab" gives 0x0061006200000000. Equal prefixes settle nothing, as "abcd" and "abcde" share one.
std::uint64_t TextPrefix(std::u16string_view text) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 4; ++i) prefix = (prefix << 16) | (i < text.size() ? text[i] : 0u);
  return prefix;
}

}  // namespace

// The sign of a key is its direction: -3 sorts column 3 descending. Keys that name no column or a
// blob are passed over; false means a table cursor or no key left.
bool RowOrder::Prepare(const Recordset& rs, const std::vector<SortKey>& keys) {
  columns.clear();
  cells.clear();
  texts.clear();
  sawNaN = false;
  if (rs.kind == TableCursor) return false;
  for (const SortKey key : keys) {
    OrderColumn c;
    c.column = key > 0 ? key : -key;
    c.direction = key > 0 ? 1 : -1;
    if (c.column < 1 || c.column > rs.totalColumns || static_cast<std::size_t>(c.column) >= rs.columnTypes.size())
      continue;
    const auto i = static_cast<std::size_t>(c.column);
    c.type = rs.columnTypes[i];
    if (c.type == TypeBlob || c.type == TypeLargeObject) continue;
    c.text = c.type == TypeText;
    c.floating = c.type == TypeFloat || c.type == TypeDouble;
    c.pooled = c.text && rs.kind == Materialized && rs.columnLookups[i] == 0;
    columns.push_back(c);
  }
  return !columns.empty();
}

void RowOrder::Read(Recordset& rs, RowHandle row, std::size_t place) {
  const std::size_t m = columns.size();
  if (cells.size() < (place + 1) * m) {
    // Doubles the places so that rows arriving one by one do not each force a resize: with 2
    // columns and 8 cells, place 4 brings 8 places, 16 cells.
    const std::size_t places = std::max(place + 1, cells.size() / std::max<std::size_t>(m, 1) * 2);
    cells.resize(places * m);
    texts.resize(places * m);
  }
  FieldValue v;
  for (std::size_t k = 0; k < m; ++k) {
    const OrderColumn& c = columns[k];
    OrderCell& cell = cells[place * m + k];
    if (c.pooled) {
      // A Materialized text slot holds its pool id: one id is one text.
      const std::span<const std::uint8_t> bytes = RowBytes(std::as_const(rs), row);
      const std::int32_t offset = rs.columnOffsets[static_cast<std::size_t>(c.column)];
      const bool present = !bytes.empty() && RecordHasValue(bytes, rs.bitmapOffset, c.column) && offset >= 0 &&
                           static_cast<std::size_t>(offset) + 4 <= bytes.size();
      cell.text = present ? ReadI32(bytes.data() + offset) : 0;
      // Ids that lead to the same text object as id 0 become 0, so `Compare` can match them by id.
      if (&PooledText(rs, cell.text) == &PooledText(rs, 0)) cell.text = 0;
      cell.prefix = TextPrefix(PooledText(rs, cell.text));
      continue;
    }
    // `GetFieldValue` reads the row under the cursor, so the cursor moves here and is not put
    // back.
    rs.cursor = row;
    rs.endFlag = 0;
    if (c.text) {
      std::u16string& text = texts[place * m + k];
      text = GetFieldValue(rs, c.column, v);
      cell.prefix = TextPrefix(text);
      continue;
    }
    GetFieldValue(rs, c.column, v);
    cell.state = v.state;
    if (c.floating) {
      cell.real = DoubleOf(v.value, c.type);
      if (v.state == StatusPresent && std::isnan(cell.real)) sawNaN = true;
    } else {
      cell.number = SignedOf(v.value, c.type);
    }
  }
}

int RowOrder::Compare(const Recordset& rs, std::size_t a, std::size_t b) const {
  const std::size_t m = columns.size();
  for (std::size_t k = 0; k < m; ++k) {
    const OrderColumn& c = columns[k];
    const OrderCell& l = cells[a * m + k];
    const OrderCell& r = cells[b * m + k];
    int order = 0;
    if (c.text) {
      order = Order(l.prefix, r.prefix);
      if (order == 0 && !(c.pooled && l.text == r.text)) {
        const std::u16string& x = c.pooled ? PooledText(rs, l.text) : texts[a * m + k];
        const std::u16string& y = c.pooled ? PooledText(rs, r.text) : texts[b * m + k];
        const int t = x.compare(y);
        order = t < 0 ? -1 : (t > 0 ? 1 : 0);
      }
    } else if (l.state == StatusPresent && r.state == StatusPresent) {
      order = c.floating ? Order(l.real, r.real) : Order(l.number, r.number);
    } else {
      // With a value missing on either side the states decide; equal states tie and the next key
      // is asked.
      order = Order(l.state, r.state);
    }
    if (order != 0) return order * c.direction;
  }
  return 0;
}

void SortRowsByKeys(Recordset& rs, const std::vector<SortKey>& keys) {
  if (keys.empty() || rs.rows.size() < 2) return;
  RowOrder order;
  if (!order.Prepare(rs, keys)) return;
  const std::size_t n = rs.rows.size();
  order.cells.resize(n * order.columns.size());
  order.texts.resize(n * order.columns.size());
  for (std::size_t i = 0; i < n; ++i) order.Read(rs, rs.rows[i], i);
  if (order.sawNaN) {
    // NaN equals everything and orders nothing: only the column-by-column
    // merge gives the order the rows have always had.
    order = RowOrder{};
    // The last key goes first, so the first key's pass, run last, decides. This needs each pass to
    // leave ties in their order.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
      if (*key > 0)
        SortRecordset(rs, *key, 1);
      else
        SortRecordset(rs, -*key, -1);
    }
    return;
  }
  std::vector<std::uint32_t> places(n);
  std::iota(places.begin(), places.end(), 0u);
  std::stable_sort(places.begin(), places.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return order.Compare(rs, a, b) < 0; });
  std::vector<RowHandle> sorted(n);
  // `places` {2, 0, 1} puts the former third row first.
  for (std::size_t i = 0; i < n; ++i) sorted[i] = rs.rows[places[i]];
  rs.rows = std::move(sorted);
  // Reading the keys moved the cursor; the sorted recordset stands on no row.
  rs.cursor = 0;
  rs.endFlag = 255;
}
