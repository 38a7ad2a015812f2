// The one sort of the query engine (row_order.h says the order it gives).
//
// What must stay true:
// 1. A place's cells hold the key of the row last read into it, one cell
//    per column at place * columns.size() + k; a texts entry beside a cell
//    only where the field reader gave the text.
// 2. A shared node's text in `nodeTexts` is used only while the stamp it
//    was read at stands, and inside the lock section it was read in; the
//    table of node references is open-addressed and at most half full.
// 3. `sawNaN` once set stays set for the rows of that order.
// 4. SortKeysKeeper: the first `read` rows of `rows` have their keys in the
//    places of their index; a row that came another way is read at Finish.
// 5. A sort reorders `rows` only: it changes no row's bytes and leaves no
//    current row.

#include "query/execution/row_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

#include "engine/record/field_access.h"
#include "engine/record/string_pool.h"
#include "engine/database.h"
#include "engine/record/row_slots.h"
#include "engine/store/text_store.h"

namespace {

// Positions in the key list, a row's place each.
using Places = platform::LargeVector<std::uint32_t>;

template <typename T>
int Order(T a, T b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}

std::uint64_t TextPrefix(std::u16string_view text) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 4; ++i) prefix = (prefix << 16) | (i < text.size() ? text[i] : 0u);
  return prefix;
}

// Sorts places[from..to] into order, merging through `spare`; `rightFirst`
// tells whether the right element must come before the left one.
template <typename RightFirst>
void MergeSort(Places& keys, Places& spare, std::size_t from,
               std::size_t to, const RightFirst& rightFirst) {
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

}  // namespace

Recordset* StoredColumnSource(const Recordset& rs, std::int32_t column, std::int32_t& storedColumn) {
  if (rs.kind != Derived || column < 1 || static_cast<std::size_t>(column) >= rs.columns.size()) return nullptr;
  const auto i = static_cast<std::size_t>(column);
  if (rs.columns[i].lookup != 0 || rs.columns[i].formula != 0) return nullptr;
  const std::int32_t s = rs.columns[i].source;
  Recordset* source =
      s >= 1 && static_cast<std::size_t>(s) <= rs.derived.sources.size() ? rs.derived.sources[static_cast<std::size_t>(s - 1)] : nullptr;
  const std::int32_t sc = rs.columns[i].sourceColumn;
  if (source == nullptr || source->kind != TableCursor || sc < 1 || sc > source->totalColumns ||
      static_cast<std::size_t>(sc) >= source->columns.size())
    return nullptr;
  const auto& stored = source->columns[static_cast<std::size_t>(sc)];
  const FieldType type = rs.columns[i].type;
  const int width = StoredWidth(type);
  if (stored.lookup != 0 || stored.type != type || width == 0 || stored.offset < 0 || stored.offset + width > source->rowSize)
    return nullptr;
  storedColumn = sc;
  return source;
}

bool RowOrder::Prepare(const Recordset& rs, const std::vector<SortKey>& keys, NullTexts nulls) {
  columns.clear();
  cells.clear();
  texts.clear();
  nullTexts = nulls;
  sawNaN = false;
  if (rs.kind == TableCursor) return false;
  for (const SortKey key : keys) {
    OrderColumn c;
    c.column = key > 0 ? key : -key;
    c.direction = key > 0 ? 1 : -1;
    if (c.column < 1 || c.column > rs.totalColumns || static_cast<std::size_t>(c.column) >= rs.columns.size())
      continue;
    const auto i = static_cast<std::size_t>(c.column);
    c.type = rs.columns[i].type;
    if (c.type == TypeBlob || c.type == TypeLargeObject) continue;
    c.text = c.type == TypeText;
    c.floating = c.type == TypeFloat || c.type == TypeDouble;
    c.pooled = c.text && rs.kind == Materialized && rs.columns[i].lookup == 0;
    c.slotted = !c.text && rs.kind == Materialized && rs.columns[i].lookup == 0 && StoredWidth(c.type) > 0;
    c.storedSource = StoredColumnSource(rs, c.column, c.storedColumn);
    if (c.storedSource != nullptr)
      c.storedOffset = c.storedSource->columns[static_cast<std::size_t>(c.storedColumn)].offset;
    columns.push_back(c);
  }
  return !columns.empty();
}

