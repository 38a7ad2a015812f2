#pragma once
// `Recordset`: one open row source of a database, its current row and its
// columns, and the moves and the close that serve every kind.
//
// Kinds: a `TableCursor` walks the records of a stored table in the file
// (its `cursor` is a record position); `Materialized` and `Derived`
// recordsets hold their rows in an arena of fixed-size row buffers, and
// `held.rows` lists the handles of those buffers in row order (their `cursor` is
// the handle of the current row).
//
// What must stay true:
// 1. `cursor` 0 means no current row; after a move `endFlag` is 0 on a row
//    and 255 without one.
// 2. A recordset lives in its database's `recordsets` list from its opening
//    until `CloseRecordset`, which lowers a stored table's use count once.
// 3. `columns` is indexed by column number 1..totalColumns (entry 0 is
//    unused), so it has at least totalColumns + 1 entries; a recordset has at
//    most 255 columns.
// 4. Each kind keeps its state in a part of its own: a TableCursor its
//    `walk` of the stored chain, Materialized and Derived their `held` rows,
//    a Derived recordset its `derived` sources.
// 5. A row handle is a stable 32-bit number (1 = the first buffer made): it
//    stays the row's while the row exists, whatever sorting or deleting does
//    to the order of `rows`. A Derived row stores its sources' cursors, so
//    those are handles or record positions too, never pointers.
// 6. Every text of a Materialized row is a reference into the recordset's
//    string pool, which counts the row slots that refer to each entry.
// 7. A walk never follows a damaged chain forever: a record position is a
//    block position, and a chain that comes back to itself ends the walk.
// 8. A walk of a stored table that meets a link leaving the file, a chain
//    that comes back, or an end before the header's record count, checks the
//    chain again under the file lock (a reader without the lock may see a
//    change half made, or stale pages); damage that the check confirms ends
//    the walk with error 16 "beschädigt: <table>". A kill between two writes
//    leaves at most a chain longer than the count, which is no damage.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/file/file_stamp.h"
#include "values/field_value.h"
#include "platform/core/page_memory.h"

struct Database;
struct TableHeader;
struct FormulaProgram;  // the formula language's compiled formula
struct LookupTable;     // the query engine's key-to-text table of a LOOKUP column
struct Recordset;

enum RecordsetKind : std::int8_t {
  Derived = 0,
  Materialized = 1,
  TableCursor = 2,
};

// Brent's cycle check over the positions a walk visits: it reports a
// position seen again within at most twice the length of the walk.
struct ChainGuard {
  std::int32_t saved = 0;
  std::uint64_t power = 1;
  std::uint64_t steps = 0;
  bool Revisits(std::int32_t position);
};

// The counters of a table header that every change of its chain moves: an
// append moves the last record, a delete the count or an end. While they
// read as they did, what was learnt of the chain's links still holds.
struct ChainCounters {
  std::int32_t firstRecord = 0;
  std::int32_t lastRecord = 0;
  std::int32_t autoNumber = 0;
  std::int32_t recordCount = 0;
  bool operator==(const ChainCounters&) const = default;
};

// The predecessor of each record of one table's chain, learnt by one walk of
// the whole chain and kept up to date by this handle's own appends and
// deletes; trusted only while the table's counters equal `counters`, and
// even then every predecessor taken from it is checked in the file first.
struct PredecessorMap {
  std::int32_t tablePosition = 0;  // 0: none
  ChainCounters counters;
  std::unordered_map<std::int32_t, std::int32_t> previous;
};

// A row of a Derived or Materialized recordset: 1-based, 0 = none.
using RowHandle = std::int32_t;

// Fixed-size row buffers in one block, addressed by handle; a freed buffer
// is zero-filled and handed out again.
struct RowArena {
  std::int32_t rowSize = 0;  // of every buffer; fixed by the first one
  std::int32_t slots = 0;
  platform::LargeVector<std::uint8_t> bytes;
  std::vector<std::uint8_t> live;  // per handle - 1
  std::vector<RowHandle> freed;
};

// The texts of a Materialized recordset's rows, each held once: an entry's
// id is stable while a row refers to it; `refCount` counts the row slots
// that do. Found by hash in an open-addressed table of ids; the order of
// the entries means nothing.
struct PooledString {
  std::int32_t refCount = 0;  // 0: the entry is free
  std::uint64_t hash = 0;
  std::u16string text;
};
struct StringPool {
  std::vector<PooledString> entries;  // by id - 1
  std::vector<std::int32_t> slots;    // 0 empty, -1 once used, else an id
  std::vector<std::int32_t> freeIds;
  std::int32_t live = 0;
  std::int32_t usedSlots = 0;         // live ids and once-used slots
};

