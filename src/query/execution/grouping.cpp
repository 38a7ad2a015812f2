// GROUP BY and the aggregates (grouping.h has what the groups must be).
//
// What must stay true:
// 1. Without a float key, group n has its key as number n of `byKey`, its
//    first row as rows[n] and its running values in Running(n): the three
//    grow together, one group at a time.
// 2. A row that starts no group is folded into its group's running values
//    and then given back (its pooled texts released, its buffer freed); a
//    row that starts one stays, and becomes the group's row.
// 3. Rows held back are the keeper's, not the result's: their keys are
//    settled and the rows folded in the order they came, the oldest
//    `settled` of them with their group, at most `HeldKeys` without.
// 4. With a float key no row is folded while the rows come: every row is
//    kept whole, and the walk over the sorted rows makes the groups.

#include "query/execution/grouping.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/record/string_pool.h"
#include "engine/record/row_slots.h"
#include "query/execution/byte_keys.h"
#include "query/execution/hold_back_ring.h"
#include "query/execution/row_order.h"

namespace {

using i128 = __int128;

bool IsGroupOrPlain(AggregateFunction code) { return code == AggregateFunction::Plain || code == AggregateFunction::Group; }

// One more in a count's 64-bit slot (wrapping, as unsigned additions do).
void CountOne(std::uint8_t* p) {
  SetInt64Slot(p, static_cast<std::int64_t>(static_cast<std::uint64_t>(SignedOf(p, TypeInt64)) + 1));
}

bool IsIntegerSum(FieldType t) {
  return (t >= TypeInt8 && t <= TypeInt64) || t == TypeAutoNumber || IsFixedType(t);
}

// What few aggregates need beside their running value, held apart so that
// the running values of many groups stay small (a group's count and sum
// share one cache line): the text an aggregate took (min, max, first, last
// of a text column), and an avg's count and sum.
struct Aside {
  std::u16string text;
  std::int64_t count = 0;
  union {
    i128 wide = 0;  // avg of an integer, date or fixed-decimal column
    double real;    // avg of a float or double column
  };
};

struct AsideBox {
  std::unique_ptr<Aside> held;
  AsideBox() = default;
  AsideBox(const AsideBox& other) : held(other.held ? std::make_unique<Aside>(*other.held) : nullptr) {}
  AsideBox(AsideBox&&) noexcept = default;
  AsideBox& operator=(const AsideBox& other) {
    if (this != &other) held = other.held ? std::make_unique<Aside>(*other.held) : nullptr;
    return *this;
  }
  AsideBox& operator=(AsideBox&&) noexcept = default;
  Aside& get() {
    if (!held) held = std::make_unique<Aside>();
    return *held;
  }
  const std::u16string& text() const {
    static const std::u16string none;
    return held ? held->text : none;
  }
  void SetText(const std::u16string& t) {
    if (t.empty() && !held) return;
    get().text = t;
  }
  void clear() { held.reset(); }
};

// The running value of one aggregate column.
struct Entry {
  std::int32_t column = 0;
  AggregateFunction function = AggregateFunction::Plain;
  FieldType type = 0;
  // A number the row holds in its own slot, read from the row's bytes as a
  // read of the value would give it (no LOOKUP, no text, no BLOB).
  bool slotted = false;
  std::int8_t state = 0;
  std::array<std::uint8_t, 8> value{};
  AsideBox aside;

  void Reset() {
    state = (function == AggregateFunction::Sum || function == AggregateFunction::Avg || function == AggregateFunction::Count ||
             function == AggregateFunction::CountRows)
                ? 1
                : 0;
    value.fill(0);
    aside.clear();
  }