void RowOrder::Read(Recordset& rs, RowHandle row, std::size_t place) {
  const std::size_t m = columns.size();
  if (cells.size() < (place + 1) * m) {
    // The vector grows by doubling where it must: no more is made and
    // zero-filled here than the places read.
    cells.resize((place + 1) * m);
    if (!texts.empty()) texts.resize(cells.size());
  }
  for (std::size_t k = 0; k < m; ++k) {
    const OrderColumn& c = columns[k];
    OrderCell& cell = cells[place * m + k];
    if (c.pooled) {
      // A Materialized text slot holds its pool id: one id is one text.
      const std::span<const std::uint8_t> bytes = RowBytes(std::as_const(rs), row);
      const std::int32_t offset = rs.columns[static_cast<std::size_t>(c.column)].offset;
      const bool present = !bytes.empty() && RowValuePresent(rs, bytes, c.column) && SlotFits(bytes, offset, 4);
      cell.text = present ? RowPoolId(rs, bytes, c.column) : 0;
      cell.state = present ? 1 : 0;
      if (&PooledText(rs, cell.text) == &PooledText(rs, 0)) cell.text = 0;
      cell.prefix = TextPrefix(PooledText(rs, cell.text));
      continue;
    }
    if (c.slotted && SlotNumber(rs, c, row, cell)) continue;
    if (c.storedSource != nullptr && (c.text ? NodeText(rs, c, row, cell) : StoredNumber(rs, c, row, cell)))
      continue;
    rs.cursor = row;
    rs.endFlag = 0;
    FieldValue v;
    if (c.text) {
      cell.text = 0;
      // Only a text read by the field reader is held here, so the places
      // get their texts when the first one comes.
      if (texts.size() < cells.size()) texts.resize(cells.size());
      std::u16string& text = texts[place * m + k];
      text = GetFieldValue(rs, c.column, v);
      cell.state = v.state == StatusPresent ? 1 : 0;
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

void RowOrder::MovePlace(std::size_t from, std::size_t to) {
  const std::size_t m = columns.size();
  if (from == to || (std::max(from, to) + 1) * m > cells.size()) return;
  std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(from * m), m, cells.begin() + static_cast<std::ptrdiff_t>(to * m));
  if (!texts.empty()) {
    for (std::size_t k = 0; k < m; ++k) texts[to * m + k].swap(texts[from * m + k]);
  }
}

bool RowOrder::NodeText(Recordset& rs, const OrderColumn& c, RowHandle row, OrderCell& cell) {
  Database& db = *rs.database;
  const std::span<const std::uint8_t> record = StoredRecordOfRow(rs, c.column, *c.storedSource, row);
  if (record.empty() || !StoredValuePresent(record, c.storedColumn)) return false;
  const Recordset& source = *c.storedSource;
  const TextRef ref = StoredTextAt(record, source.columns[static_cast<std::size_t>(c.storedColumn)].offset);
  if (ref.reference >= 0 || ref.storedLength == 0) return false;
  const bool locked = db.file.lockDepth > 0;
  bool added = false;
  NodeEntry& known = NodeSlot(ref.reference, added);
  // Under the lock no one else frees a node, and outside it the bytes the
  // text came from stand still while the stamp of the read does: the text
  // read then is the text now.
  const bool holds = !added && (known.stamp.Holds(db.file) || (locked && known.taking.Holds(db.file)));
  if (!holds) {
    const FileStamp stamp = TakeFileStamp(db.file, StampKind::SharedText);
    const FileStamp taking = locked ? TakeFileStamp(db.file, StampKind::LockTaking) : FileStamp{};
    std::u16string text = ReadText(db, ref.reference, ref.storedLength);
    // An empty text for a stored one is damage ReadText reported; it is read
    // (and reported) again next time.
    const bool keep = !text.empty() && stamp.Holds(db.file);
    if (added || text != nodeTexts[static_cast<std::size_t>(known.entry)]) {
      known.entry = static_cast<std::int32_t>(nodeTexts.size());
      known.prefix = TextPrefix(text);
      nodeTexts.push_back(std::move(text));
    }
    known.stamp = keep ? stamp : FileStamp{};
    known.taking = keep ? taking : FileStamp{};
  }
  cell.text = known.entry + 1;
  cell.state = 1;
  cell.prefix = known.prefix;
  return true;
}

namespace {

std::size_t NodeHash(std::int32_t reference) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(reference)) * 0x9E3779B97F4A7C15ULL) >> 32);
}

}  // namespace