// One column of a recordset; `Recordset::columns[c]` describes column c.
struct RecordsetColumn {
  std::u16string name;
  std::u16string table;             // the table it comes from, for a qualified name
  FieldType type = 0;
  std::int32_t offset = 0;          // of its slot in a record or row
  std::int32_t sourceColumn = 0;    // its column in its source
  // TableCursor: the table position; Derived: the 1-based number of the
  // column's source in `derived.sources` (0: none).
  std::int32_t source = 0;
  std::uint8_t editable = 0;
  // The 1-based entry of `programs.formulas` that computes the column, and
  // of `programs.lookups` of a LOOKUP column; 0 for none.
  std::int32_t formula = 0;
  std::int32_t lookup = 0;
};

// A text or BLOB of a stored record as a read gave it.
struct DecodedValue {
  std::int32_t position = 0;  // of the record; 0: the slot is empty
  std::int32_t column = 0;
  std::array<std::uint8_t, 8> slot{};  // the value bytes the read gave
  ValueStatus state = StatusNull;
  FieldType type = 0;
  std::vector<std::uint8_t> data;
  std::u16string text;
};

// The texts and BLOBs a cursor has decoded, so that a record read again, as
// a join reads each row of its inner sources again and again, is decoded
// once: an open-addressed table by record and column. Its entries hold
// while `stamp` (of kind Bytes) holds (no byte they came from has changed
// as this handle sees the file); at a bound of entries or
// bytes the table starts empty again. A cursor whose rows are read again
// only right after each other (a join's outer side, one row per partner)
// keeps the values of its current record alone (`oneRecord`, in `record`).
struct DecodedValues {
  FileStamp stamp;
  std::int32_t used = 0;
  std::int64_t bytes = 0;
  std::vector<DecodedValue> slots;
  bool oneRecord = false;
  std::vector<DecodedValue> record;
};

// The row a TableCursor stands on as the first read of its values found it,
// when it reads without the lock: the later reads of the same position take
// their values from it until the cursor moves (or reads a column a second
// time: the caller reads the row again), so that another process's
// commit between two of them cannot make the row part old and part new. The
// bytes stay in the handle's record buffer while the cursor owns it
// (`RecordState::rowOwner`) and are copied here (`kept`) only when another
// read must take the buffer. While the file is open by other processes the
// row's texts and BLOBs are read with its bytes (`outside`), as one commit
// left them all.
struct RowSnapshot {
  std::int32_t position = 0;       // the cursor it belongs to; 0: none
  FileStamp commits = FreshFileStamp(StampKind::Commits);  // the commit the bytes are of
  std::uint64_t edits = 0;         // RecordState::rowEdits when it was taken
  std::uint32_t serial = 0;        // counts the snapshots; marks the columns read
  bool kept = false;               // the bytes are in `bytes`, not in the buffer
  bool outside = false;            // `texts` and `data` hold the out-of-record values
  bool given = false;              // a value was read from it
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> columnsRead;  // `serial` of the snapshot a column was read from
  std::vector<std::u16string> texts;       // by column
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<std::uint8_t> present;       // by column: 1 when `texts`/`data` hold it
};

// Where a TableCursor's record lay in place in its cached page at its last
// read, so that the next reads of the same record find it without a look
// into the page cache: it holds while `stamp` (of kind BytesInPlace) holds.
struct InPlaceRecord {
  std::int32_t position = 0;  // 0: none
  std::int32_t length = 0;
  const std::uint8_t* bytes = nullptr;
  FileStamp stamp;
};

// The state of a TableCursor's walk of its stored table's record chain.
struct TableWalk {
  std::int32_t tablePosition = 0;  // the TableHeader

  // The walk that MoveNext continues, for the cycle check, and how many
  // records of the chain it has passed since MoveFirst (-1: it began
  // elsewhere), so that a chain ending before the header's count is seen.
  ChainGuard guard;
  std::int32_t cursor = 0;
  std::int32_t first = 0;
  std::int32_t count = -1;

  // A cursor that deleted the record it stands on keeps that record's
  // position and its next position here: the record's area may be freed and
  // reused, so reads, writes and moves must not look at it again.
  std::int32_t deletedCursor = 0;
  std::int32_t deletedNext = 0;
  // The live record that led to `deletedNext` once this recordset unlinked
  // the record it stands on (0: none, or the deleted record was the first).
  std::int32_t deletedPrevious = 0;

  // What a walk from the first record learnt of the chain, so that deleting
  // the record a walk stands on needs no walk of its own: `knownPrevious`
  // links to `knownPreviousOf`. It holds while the table's counters read
  // `knownCounters` and this handle has unlinked nothing since (`knownEdits`
  // against the handle's `chainEdits`); a delete checks the link in the file
  // before it relies on it.
  bool chainKnown = false;
  ChainCounters knownCounters;
  std::uint32_t knownEdits = 0;
  std::int32_t knownPrevious = 0;
  std::int32_t knownPreviousOf = 0;

