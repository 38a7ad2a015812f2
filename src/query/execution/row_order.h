#pragma once
// The one sort of the query engine: the order of an in-memory result's rows
// by several columns at once, each row's composite key read once and
// compared column by column. ORDER BY, the group order, TOP's heap and a
// single column's sort (SortRecordset) all order rows through it.
//
// What must stay true:
// - Comparing by the columns in priority order, equal rows keeping their
//   order, gives exactly the order that stable sorts by each column from
//   the last to the first give: texts by UTF-16 code unit with case (a NULL
//   text as the empty text, or before every text for the group order),
//   other values by their column's type with a NULL before every value. A
//   column that cannot be sorted (a BLOB or large-object column, a column
//   that does not exist) takes no part.
// - A float column holding NaN compares as no order at all. Then the rows
//   are merged column by column from the last key to the first, each a
//   top-down merge that splits a range from..to after from + (to - from) / 2
//   and takes the right element first only when it must come first: the
//   order depends on nothing else, not even on a comparison that is not a
//   total order.
// - A sort changes no row's contents and leaves no current row.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/record/field_access.h"
#include "engine/record/recordset.h"
#include "engine/record/row_slots.h"
#include "platform/core/page_memory.h"
#include "query/execution/row_production.h"
#include "query/planning/query_plan.h"

// The table cursor whose stored column a Derived column reads as it is
// (no LOOKUP, no formula, the same type, a slot within the record), and
// that column in `storedColumn`; none for any other column.
Recordset* StoredColumnSource(const Recordset& rs, std::int32_t column, std::int32_t& storedColumn);
// The stored record number that a row's slot of that column names, read
// from the row's bytes; 0 where it names none.
inline std::int32_t StoredCursorOfRow(const Recordset& rs, std::int32_t column, std::span<const std::uint8_t> bytes) {
  return SourceRecordOfRow(rs, column, bytes);
}

// Stored record `cursor` (not 0) of the source, the source standing on it;
// empty where the record is gone. Holds until the next read of the file.
inline std::span<const std::uint8_t> StoredRecordAt(Recordset& source, std::int32_t cursor) {
  source.cursor = cursor;
  source.endFlag = 0;
  return StoredRecordBytes(source);
}

// The stored record that the row's slot of that column names, the source
// standing on it; empty where the slot names none or the record is gone
// (the field reader then says what it reads as). Holds until the next
// read of the file.
// Inline: the keys of a walk read every row's record so.
inline std::span<const std::uint8_t> StoredRecordOfRow(Recordset& rs, std::int32_t column, Recordset& source,
                                                       RowHandle row) {
  const std::int32_t cursor = StoredCursorOfRow(rs, column, RowBytes(std::as_const(rs), row));
  if (cursor == 0) return {};
  return StoredRecordAt(source, cursor);
}

// Where a NULL text goes: as the empty text (ORDER BY), or before every
// text, so that a NULL and an empty text never interleave (the group
// order, whose walk tells them apart).
enum class NullTexts { AsEmpty, First };

struct OrderColumn {
  std::int32_t column = 0;
  std::int32_t direction = 1;  // 1 ascending, -1 descending
  FieldType type = 0;
  bool text = false;
  bool floating = false;
  bool pooled = false;  // the text is read from the row's pool id
  bool slotted = false;  // a number read from a Materialized row's own slot
  // A Derived column that reads a stored column of a table cursor: a
  // fixed-width value is read from the record's bytes, a shared text is
  // decoded once per node, not once per row.
  Recordset* storedSource = nullptr;
  std::int32_t storedColumn = 0;
  std::int32_t storedOffset = 0;  // of its slot in the source's record
  bool ranked = false;  // `prefix` holds the text's rank among all texts
};

// One column's part of a row's key, 16 bytes: a sort holds one per row and
// column. A column reads only the member of its kind.
struct OrderCell {
  union {
    std::int64_t number = 0;  // integer classes
    double real;              // float classes
    std::uint64_t prefix;     // texts: code units 0..3, the first highest (or the rank)
  };
  std::int32_t text = 0;     // texts: the pool id (pooled), else 1 + an entry of `nodeTexts`, or 0
  std::int8_t state = 0;     // StatusPresent or not (texts: 1 present, 0 not)
};
static_assert(sizeof(OrderCell) == 16);

// The keys of a set of rows, each in a numbered place that can be reused.
struct RowOrder {
  std::vector<OrderColumn> columns;
  platform::LargeVector<OrderCell> cells;  // place * columns.size() + k
  std::vector<std::u16string> texts;  // the same places, for texts the field reader read (empty while none)
  std::vector<std::u16string> nodeTexts;  // the texts of shared nodes, once each
  // A node's entry in `nodeTexts`, and when its text was read: it holds
  // while no byte this handle reads has changed since (its stamp of kind
  // SharedText holds), and under the lock section it was read in (its stamp
  // of kind LockTaking, taken only under the lock).
  struct NodeEntry {
    std::int32_t reference = 0;  // 0: a free slot
    std::int32_t entry = 0;
    std::uint64_t prefix = 0;    // code units 0..3 of the text
    FileStamp stamp;             // SharedText, at the read
    FileStamp taking;            // LockTaking, at a read under the lock
  };
  // By node reference, open-addressed, at most half full.
  std::vector<NodeEntry> nodeEntries;
  std::size_t nodeCount = 0;
  NullTexts nullTexts = NullTexts::AsEmpty;
  bool sawNaN = false;