RowOrder::NodeEntry& RowOrder::NodeSlot(std::int32_t reference, bool& added) {
  if ((nodeCount + 1) * 2 > nodeEntries.size()) {
    std::vector<NodeEntry> old = std::move(nodeEntries);
    nodeEntries.assign(std::max<std::size_t>(64, old.size() * 2), NodeEntry{});
    const std::size_t mask = nodeEntries.size() - 1;
    for (const NodeEntry& e : old) {
      if (e.reference == 0) continue;
      std::size_t j = NodeHash(e.reference) & mask;
      while (nodeEntries[j].reference != 0) j = (j + 1) & mask;
      nodeEntries[j] = e;
    }
  }
  const std::size_t mask = nodeEntries.size() - 1;
  std::size_t i = NodeHash(reference) & mask;
  for (; nodeEntries[i].reference != 0; i = (i + 1) & mask) {
    if (nodeEntries[i].reference == reference) {
      added = false;
      return nodeEntries[i];
    }
  }
  added = true;
  ++nodeCount;
  nodeEntries[i].reference = reference;
  return nodeEntries[i];
}

bool RowOrder::StoredNumber(Recordset& rs, const OrderColumn& c, RowHandle row, OrderCell& cell) {
  // A deleted record reads as no record, which the slower road knows.
  const std::span<const std::uint8_t> record = StoredRecordOfRow(rs, c.column, *c.storedSource, row);
  if (record.empty()) return false;
  const bool present = StoredValuePresent(record, c.storedColumn);
  SetNumberCell(c, present, record, c.storedOffset, cell);
  return true;
}

bool RowOrder::SlotNumber(const Recordset& rs, const OrderColumn& c, RowHandle row, OrderCell& cell) {
  // A Materialized row holds its values itself: the slot is what a read of
  // the value gives (a NULL's bytes as zeros).
  const std::span<const std::uint8_t> bytes = RowBytes(rs, row);
  const std::int32_t offset = rs.columns[static_cast<std::size_t>(c.column)].offset;
  const int width = StoredWidth(c.type);
  if (bytes.empty() || !SlotFits(bytes, offset, width)) return false;
  SetNumberCell(c, RowValuePresent(rs, bytes, c.column), bytes, offset, cell);
  return true;
}

void RowOrder::SetNumberCell(const OrderColumn& c, bool present, std::span<const std::uint8_t> bytes,
                             std::int32_t offset, OrderCell& cell) {
  // Read in place by the type, which reads exactly the slot's width (a
  // NULL as zero): this runs for every row a walk keys.
  cell.state = present ? StatusPresent : StatusNull;
  if (c.floating) {
    cell.real = present ? SlotDoubleAt(bytes, offset, c.type) : 0.0;
    if (present && std::isnan(cell.real)) sawNaN = true;
  } else {
    cell.number = present ? SlotSignedAt(bytes, offset, c.type) : 0;
  }
}

void RowOrder::ReleaseKeys() {
  platform::LargeVector<OrderCell>().swap(cells);
  std::vector<std::u16string>().swap(texts);
}