  // Integer additions wrap at the type's width: adding in 64 bits and
  // keeping the low bytes is the same.
  void AddInType(const std::uint8_t* v) {
    if (IsIntegerSum(type)) {
      const std::uint64_t sum = static_cast<std::uint64_t>(SignedOf(value.data(), TypeInt64)) + static_cast<std::uint64_t>(SignedOf(v, type));
      SetInt64Slot(value.data(), static_cast<std::int64_t>(sum));
    } else if (type == TypeFloat) {
      SetFloatSlot(value.data(), FloatOf(value.data()) + FloatOf(v));
    } else if (type == TypeDouble) {
      SetDoubleSlot(value.data(), DoubleOf(value.data(), TypeDouble) + DoubleOf(v, TypeDouble));
    }
  }

  // -1, 0, 1; 2 when the values do not compare.
  int Compare(const std::uint8_t* v, const std::u16string& vText) const {
    if (type == TypeText) {
      const int c = vText.compare(aside.text());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (type == TypeFloat || type == TypeDouble) {
      const double a = type == TypeFloat ? FloatOf(v) : DoubleOf(v, TypeDouble);
      const double b = type == TypeFloat ? FloatOf(value.data()) : DoubleOf(value.data(), TypeDouble);
      if (a < b) return -1;
      if (b < a) return 1;
      return a == b ? 0 : 2;
    }
    const std::int64_t a = SignedOf(v, type);
    const std::int64_t b = SignedOf(value.data(), type);
    return a < b ? -1 : (a > b ? 1 : 0);
  }

  void Take(const FieldValue& v, const std::u16string& vText) {
    value = v.value;
    aside.SetText(vText);
    state = 1;
  }

  [[gnu::always_inline]] void Fold(const FieldValue& v, const std::u16string& vText) {
    const bool present = v.state == StatusPresent;
    // BLOBs and large objects are neither added nor compared nor copied.
    const bool opaque = type == TypeBlob || type == TypeLargeObject;
    switch (function) {
      case AggregateFunction::Sum: AddInType(v.value.data()); return;
      case AggregateFunction::Avg: {
        if (!present || opaque) return;
        Aside& a = aside.get();
        if (type == TypeFloat)
          a.real += FloatOf(v.value.data());
        else if (type == TypeDouble)
          a.real += DoubleOf(v.value.data(), TypeDouble);
        else if (IsIntegerSum(type) || type == TypeDate)
          a.wide += SignedOf(v.value.data(), type);
        ++a.count;
        return;
      }
      case AggregateFunction::Min:
      case AggregateFunction::Max: {
        if (!present || opaque) return;
        if (state == 0) return Take(v, vText);
        const int c = Compare(v.value.data(), vText);
        if ((function == AggregateFunction::Min && c == -1) || (function == AggregateFunction::Max && c == 1)) Take(v, vText);
        return;
      }
      case AggregateFunction::First:
        if (present && !opaque && state == 0) Take(v, vText);
        return;
      case AggregateFunction::Last:
        if (present && !opaque) Take(v, vText);
        return;
      case AggregateFunction::Count:
        if (present) CountOne(value.data());
        return;
      case AggregateFunction::CountRows: CountOne(value.data()); return;
      default: return;
    }
  }

  // An avg: the sum divided by the count, truncated toward zero for the
  // integer classes (a fixed decimal stays scaled), which always fits the
  // column's width again.
  void FinishAverage() {
    if (function != AggregateFunction::Avg) return;
    const std::int64_t count = aside.held ? aside.held->count : 0;
    if (count == 0) {
      state = 0;
      value.fill(0);
      return;
    }
    state = 1;
    const Aside& a = *aside.held;
    if (type == TypeFloat) {
      SetFloatSlot(value.data(), static_cast<float>(a.real / static_cast<double>(count)));
    } else if (type == TypeDouble) {
      SetDoubleSlot(value.data(), a.real / static_cast<double>(count));
    } else if (IsIntegerSum(type) || type == TypeDate) {
      SetInt64Slot(value.data(), static_cast<std::int64_t>(a.wide / count));
    }
  }
};

static_assert(sizeof(Entry) <= 24, "a group's few running values share a cache line");

struct Key {
  std::int32_t column = 0;
  FieldType type = 0;
  // Where every key has one length: the key column's slot in the row and
  // its bytes there (a BLOB's none, which is no part of the key).
  std::int32_t offset = -1;
  std::int32_t width = 0;
  std::array<std::uint8_t, 8> value{};
  std::int8_t state = 0;
  std::u16string text;
};

// Writes a present value (or a NULL) into a Materialized row's slot,
// giving back the text the slot held before.
void WriteSlot(Recordset& rs, RowHandle handle, std::int32_t column, FieldType type, std::int8_t state,
               const std::array<std::uint8_t, 8>& value, const std::u16string& text) {
  std::span<std::uint8_t> row = RowBytes(rs, handle);
  const auto i = static_cast<std::size_t>(column);
  const std::int32_t offset = rs.columns[i].offset;
  const int width = StoredWidth(type);
  if (row.empty() || !SlotFits(row, offset, width)) return;
  const bool pooled = type == TypeText && rs.columns[i].lookup == 0;
  if (pooled) ReleaseRowText(rs, row, column);
  if (state != 1) {
    ClearSlot(row, offset, width);
    SetRowValuePresent(rs, row, column, false);
    return;
  }
  if (pooled) {
    StoreRowText(rs, row, column, text);
    return;
  }
  PutSlot(row, offset, value, width);
  SetRowValuePresent(rs, row, column, true);
}

void DropRow(Recordset& rs, RowHandle row) {
  ReleaseStringsOfRow(rs, row);
  FreeRowBuffer(rs, row);
}

}  // namespace

namespace {

std::vector<Entry> AggregateEntries(const Recordset& result, const FunctionCodes& codes) {
  const std::int32_t last = std::min<std::int32_t>(result.totalColumns, MaxColumns);
  std::vector<Entry> entries;
  for (std::int32_t c = 1; c <= last; ++c) {
    const AggregateFunction code = codes[static_cast<std::size_t>(c)];
    if (IsGroupOrPlain(code)) continue;
    Entry e;
    e.column = c;
    e.function = code;
    e.type = result.columns[static_cast<std::size_t>(c)].type;
    e.slotted = result.kind == Materialized && result.columns[static_cast<std::size_t>(c)].lookup == 0 &&
                e.type != TypeText && e.type != TypeBlob && e.type != TypeLargeObject && StoredWidth(e.type) > 0;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<Key> GroupKeys(const Recordset& result, const GroupColumns& groups) {
  const std::int32_t groupCount = std::clamp<std::int32_t>(groups[0], 0, MaxColumns);
  std::vector<Key> keys;
  for (std::int32_t g = 1; g <= groupCount; ++g) {
    Key k;
    k.column = groups[static_cast<std::size_t>(g)];
    if (k.column < 1 || k.column > result.totalColumns) continue;
    k.type = result.columns[static_cast<std::size_t>(k.column)].type;
    keys.push_back(std::move(k));
  }
  return keys;
}

// The group order: ascending by every key, a NULL text before every text
// (a NULL and an empty text are two groups, which must not interleave).
void SortByGroupKeys(Recordset& result, const std::vector<Key>& keys) {
  std::vector<SortKey> order;
  for (const Key& k : keys) order.push_back(static_cast<SortKey>(k.column));
  SortRows(result, order, NullTexts::First);
}

// Writes the finished aggregates into the group's row and keeps the row
// when it passes HAVING.
void FinishGroup(Recordset& result, QueryPlan& plan, std::span<Entry> entries, RowHandle row,
                 std::vector<RowHandle>& kept) {
  for (Entry& e : entries) {
    e.FinishAverage();
    WriteSlot(result, row, e.column, e.type, e.state, e.value, e.aside.text());
    e.Reset();
  }
  result.cursor = row;
  result.endFlag = 0;
  if (EvaluateHaving(result, plan))
    kept.push_back(row);
  else
    DropRow(result, row);
}

void FoldRow(Recordset& result, std::span<Entry> entries, RowHandle row) {
  FieldValue v;
  const std::u16string none;
  const std::span<const std::uint8_t> bytes = RowBytes(std::as_const(result), row);
  result.cursor = row;
  result.endFlag = 0;
  for (Entry& e : entries) {
    // count(*) counts the row whatever its slot holds.
    if (e.function == AggregateFunction::CountRows) {
      e.Fold(v, none);
      continue;
    }
    const std::int32_t offset = result.columns[static_cast<std::size_t>(e.column)].offset;
    const int width = StoredWidth(e.type);
    if (e.slotted && SlotFits(bytes, offset, width) && RowHasPresenceBit(result, bytes, e.column)) {
      v.value.fill(0);
      const bool present = RowValuePresent(result, bytes, e.column);
      if (present) CopySlot(bytes, offset, static_cast<std::size_t>(width), v.value.data());
      v.state = present ? StatusPresent : StatusNull;
      e.Fold(v, none);
      continue;
    }
    const std::u16string text = GetFieldValue(result, e.column, v);
    if (v.state != StatusPresent) v.value.fill(0);
    e.Fold(v, text);
  }
}

void LeaveGrouped(Recordset& result, std::vector<RowHandle>&& kept) {
  result.held.rows = std::move(kept);
  result.held.places.clear();
  result.recordCount = static_cast<std::int32_t>(result.held.rows.size());
  result.cursor = 0;
  result.endFlag = 255;
}


// Groups rows already in key order: each run of rows with equal keys (the
// same state, and when present the same text or value bytes) folds into
// its first row.
void WalkSortedRows(Recordset& result, QueryPlan& plan, std::vector<Entry>& entries, std::vector<Key>& keys) {
  std::vector<RowHandle> kept;
  RowHandle group = 0;
  FieldValue v;
  const std::vector<RowHandle> rows = std::move(result.held.rows);
  result.held.rows.clear();
  kept.reserve(rows.size() / 4 + 1);
  for (const RowHandle row : rows) {
    result.cursor = row;
    result.endFlag = 0;
    bool same = group != 0;
    for (Key& k : keys) {
      if (k.type == TypeBlob || k.type == TypeLargeObject) continue;
      const std::u16string text = GetFieldValue(result, k.column, v);
      const std::int8_t state = v.state == StatusPresent ? 1 : 0;
      if (!same) {
        k.state = state;
        k.value = v.value;
        k.text = text;
        continue;
      }
      if (state != k.state) {
        same = false;
      } else if (state == 1) {
        same = k.type == TypeText ? text == k.text : v.value == k.value;
      }
      if (!same) {
        // This row starts the next group; its key is read again below.
        break;
      }
    }
    if (!same && group != 0) {
      FinishGroup(result, plan, entries, group, kept);
      group = 0;
      result.cursor = row;
      result.endFlag = 0;
      for (Key& k : keys) {
        if (k.type == TypeBlob || k.type == TypeLargeObject) continue;
        k.text = GetFieldValue(result, k.column, v);
        k.state = v.state == StatusPresent ? 1 : 0;
        k.value = v.value;
      }
    }
    if (group == 0) group = row;
    FoldRow(result, entries, row);
    if (row != group) DropRow(result, row);
  }
  if (group != 0) FinishGroup(result, plan, entries, group, kept);
  LeaveGrouped(result, std::move(kept));
}

// The bytes of a key column's slot in a Materialized row: a text's pool id,
// any other value in its type's width.
std::size_t SlotKeyWidth(const Key& k) {
  if (k.type == TypeText) return 4;
  return static_cast<std::size_t>(StoredWidth(k.type));
}

// A key column read from its slot in the row: its state, then the slot's
// bytes, zeros for a NULL, so that every key of these columns has one
// length and the table can hold short keys in its slots. `to` holds zeros
// already.
[[gnu::always_inline]] inline void WriteSlotKeyColumn(const Recordset& result, const Key& k,
                                                      std::span<const std::uint8_t> bytes, std::uint8_t* to) {
  const bool present = RowValuePresent(result, bytes, k.column);
  const auto width = static_cast<std::size_t>(k.width);
  to[0] = present ? 1 : 0;
  if (present && SlotFits(bytes, k.offset, k.width)) CopySlot(bytes, k.offset, width, to + 1);
}

// A row's group key as the group walk compares it: per column its state
// and, when present, its slot (a text by its pool id, which is one text; a
// LOOKUP column by the value it shows, which two keys may share).
void AppendGroupKey(Recordset& result, const std::vector<Key>& keys, RowHandle row, std::vector<std::uint8_t>& out) {
  const std::span<const std::uint8_t> bytes = RowBytes(std::as_const(result), row);
  FieldValue v;
  for (const Key& k : keys) {
    if (k.type == TypeBlob || k.type == TypeLargeObject) continue;
    if (result.columns[static_cast<std::size_t>(k.column)].lookup != 0) {
      result.cursor = row;
      result.endFlag = 0;
      const std::u16string text = GetFieldValue(result, k.column, v);
      const bool present = v.state == StatusPresent;
      out.push_back(present ? 1 : 0);
      if (!present) continue;
      AppendValueBytes(out, k.type, text, v);
      continue;
    }
    const std::size_t at = out.size();
    out.resize(at + 1 + static_cast<std::size_t>(k.width));
    WriteSlotKeyColumn(result, k, bytes, out.data() + at);
  }
}

// A row's group key where no key column reads through a LOOKUP table,
// written at `to` (FixedGroupKeyLength bytes, zeros) as AppendGroupKey
// appends it.
[[gnu::always_inline]] inline void WriteFixedGroupKey(const Recordset& result, const std::vector<Key>& keys,
                                                      RowHandle row, std::uint8_t* to) {
  const std::span<const std::uint8_t> bytes = RowBytes(result, row);
  for (const Key& k : keys) {
    if (k.type == TypeBlob || k.type == TypeLargeObject) continue;
    WriteSlotKeyColumn(result, k, bytes, to);
    to += 1 + k.width;
  }
}

// The length every group key has when no key column reads its value
// through a LOOKUP table, else 0 (the keys' lengths then vary).
std::size_t FixedGroupKeyLength(const Recordset& result, const std::vector<Key>& keys) {
  std::size_t length = 0;
  for (const Key& k : keys) {
    if (k.type == TypeBlob || k.type == TypeLargeObject) continue;
    if (result.columns[static_cast<std::size_t>(k.column)].lookup != 0) return 0;
    length += 1 + SlotKeyWidth(k);
  }
  return length;
}

}  // namespace

struct GroupKeeper::Groups {
  std::vector<Entry> entries;  // the aggregates as a new group starts them
  std::vector<Key> keys;
  // A float key: -0 and 0 are one key to the sort and two to the walk, and
  // NaN is no order at all, so the groups are those of the walk over all
  // rows in the sort's order. The rows are then kept whole until the end.
  bool walk = false;
  bool pooledTexts = false;  // a column holds texts of the result's pool
  std::size_t keyLength = 0;  // of every group key, 0 where they vary
  // By the bytes of a row's group key: the group's number.
  ByteKeys byKey{0};
  std::vector<RowHandle> rows;               // each group's row (walk: every row), first made first
  // Each group's aggregates, in blocks, so that no running value moves
  // while the groups come: the first block for a few groups, each next one
  // for twice as many as the one before, so that many groups take a few
  // large blocks.
  static constexpr std::size_t FirstGroups = 64;
  std::vector<platform::LargeVector<Entry>> blocks;
  std::size_t groupCount = 0;
  static std::pair<std::size_t, std::size_t> BlockOf(std::size_t n) {
    const auto block = static_cast<std::size_t>(std::bit_width(n / FirstGroups + 1)) - 1;
    return {block, n - FirstGroups * ((std::size_t{1} << block) - 1)};
  }
  void AddGroup() {
    const std::size_t m = entries.size();
    const auto [block, at] = BlockOf(groupCount);
    if (at == 0) {
      blocks.emplace_back();
      blocks.back().reserve((FirstGroups << block) * m);
    }
    blocks[block].insert(blocks[block].end(), entries.begin(), entries.end());
    ++groupCount;
  }
  std::span<Entry> Running(std::size_t n) {
    const auto [block, at] = BlockOf(n);
    return std::span<Entry>(blocks[block].data() + at * entries.size(), entries.size());
  }

  // Where a row's key and aggregates come from its own bytes alone, a row
  // need not be grouped the moment it comes: a few are held back in two
  // steps. First its key is made and its slot's memory asked for; some
  // rows later the key is settled, giving the row its group, whose running
  // values' memory is asked for in turn; some rows later again the row is
  // folded into them. So the look-ups and folds of several rows wait on
  // memory at once. Keys are settled and rows folded in the order the rows
  // came, so every group and every running value is as if each row had
  // been grouped at once.
  bool holdsBack = false;
  // While the groups are few their memory stays in the processor's caches
  // and nothing waits: rows are held back only from this many groups on.
  static constexpr std::size_t HoldBackFrom = 4096;
  struct Held {
    RowHandle row = 0;
    ByteKeys::SlotKey key;
    std::size_t number = 0;  // the group, once the key is settled
    bool added = false;      // the row starts the group
  };
  HoldBackRing<Held> held;
  static constexpr std::size_t HeldKeys = 8;  // of those, at most this many not yet settled
  std::size_t settled = 0;  // the oldest this many have their group

  void AddRow(RowHandle row) {
    rows.push_back(row);
    AddGroup();
  }
  // Folds the row into group `number`; a row that starts no group goes.
  void Fold(Recordset& result, RowHandle row, std::size_t number, bool added) {
    assert(!walk && number < groupCount && rows.size() == groupCount && byKey.size() == groupCount &&
           "a row is folded into a group that has its key, its row and its running values");
    FoldRow(result, Running(number), row);
    if (!added) {
      // A row without texts of the pool has none to give back.
      if (pooledTexts) ReleaseStringsOfRow(result, row);
      FreeRowBuffer(result, row);
    }
  }
  void SettleNext() {
    Held& h = held.At(settled);
    const auto [number, added] = byKey.Settle(h.key);
    if (added) AddRow(h.row);
    h.number = number;
    h.added = added;
    const std::span<Entry> running = Running(number);
    __builtin_prefetch(running.data(), 1);
    __builtin_prefetch(reinterpret_cast<const char*>(running.data() + running.size()) - 1, 1);
    ++settled;
  }
  void FoldFirst(Recordset& result) {
    if (settled == 0) SettleNext();
    const Held h = held.TakeFirst();
    --settled;
    Fold(result, h.row, h.number, h.added);
  }
  void Hold(Recordset& result, RowHandle row) {
    std::uint8_t key[ByteKeys::InlineLength] = {};
    WriteFixedGroupKey(result, keys, row, key);
    if (held.Full()) FoldFirst(result);
    if (held.count - settled == HeldKeys) SettleNext();
    held.Push(Held{row, byKey.Take(key), 0, false});
  }
};

GroupKeeper::GroupKeeper(const Recordset& result, const FunctionCodes& codes, const GroupColumns& groups)
    : groups_(std::make_unique<Groups>()) {
  groups_->entries = AggregateEntries(result, codes);
  for (Entry& e : groups_->entries) e.Reset();
  groups_->keys = GroupKeys(result, groups);
  groups_->keyLength = FixedGroupKeyLength(result, groups_->keys);
  for (Key& k : groups_->keys) {
    if (k.type == TypeBlob || k.type == TypeLargeObject) continue;
    k.offset = result.columns[static_cast<std::size_t>(k.column)].offset;
    k.width = static_cast<std::int32_t>(SlotKeyWidth(k));
  }
  groups_->byKey = ByteKeys(0, groups_->keyLength);
  usable = result.kind == Materialized && (!groups_->keys.empty() || !groups_->entries.empty());
  for (const Key& k : groups_->keys) {
    if (k.type == TypeFloat || k.type == TypeDouble) groups_->walk = true;
  }
  // A key held in its slot never leaves it: every key has the one length.
  groups_->holdsBack = !groups_->walk && groups_->byKey.HoldsInSlots() &&
                       std::all_of(groups_->entries.begin(), groups_->entries.end(),
                                   [](const Entry& e) { return e.slotted || e.function == AggregateFunction::CountRows; });
  const std::int32_t last = std::min<std::int32_t>(result.totalColumns, static_cast<std::int32_t>(result.columns.size()) - 1);
  for (std::int32_t c = 1; c <= last; ++c) {
    const auto& column = result.columns[static_cast<std::size_t>(c)];
    if (column.type == TypeText && column.lookup == 0) groups_->pooledTexts = true;
  }
}

GroupKeeper::~GroupKeeper() = default;

bool GroupKeeper::Offer(Recordset& result, RowHandle row) {
  assert(RowKeeper::HandedLast(result, row) && "a keeper is handed a whole row that stands last in rows");
  Groups& g = *groups_;
  result.held.rows.pop_back();
  if (g.walk) {
    g.rows.push_back(row);
    return true;
  }
  if (g.holdsBack && g.byKey.size() >= Groups::HoldBackFrom) {
    g.Hold(result, row);
    return true;
  }
  const std::size_t start = g.byKey.bytes.size();
  if (g.keyLength > 0 && g.keyLength <= sizeof(std::uint64_t) * 2) {
    std::uint8_t key[sizeof(std::uint64_t) * 2] = {};
    WriteFixedGroupKey(result, g.keys, row, key);
    g.byKey.bytes.insert(g.byKey.bytes.end(), key, key + g.keyLength);
  } else {
    AppendGroupKey(result, g.keys, row, g.byKey.bytes);
  }
  const auto [number, added] = g.byKey.Settle(start);
  if (added) g.AddRow(row);
  g.Fold(result, row, number, added);
  return true;
}

void GroupKeeper::GroupHeldRows(Recordset& result) {
  Groups& g = *groups_;
  while (g.held.count > 0) g.FoldFirst(result);
}

void GroupKeeper::Finish(Recordset& result, QueryPlan& plan) {
  GroupHeldRows(result);
  Groups& g = *groups_;
  if (g.walk) {
    result.held.rows = std::move(g.rows);
    SortByGroupKeys(result, g.keys);
    WalkSortedRows(result, plan, g.entries, g.keys);
    g = Groups{};
    return;
  }
  // The groups in the order of their keys, then each finished and tested
  // as the walk over the sorted rows would.
  platform::LargeVector<std::uint32_t> numberOf(static_cast<std::size_t>(result.held.arena.slots) + 1, 0);
  for (std::size_t i = 0; i < g.rows.size(); ++i) numberOf[static_cast<std::size_t>(g.rows[i])] = static_cast<std::uint32_t>(i);
  result.held.rows = g.rows;
  SortByGroupKeys(result, g.keys);
  const std::vector<RowHandle> sorted = std::move(result.held.rows);
  result.held.rows.clear();
  std::vector<RowHandle> kept;
  kept.reserve(sorted.size());
  for (const RowHandle row : sorted)
    FinishGroup(result, plan, g.Running(numberOf[static_cast<std::size_t>(row)]), row, kept);
  LeaveGrouped(result, std::move(kept));
  g = Groups{};
}

std::int32_t GroupAndAggregate(Recordset& result, QueryPlan& plan, const FunctionCodes& codes,
                               const GroupColumns& groups) {
  GroupKeeper keeper(result, codes, groups);
  if (!keeper.usable) return 0;
  const std::vector<RowHandle> rows = std::move(result.held.rows);
  result.held.rows.clear();
  for (const RowHandle row : rows) {
    result.held.rows.push_back(row);
    keeper.Offer(result, row);
  }
  keeper.Finish(result, plan);
  return 0;
}