  // Set once the cursor is read as a source of a join: it keeps what it
  // decoded in `decoded`.
  bool keepsDecoded = false;
  DecodedValues decoded;

  InPlaceRecord inPlace;

  RowSnapshot row;
};

// The rows of a Materialized or Derived recordset, held in memory.
struct HeldRows {
  // Handles in row order. A Materialized row is a presence bitmap and the
  // value slots, a text slot holding its pool id and its length; a Derived
  // row holds, for each column that is not computed, the int32 cursor of
  // its source at the column's offset.
  std::vector<RowHandle> rows;
  RowArena arena;
  // handle -> 1 + its place in `rows` (0: not there); checked against
  // `rows` at every use and rebuilt when it no longer matches.
  std::vector<std::int32_t> places;
  StringPool strings;  // the texts of Materialized rows
};

// What a Derived recordset stands on.
struct DerivedSources {
  // Source recordsets; each lives in its own database's list.
  std::vector<Recordset*> sources;
  // The 1-based element of `sources` that is current: a formula evaluated
  // row by row leaves it on the source of the last column it read.
  std::int32_t current = 0;
  // The rows are read again apart from each other (the recordset is a
  // source of a join or a cross product): so are the rows of its sources.
  bool repeated = false;
  // By element of `sources`: 1 where the rows that name one row of that
  // source follow each other, as a join's rows do for its outer side.
  std::vector<std::uint8_t> inRuns;
  // How its sources were told to keep what they decode: 0 not yet, 1 for
  // its rows as they are, 2 for its rows read again (`repeated`).
  std::int8_t sourcesKeep = 0;
};

// The compiled formulas and LOOKUP tables of a result's columns. Owned by
// the recordset and freed with it; the formula language and the query
// engine make them and look inside, the engine only hands them out.
// shared_ptr keeps the deleter of the library that made them, so the
// engine can free what it cannot name.
struct ColumnPrograms {
  std::vector<std::shared_ptr<FormulaProgram>> formulas;
  std::vector<std::shared_ptr<LookupTable>> lookups;
};

struct Recordset {
  std::u16string name;    // alias under which it was opened
  std::u16string source;  // the text it was opened from
  Database* database = nullptr;
  RecordsetKind kind = Derived;
  std::int32_t recordCount = -1;

  std::int32_t cursor = 0;
  std::uint8_t endFlag = 255;
  std::uint8_t canAdd = 0;
  std::uint8_t canEdit = 0;
  std::int8_t ownsLinkedDatabase = 0;

  std::int32_t totalColumns = 0;
  std::int32_t visibleColumns = 0;
  std::int32_t rowSize = 0;       // bytes of a record or row
  std::int32_t bitmapOffset = 0;  // where the presence bitmap starts in a row
  std::vector<RecordsetColumn> columns;  // entry 0 unused
  ColumnPrograms programs;

  // The state of each kind: only a TableCursor's code uses `walk`, only
  // Materialized and Derived code `held`, only Derived code `derived`.
  TableWalk walk;
  HeldRows held;
  DerivedSources derived;
};

// Whether the recordset stands on a record that it deleted itself.
inline bool StandsOnDeletedRecord(const Recordset& rs) {
  return rs.walk.deletedCursor != 0 && rs.walk.deletedCursor == rs.cursor;
}

// Gives `columns` entries 0..columns, all empty.
void ResizeColumns(Recordset& rs, std::int32_t columns);
// Gives `columns` at least entries 0..columns, keeping the entries there
// are. False (nothing changed) above 255 columns.
bool GrowColumns(Recordset& rs, std::int32_t columns);