void RowOrder::RankNodeTexts(std::size_t places) {
  const std::size_t m = columns.size();
  std::vector<std::uint64_t> rank;
  for (std::size_t k = 0; k < m; ++k) {
    OrderColumn& c = columns[k];
    if (c.storedSource == nullptr) continue;
    bool all = true;
    for (std::size_t p = 0; p < places && all; ++p) all = cells[p * m + k].text != 0;
    if (!all) continue;
    if (rank.empty()) {
      // Equal texts share a rank, so ranks order as the texts do.
      std::vector<std::int32_t> order(nodeTexts.size());
      std::iota(order.begin(), order.end(), 0);
      std::sort(order.begin(), order.end(), [this](std::int32_t a, std::int32_t b) {
        return nodeTexts[static_cast<std::size_t>(a)] < nodeTexts[static_cast<std::size_t>(b)];
      });
      rank.assign(nodeTexts.size(), 0);
      std::uint64_t r = 0;
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && nodeTexts[static_cast<std::size_t>(order[i])] != nodeTexts[static_cast<std::size_t>(order[i - 1])]) ++r;
        rank[static_cast<std::size_t>(order[i])] = r;
      }
    }
    for (std::size_t p = 0; p < places; ++p) {
      OrderCell& cell = cells[p * m + k];
      cell.prefix = rank[static_cast<std::size_t>(cell.text - 1)];
    }
    c.ranked = true;
  }
}