  // Sets up the columns from ORDER BY keys (negative: descending). False
  // when no key can take part.
  bool Prepare(const Recordset& rs, const std::vector<SortKey>& keys, NullTexts nulls = NullTexts::AsEmpty);
  // Reads the key of `row` into `place`, growing the places as needed.
  void Read(Recordset& rs, RowHandle row, std::size_t place);
  // Moves the key in place `from` to place `to` (`from` is left to be read
  // again).
  void MovePlace(std::size_t from, std::size_t to);
  // -1, 0 or 1: the order of the rows in places a and b.
  int Compare(const Recordset& rs, std::size_t a, std::size_t b) const;
  // The same by the k-th column alone (its direction applied).
  int CompareColumn(const Recordset& rs, std::size_t k, std::size_t a, std::size_t b) const;
  // Once every row's key is read: a column whose texts all come from shared
  // nodes compares by rank.
  void RankNodeTexts(std::size_t places);
  // The keys of places 0..places-1 as words that compare as Compare does
  // (word by word, unsigned, the columns in priority order), in two steps so
  // that the words can be written where the sort wants them: how many words
  // each column takes and their sum `width` (false where a column's key is
  // no word: a text compared by its text, a float while a NaN was seen),
  // then the `width` words of one place into `out`.
  bool KeyLayout(std::size_t places, std::vector<int>& counts, std::size_t& width) const;
  void PlaceWords(std::size_t place, const std::vector<int>& counts, std::uint64_t* out) const;
  // Gives back the room of the places' keys once they are sorted (or held
  // elsewhere); the node texts stay known.
  void ReleaseKeys();

  // For a key of one number column that a Derived row reads from a table
  // cursor's stored record: the row's cell as Read makes it, without a
  // place; false where Read must read it (no record, or a NaN, which Read
  // notes). And the order of such a cell against the key in `place`, as
  // Compare gives it. Inline: TOP's heap turns most rows away on these two.
  bool OneStoredNumber() const { return columns.size() == 1 && !columns[0].text && columns[0].storedSource != nullptr; }
  bool StoredNumberCell(Recordset& rs, RowHandle row, OrderCell& cell) const {
    const OrderColumn& c = columns[0];
    const std::span<const std::uint8_t> record = StoredRecordOfRow(rs, c.column, *c.storedSource, row);
    if (record.empty()) return false;
    const bool present = StoredValuePresent(record, c.storedColumn);
    cell.state = present ? StatusPresent : StatusNull;
    if (c.floating) {
      cell.real = present ? SlotDoubleAt(record, c.storedOffset, c.type) : 0.0;
      return !(present && cell.real != cell.real);
    }
    cell.number = present ? SlotSignedAt(record, c.storedOffset, c.type) : 0;
    return true;
  }
  int CompareNumberCell(const OrderCell& l, std::size_t place) const {
    const OrderColumn& c = columns[0];
    const OrderCell& r = cells[place];
    const auto order = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    if (l.state == StatusPresent && r.state == StatusPresent)
      return (c.floating ? order(l.real, r.real) : order(l.number, r.number)) * c.direction;
    return order(l.state, r.state) * c.direction;
  }

 private:
  bool NodeText(Recordset& rs, const OrderColumn& c, RowHandle row, OrderCell& cell);
  // The slot of a node reference, made when it is new (`added`).
  NodeEntry& NodeSlot(std::int32_t reference, bool& added);
  bool StoredNumber(Recordset& rs, const OrderColumn& c, RowHandle row, OrderCell& cell);
  bool SlotNumber(const Recordset& rs, const OrderColumn& c, RowHandle row, OrderCell& cell);
  // A stored number's bytes (a NULL's as zeros) as the cell of its column.
  void SetNumberCell(const OrderColumn& c, bool present, std::span<const std::uint8_t> bytes, std::int32_t offset,
                     OrderCell& cell);
  const std::u16string& TextOf(const Recordset& rs, const OrderColumn& c, const OrderCell& cell,
                               std::size_t at) const;
};


// Orders `rows` by the keys (negative: descending) and leaves the recordset
// without a current row when it sorted.
void SortRows(Recordset& rs, const std::vector<SortKey>& keys, NullTexts nulls = NullTexts::AsEmpty);

// ORDER BY without groups or TOP while the rows are made: the key of each
// row kept is read as it comes, while its record is the one the walk has
// just read, so that the sort at the end reads no record again.
struct SortKeysKeeper final : RowKeeper {
  // Expected: the rows to come, for the room of their keys.
  SortKeysKeeper(const Recordset& rs, const std::vector<SortKey>& keys, std::size_t expected);
  bool Offer(Recordset& result, RowHandle row) override;
  // Orders `rows` as SortRows does, by the keys read; the keys of rows that
  // came another way are read here.
  void Finish(Recordset& result);

  bool usable = false;  // some key can order

 private:
  RowOrder order;
  std::vector<SortKey> keys;
  std::size_t read = 0;  // rows 0..read-1 have their keys in their places
};

// One column: 0, or -1 without doing anything for a TableCursor, a BLOB or
// large-object column or a column that does not exist. Direction 1
// ascending, -1 descending.
std::int32_t SortRecordset(Recordset& rs, std::int32_t column, std::int32_t direction);