// A new zero-filled row buffer of `rowSize` bytes, appended to `rows`;
// 0 when no memory can be had or the size differs from the arena's.
RowHandle AppendRow(Recordset& rs);
// Room for `rows` more rows of `rowSize` bytes in the row list and the
// buffers, taken ahead so that filling them moves nothing: for a caller
// that knows about how many rows it will append (memory it is not given
// up front is only reserved, not touched).
void ReserveRows(Recordset& rs, std::size_t rows);
// A new zero-filled buffer that is in no row list yet (0 as above).
RowHandle NewRowBuffer(Recordset& rs);
// The same for a caller that writes every byte of it: a freed buffer given
// again holds what its last row left.
RowHandle NewRowBufferToFill(Recordset& rs);
// Whether the handle names a buffer that is in use.
inline bool IsLiveRow(const Recordset& rs, RowHandle row) {
  const RowArena& a = rs.held.arena;
  return row >= 1 && row <= a.slots && a.live[static_cast<std::size_t>(row - 1)] != 0;
}
// The bytes of a live row buffer; empty for any other handle. Inline: a
// row is looked at several times on its way through the operators.
inline std::span<const std::uint8_t> RowBytes(const Recordset& rs, RowHandle row) {
  if (!IsLiveRow(rs, row)) return {};
  const RowArena& a = rs.held.arena;
  const auto size = static_cast<std::size_t>(a.rowSize);
  return std::span<const std::uint8_t>(a.bytes.data() + static_cast<std::size_t>(row - 1) * size, size);
}
inline std::span<std::uint8_t> RowBytes(Recordset& rs, RowHandle row) {
  if (!IsLiveRow(rs, row)) return {};
  RowArena& a = rs.held.arena;
  const auto size = static_cast<std::size_t>(a.rowSize);
  return std::span<std::uint8_t>(a.bytes.data() + static_cast<std::size_t>(row - 1) * size, size);
}
// Frees the buffer (its pooled strings are the caller's business).
void FreeRowBuffer(Recordset& rs, RowHandle row);
// 0-based place of the row in `rows`, -1 when it is not there.
std::int32_t RowPlace(Recordset& rs, RowHandle row);
// Lays the buffers out in the order of `rows`: the k-th row (0-based) takes
// handle k + 1, and buffers in no row are freed for good, so a walk in row
// order reads the buffers one after the other. Every handle held before
// names another row afterwards: only for rows that no one holds yet (a
// result being made). Leaves no current row. False, changing nothing, when
// `rows` is empty or names a handle twice or one that is no live buffer.
bool PackRowBuffers(Recordset& rs);
// Frees every row buffer and empties `rows` and the string pool.
void ClearRows(Recordset& rs);

std::int32_t MoveFirst(Recordset* rs);
std::int32_t MoveNext(Recordset& rs);
std::int32_t MovePrevious(Recordset& rs);
std::int32_t MoveLast(Recordset* rs);
std::int32_t MoveRecord(Recordset& rs, std::int32_t n, bool absolute);

// Predecessor of the record at `position`: 0 when it is the first (or the
// recordset is no TableCursor), -1 when it is not in the chain (also for
// any position of an empty chain).
std::int32_t FindPreviousRecord(Database& db, Recordset& rs, std::int32_t position);

// FindPreviousRecord for a delete under the file lock, with the same result,
// without a walk when the recordset's walk or the handle's predecessor map
// knows the record; `h` is the table header as the delete loaded it.
std::int32_t FindPreviousForDelete(Database& db, Recordset& rs, std::int32_t position, const TableHeader& h);

// The record buffer holds no record from now on: the next read of a record
// comes from the file (a walk that must see every record's bytes).
void ForgetRecordBuffer(Database& db);
// The records of the table at `tablePosition` were written anew in another
// layout: the record buffer, the table's predecessor map and what every
// recordset knew of its chain are void.
void ForgetTableRecords(Database& db, std::int32_t tablePosition);

// What this handle's own changes of a chain teach the walk memory and the
// predecessor map: an append of the record at `position` behind
// `before.lastRecord`, and the unlinking of the record at `position`
// between `previous` (0: none) and `next`. `before` and `after` are the
// table's headers around the change.
void NoteRecordAppended(Recordset& rs, const TableHeader& before, const TableHeader& after,
                        std::int32_t position);
void NoteRecordUnlinked(Recordset& rs, const TableHeader& before, const TableHeader& after,
                        std::int32_t position, std::int32_t previous, std::int32_t next);

// ReadAt for the bytes of a record (its head, its link or all of it),
// counted in the handle's `recordReads`.
std::int32_t ReadRecordBytes(Database& db, std::int32_t position, std::uint8_t* buffer, std::int32_t length);

// Column number 1..visibleColumns, 0 when none matches.
std::int32_t FindField(const Recordset& rs, std::u16string_view name);
std::u16string GetFieldName(const Recordset& rs, std::int32_t column, bool qualified);
// The first visible column whose name (without regard to case) repeats in a
// later visible column; 0 when all differ.
std::int32_t FindDuplicateFieldName(const Recordset& rs);

// -1 after closing; 0 for none. The recordset is freed. One without a
// database is not freed and gives -1: with no handle for the error, the
// user is told ("Fehler").
std::int32_t CloseRecordset(Recordset* rs);

// A new empty recordset of `db`, kept in the handle's list of open
// recordsets until it is closed or dropped.
Recordset* AddRecordset(Database& db);
// Takes a recordset that was being built out of the list unclosed (its
// building failed); nothing else names it yet.
void DropRecordset(Database& db, Recordset* rs);
// The open SysQueries recordset that the catalog reads saved queries from;
// nullptr to forget it.
void KeepSavedQueryRecordset(Database& db, Recordset* rs);