namespace {

// A number as a word whose unsigned order is the number's order.
std::uint64_t IntegerWord(std::int64_t n) { return static_cast<std::uint64_t>(n) ^ (std::uint64_t{1} << 63); }

// A float that is no NaN the same way; -0 and 0 compare equal and give one
// word.
std::uint64_t RealWord(double d) {
  if (d == 0) d = 0;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

}  // namespace

bool RowOrder::KeyLayout(std::size_t places, std::vector<int>& counts, std::size_t& width) const {
  width = 0;
  if (sawNaN) return false;
  const std::size_t m = columns.size();
  // Per column: 0 words where every place holds the same non-value, 1 for
  // a rank or where every place holds a value, else 2 (state, then value).
  counts.assign(m, 0);
  for (std::size_t k = 0; k < m; ++k) {
    const OrderColumn& c = columns[k];
    if (c.text) {
      if (!c.ranked) return false;
      counts[k] = 1;
    } else {
      bool same = true;
      for (std::size_t p = 1; p < places && same; ++p) same = cells[p * m + k].state == cells[k].state;
      counts[k] = !same ? 2 : (places > 0 && cells[k].state == StatusPresent ? 1 : 0);
    }
    width += static_cast<std::size_t>(counts[k]);
  }
  return true;
}

void RowOrder::PlaceWords(std::size_t place, const std::vector<int>& counts, std::uint64_t* out) const {
  const std::size_t m = columns.size();
  for (std::size_t k = 0; k < m; ++k) {
    const OrderColumn& c = columns[k];
    const OrderCell& cell = cells[place * m + k];
    const std::uint64_t flip = c.direction < 0 ? ~std::uint64_t{0} : 0;
    if (c.text) {
      *out++ = cell.prefix ^ flip;
      continue;
    }
    const bool present = cell.state == StatusPresent;
    const std::uint64_t value = !present ? 0 : (c.floating ? RealWord(cell.real) : IntegerWord(cell.number));
    if (counts[k] == 2) *out++ = static_cast<std::uint64_t>(static_cast<std::uint8_t>(cell.state ^ 0x80)) ^ flip;
    if (counts[k] >= 1) *out++ = value ^ flip;
  }
}

int RowOrder::Compare(const Recordset& rs, std::size_t a, std::size_t b) const {
  const std::size_t m = columns.size();
  const OrderCell* l = cells.data() + a * m;
  const OrderCell* r = cells.data() + b * m;
  for (std::size_t k = 0; k < m; ++k) {
    const OrderColumn& c = columns[k];
    // A number column here, as CompareColumn compares it, without the call:
    // TOP's heap compares every row it is offered.
    int order = 0;
    if (c.text)
      order = CompareColumn(rs, k, a, b);
    else if (l[k].state == StatusPresent && r[k].state == StatusPresent)
      order = (c.floating ? Order(l[k].real, r[k].real) : Order(l[k].number, r[k].number)) * c.direction;
    else
      order = Order(l[k].state, r[k].state) * c.direction;
    if (order != 0) return order;
  }
  return 0;
}

int RowOrder::CompareColumn(const Recordset& rs, std::size_t k, std::size_t a, std::size_t b) const {
  const std::size_t m = columns.size();
  const OrderColumn& c = columns[k];
  const OrderCell& l = cells[a * m + k];
  const OrderCell& r = cells[b * m + k];
  int order = 0;
  if (c.text && nullTexts == NullTexts::First && l.state != r.state) {
    order = Order(l.state, r.state);
  } else if (c.text) {
    order = Order(l.prefix, r.prefix);
    if (order == 0 && !c.ranked && !(l.text != 0 && l.text == r.text) && !(c.pooled && l.text == r.text)) {
      const std::u16string& x = TextOf(rs, c, l, a * m + k);
      const std::u16string& y = TextOf(rs, c, r, b * m + k);
      const int t = x.compare(y);
      order = t < 0 ? -1 : (t > 0 ? 1 : 0);
    }
  } else if (l.state == StatusPresent && r.state == StatusPresent) {
    order = c.floating ? Order(l.real, r.real) : Order(l.number, r.number);
  } else {
    order = Order(l.state, r.state);
  }
  return order * c.direction;
}

const std::u16string& RowOrder::TextOf(const Recordset& rs, const OrderColumn& c, const OrderCell& cell,
                                       std::size_t at) const {
  if (c.pooled) return PooledText(rs, cell.text);
  if (cell.text != 0) return nodeTexts[static_cast<std::size_t>(cell.text - 1)];
  return texts[at];
}

namespace {

// The places in the order of their key words, equal keys in the order of
// their places: the stable sort's order. Each entry is written once, its
// words straight from the keys.
template <std::size_t W>
void SortByFixedWords(Places& places, const RowOrder& order, const std::vector<int>& counts) {
  struct Keyed {
    std::array<std::uint64_t, W> key;
    std::uint32_t place;
  };
  platform::LargeVector<Keyed> keyed;
  keyed.reserve(places.size());
  for (std::size_t p = 0; p < places.size(); ++p) {
    Keyed& k = keyed.emplace_back();
    order.PlaceWords(p, counts, k.key.data());
    k.place = static_cast<std::uint32_t>(p);
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    for (std::size_t i = 0; i < W; ++i) {
      if (a.key[i] != b.key[i]) return a.key[i] < b.key[i];
    }
    return a.place < b.place;
  });
  for (std::size_t p = 0; p < places.size(); ++p) places[p] = keyed[p].place;
}

// The most words a packed key is made from.
constexpr std::size_t MostPackedWords = 4;
// Below this many rows a comparison sort of the packed words is as quick
// as counting their digits.
constexpr std::size_t FewestRadixRows = 4096;

// Sorts unique words by their bits from `low` on, the words given in the
// order of their bits below `low`: passes of counted digits from the
// lowest, each stable, so equal high bits keep the order of the low ones.
void RadixSortHighBits(platform::LargeVector<std::uint64_t>& words, unsigned low, unsigned high) {
  const std::size_t n = words.size();
  const unsigned bits = high - low;
  const unsigned passes = (bits + 10) / 11;
  const unsigned digit = (bits + passes - 1) / passes;
  const std::size_t buckets = std::size_t{1} << digit;
  Places counts(passes * buckets, 0);
  const std::uint64_t mask = buckets - 1;
  for (const std::uint64_t w : words)
    for (unsigned d = 0; d < passes; ++d) ++counts[d * buckets + ((w >> (low + d * digit)) & mask)];
  platform::LargeVector<std::uint64_t> spare(n);
  for (unsigned d = 0; d < passes; ++d) {
    std::uint32_t* count = counts.data() + d * buckets;
    // A digit every word shares orders nothing.
    if (count[(words[0] >> (low + d * digit)) & mask] == n) continue;
    std::uint32_t at = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
      const std::uint32_t c = count[b];
      count[b] = at;
      at += c;
    }
    const unsigned shift = low + d * digit;
    for (const std::uint64_t w : words) spare[count[(w >> shift) & mask]++] = w;
    words.swap(spare);
  }
}

// Keys whose words, each less its smallest value, fit into one word with
// the place below them: one word per row, sorted by its key bits while the
// places keep equal keys in their order. False where they do not fit.
bool SortByPackedWords(Places& places, RowOrder& order, const std::vector<int>& counts,
                       std::size_t width) {
  const std::size_t n = places.size();
  if (width > MostPackedWords || n < 2) return false;
  std::array<std::uint64_t, MostPackedWords> lowest{}, highest{}, w{};
  lowest.fill(~std::uint64_t{0});
  for (std::size_t p = 0; p < n; ++p) {
    order.PlaceWords(p, counts, w.data());
    for (std::size_t i = 0; i < width; ++i) {
      lowest[i] = std::min(lowest[i], w[i]);
      highest[i] = std::max(highest[i], w[i]);
    }
  }
  std::array<unsigned, MostPackedWords> bits{};
  const auto placeBits = static_cast<unsigned>(std::bit_width(n - 1));
  unsigned total = placeBits;
  for (std::size_t i = 0; i < width; ++i) {
    bits[i] = static_cast<unsigned>(std::bit_width(highest[i] - lowest[i]));
    total += bits[i];
  }
  if (total > 64) return false;
  platform::LargeVector<std::uint64_t> packed(n);
  for (std::size_t p = 0; p < n; ++p) {
    order.PlaceWords(p, counts, w.data());
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < width; ++i) key = bits[i] == 0 ? key : (key << bits[i]) | (w[i] - lowest[i]);
    packed[p] = placeBits == 0 ? key : (key << placeBits) | p;
  }
  // The words hold the keys now: their cells go before the sort needs its
  // room.
  order.ReleaseKeys();
  if (total == placeBits) return true;  // every key is equal: the order stands
  if (n < FewestRadixRows)
    std::sort(packed.begin(), packed.end());
  else
    RadixSortHighBits(packed, placeBits, total);
  const std::uint64_t placeMask = (std::uint64_t{1} << placeBits) - 1;
  for (std::size_t p = 0; p < n; ++p) places[p] = static_cast<std::uint32_t>(packed[p] & placeMask);
  return true;
}

// False where the keys are no words.
bool SortByWords(Places& places, RowOrder& order) {
  std::vector<int> counts;
  std::size_t width = 0;
  if (!order.KeyLayout(places.size(), counts, width)) return false;
  if (width == 0) return true;  // every key is equal: the order stands
  if (SortByPackedWords(places, order, counts, width)) return true;
  switch (width) {
    case 1: SortByFixedWords<1>(places, order, counts); return true;
    case 2: SortByFixedWords<2>(places, order, counts); return true;
    case 3: SortByFixedWords<3>(places, order, counts); return true;
    default: break;
  }
  platform::LargeVector<std::uint64_t> words(places.size() * width);
  for (std::size_t p = 0; p < places.size(); ++p) order.PlaceWords(p, counts, words.data() + p * width);
  std::stable_sort(places.begin(), places.end(), [&](std::uint32_t a, std::uint32_t b) {
    const auto x = words.begin() + static_cast<std::ptrdiff_t>(a * width);
    const auto y = words.begin() + static_cast<std::ptrdiff_t>(b * width);
    return std::lexicographical_compare(x, x + static_cast<std::ptrdiff_t>(width), y,
                                        y + static_cast<std::ptrdiff_t>(width));
  });
  return true;
}

}  // namespace

namespace {

// Orders `rows` by the keys `order` holds of them, row i's in place i.
void SortByReadKeys(Recordset& rs, RowOrder& order) {
  const std::size_t n = rs.held.rows.size();
  order.RankNodeTexts(n);
  Places places(n);
  std::iota(places.begin(), places.end(), 0u);
  if (SortByWords(places, order)) {
    // The words gave the order.
  } else if (!order.sawNaN) {
    std::stable_sort(places.begin(), places.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return order.Compare(rs, a, b) < 0; });
  } else {
    // NaN equals everything and orders nothing: only the column-by-column
    // merge gives the order the rows have always had.
    Places spare(n);
    for (std::size_t k = order.columns.size(); k-- > 0;) {
      MergeSort(places, spare, 0, n - 1, [&](std::uint32_t l, std::uint32_t r) {
        return order.CompareColumn(rs, k, l, r) > 0;
      });
    }
  }
  order.ReleaseKeys();
  // The rows in their order, by way of the places, so that no third list
  // of a row each is made.
  for (std::size_t i = 0; i < n; ++i) places[i] = static_cast<std::uint32_t>(rs.held.rows[places[i]]);
  for (std::size_t i = 0; i < n; ++i) rs.held.rows[i] = static_cast<RowHandle>(places[i]);
  rs.cursor = 0;
  rs.endFlag = 255;
}

}  // namespace

void SortRows(Recordset& rs, const std::vector<SortKey>& keys, NullTexts nulls) {
  if (keys.empty() || rs.held.rows.size() < 2) return;
  RowOrder order;
  if (!order.Prepare(rs, keys, nulls)) return;
  const std::size_t n = rs.held.rows.size();
  order.cells.resize(n * order.columns.size());
  for (std::size_t i = 0; i < n; ++i) order.Read(rs, rs.held.rows[i], i);
  SortByReadKeys(rs, order);
}

SortKeysKeeper::SortKeysKeeper(const Recordset& rs, const std::vector<SortKey>& k, std::size_t expected) : keys(k) {
  usable = order.Prepare(rs, keys);
  // Room never written takes no memory, and keys within it are not moved.
  if (usable) order.cells.reserve(expected * order.columns.size());
}

bool SortKeysKeeper::Offer(Recordset& result, RowHandle row) {
  assert(RowKeeper::HandedLast(result, row) && "a keeper is handed a whole row that stands last in rows");
  // The row is the last one kept: its place is its index in `rows`. A row
  // that came past this keeper leaves the places unknown from there on.
  const std::size_t place = result.held.rows.size() - 1;
  if (read == place && !result.held.rows.empty() && result.held.rows.back() == row) {
    order.Read(result, row, place);
    ++read;
  }
  return true;
}

void SortKeysKeeper::Finish(Recordset& result) {
  const std::size_t n = result.held.rows.size();
  if (n < 2) return;
  if (read > n) read = 0;
  order.cells.resize(n * order.columns.size());
  for (std::size_t i = read; i < n; ++i) order.Read(result, result.held.rows[i], i);
  SortByReadKeys(result, order);
  read = 0;
}

std::int32_t SortRecordset(Recordset& rs, std::int32_t column, std::int32_t direction) {
  if (rs.kind == TableCursor) return -1;
  if (column < 1 || column > rs.totalColumns || static_cast<std::size_t>(column) >= rs.columns.size()) return -1;
  const FieldType type = rs.columns[static_cast<std::size_t>(column)].type;
  if (type == TypeBlob || type == TypeLargeObject) return -1;
  const auto key = static_cast<SortKey>(direction < 0 ? -column : column);
  SortRows(rs, {key});
  return 0;
}
