// Recordsets: their row arena, the moves of every kind, the walk of a
// stored table's chain with its predecessors, and the close.
//
// What must stay true:
// 1. A row arena's buffers all have the size of its first one; `live` and
//    the block hold exactly `slots` buffers, and a handle names one of them
//    while it is live. A freed handle is handed out again before a new one.
// 2. `held.places` is only a hint: a place is used only after the row it
//    names was found there, else the places are noted again.
// 3. A move sets `cursor` and `endFlag` together (SetCursor) and leaves the
//    row snapshot of the row it left.
// 4. A walk of a chain follows only record positions, ends where the chain
//    comes back to itself (ChainGuard), and trusts what it learnt of the
//    chain only while the table's counters and the handle's chain edits
//    stand where they stood.
// 5. A predecessor taken from the map is checked in the file before use.
// 6. A closed recordset leaves the database's list, every Derived
//    recordset's sources and the buffer's ownership at once.

#include "engine/record/recordset.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/record/field_access.h"
#include "engine/layer_calls.h"
#include "engine/file/page_cache.h"
#include "engine/record/table_layout.h"
#include "engine/upward_calls.h"
#include "platform/core/case_map.h"
#include "platform/core/clock.h"

bool ChainGuard::Revisits(std::int32_t position) {
  if (position == saved) return true;
  if (++steps == power) {
    saved = position;
    power *= 2;
    steps = 0;
  }
  return false;
}

void ResizeColumns(Recordset& rs, std::int32_t columns) {
  rs.columns.assign(static_cast<std::size_t>(columns) + 1, RecordsetColumn{});
}

bool GrowColumns(Recordset& rs, std::int32_t columns) {
  if (columns > MaxColumns) return false;
  const auto n = static_cast<std::size_t>(columns) + 1;
  if (rs.columns.size() < n) rs.columns.resize(n);
  return true;
}

namespace {

// Zeros a row buffer. The short rows most results have (a Derived row holds
// 4 bytes per source column) take a few overlapping stores, not a call.
void ClearRowBytes(std::uint8_t* bytes, std::size_t size) {
  const auto store = [bytes](std::size_t at, auto zero) { std::memcpy(bytes + at, &zero, sizeof zero); };
  if (size > 16) {
    std::memset(bytes, 0, size);
  } else if (size >= 8) {
    store(0, std::uint64_t{0});
    store(size - 8, std::uint64_t{0});
  } else if (size >= 4) {
    store(0, std::uint32_t{0});
    store(size - 4, std::uint32_t{0});
  } else if (size >= 2) {
    store(0, std::uint16_t{0});
    store(size - 2, std::uint16_t{0});
  } else if (size == 1) {
    bytes[0] = 0;
  }
}

// A buffer from the arena: a freed one again when there is one (holding what
// its last row left unless `clear`), else a new zero-filled one.
RowHandle TakeRowBuffer(Recordset& rs, bool clear) {
  RowArena& a = rs.held.arena;
  if (rs.rowSize <= 0) return 0;
  if (a.slots == 0 && a.freed.empty()) a.rowSize = rs.rowSize;
  if (a.rowSize != rs.rowSize) return 0;
  const auto size = static_cast<std::size_t>(a.rowSize);
  if (!a.freed.empty()) {
    const RowHandle row = a.freed.back();
    a.freed.pop_back();
    assert(row >= 1 && row <= a.slots && a.live[static_cast<std::size_t>(row - 1)] == 0 &&
           "a freed handle names a buffer of the arena that no row holds");
    a.live[static_cast<std::size_t>(row - 1)] = 1;
    if (clear) ClearRowBytes(a.bytes.data() + static_cast<std::size_t>(row - 1) * size, size);
    return row;
  }
  if (a.slots == INT32_MAX) return 0;
  a.bytes.resize(a.bytes.size() + size, 0);
  a.live.push_back(1);
  ++a.slots;
  assert(a.live.size() == static_cast<std::size_t>(a.slots) && a.bytes.size() == a.live.size() * size &&
         "the arena holds exactly its slots' buffers");
  return a.slots;
}

}  // namespace

void ReserveRows(Recordset& rs, std::size_t rows) {
  if (rs.rowSize <= 0 || rows == 0) return;
  RowArena& a = rs.held.arena;
  if (a.slots != 0 && a.rowSize != rs.rowSize) return;
  const std::size_t slots = static_cast<std::size_t>(a.slots) + rows;
  if (slots > static_cast<std::size_t>(INT32_MAX)) return;
  a.bytes.reserve(slots * static_cast<std::size_t>(rs.rowSize));
  a.live.reserve(slots);
  rs.held.rows.reserve(rs.held.rows.size() + rows);
  rs.held.places.reserve(slots + 1);
}

RowHandle NewRowBuffer(Recordset& rs) { return TakeRowBuffer(rs, true); }

RowHandle NewRowBufferToFill(Recordset& rs) { return TakeRowBuffer(rs, false); }

RowHandle AppendRow(Recordset& rs) {
  const RowHandle row = NewRowBuffer(rs);
  if (row == 0) return 0;
  rs.held.rows.push_back(row);
  if (rs.held.places.size() <= static_cast<std::size_t>(row)) rs.held.places.resize(static_cast<std::size_t>(row) + 1, 0);
  rs.held.places[static_cast<std::size_t>(row)] = static_cast<std::int32_t>(rs.held.rows.size());
  return row;
}

void FreeRowBuffer(Recordset& rs, RowHandle row) {
  if (!IsLiveRow(rs, row)) return;
  // Cleared when it is handed out again, and only then: most freed buffers
  // of a TOP or a refused row are written whole by their next row.
  rs.held.arena.live[static_cast<std::size_t>(row - 1)] = 0;
  rs.held.arena.freed.push_back(row);
}

std::int32_t RowPlace(Recordset& rs, RowHandle row) {
  const auto matches = [&rs, row] {
    if (row < 1 || static_cast<std::size_t>(row) >= rs.held.places.size()) return false;
    const std::int32_t place = rs.held.places[static_cast<std::size_t>(row)];
    return place >= 1 && static_cast<std::size_t>(place) <= rs.held.rows.size() &&
           rs.held.rows[static_cast<std::size_t>(place - 1)] == row;
  };
  if (matches()) return rs.held.places[static_cast<std::size_t>(row)] - 1;
  if (row < 1 || row > rs.held.arena.slots) return -1;
  // The order changed since the places were noted: note them again.
  rs.held.places.assign(static_cast<std::size_t>(rs.held.arena.slots) + 1, 0);
  for (std::size_t i = 0; i < rs.held.rows.size(); ++i) {
    const RowHandle r = rs.held.rows[i];
    if (r >= 1 && r <= rs.held.arena.slots) rs.held.places[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(i + 1);
  }
  return matches() ? rs.held.places[static_cast<std::size_t>(row)] - 1 : -1;
}

bool PackRowBuffers(Recordset& rs) {
  HeldRows& h = rs.held;
  RowArena& a = h.arena;
  const std::size_t n = h.rows.size();
  if (n == 0 || a.rowSize <= 0) return false;
  const auto size = static_cast<std::size_t>(a.rowSize);
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(a.slots) + 1, 0);
  for (const RowHandle row : h.rows) {
    if (!IsLiveRow(rs, row) || seen[static_cast<std::size_t>(row)] != 0) return false;
    seen[static_cast<std::size_t>(row)] = 1;
  }
  platform::LargeVector<std::uint8_t> bytes;
  bytes.resize(n * size);
  // The reads hop through the old block; asking for the lines a few rows
  // ahead keeps that from waiting on memory row by row.
  constexpr std::size_t Ahead = 8;
  const std::uint8_t* from = a.bytes.data();
  for (std::size_t k = 0; k < n; ++k) {
    if (k + Ahead < n) __builtin_prefetch(from + static_cast<std::size_t>(h.rows[k + Ahead] - 1) * size);
    std::memcpy(bytes.data() + k * size, from + static_cast<std::size_t>(h.rows[k] - 1) * size, size);
  }
  a.bytes = std::move(bytes);
  a.live.assign(n, 1);
  a.freed.clear();
  a.slots = static_cast<std::int32_t>(n);
  h.places.resize(n + 1);
  h.places[0] = 0;
  for (std::size_t k = 0; k < n; ++k) {
    h.rows[k] = static_cast<RowHandle>(k + 1);
    h.places[k + 1] = static_cast<std::int32_t>(k + 1);
  }
  assert(a.bytes.size() == n * size && h.places.size() == n + 1 && "packed rows stand in order, one buffer each");
  rs.cursor = 0;
  rs.endFlag = 255;
  return true;
}

void ClearRows(Recordset& rs) {
  rs.held.rows.clear();
  rs.held.arena = RowArena{};
  rs.held.places.clear();
  rs.held.strings = StringPool{};
}

namespace {

bool IsRecordPosition(std::int32_t position) { return position >= kFileHeaderSize; }

ChainCounters CountersOf(const TableHeader& h) {
  return {h.firstRecord, h.lastRecord, h.autoNumber, h.recordCount};
}

// The counters (first 18 bytes) of the cursor's table header.
TableHeader ReadCounters(Database& db, std::int32_t tablePosition) {
  TableHeader h;
  if (!IsRecordPosition(tablePosition)) return h;
  std::array<std::uint8_t, TableHeaderSize> bytes{};
  ReadAt(db, tablePosition, bytes.data(), TableCountersSize);
  DecodeTableHeader(bytes, h);
  return h;
}

struct RecordHead {
  std::int32_t next = 0;
  std::uint8_t flags = 0;  // first bitmap byte; bit 0 = deleted
  bool inFile = true;      // all 5 bytes came from the file (or the buffer)
};

RecordHead HeadOf(const std::uint8_t* bytes, bool inFile) {
  return {RecordNextPosition(std::span<const std::uint8_t>(bytes, RecordHeadSize)), bytes[RecordBitmapAt], inFile};
}

// One reading of the coarse clock for every check of one move: the checks
// lie microseconds apart, and an expiry set from the earlier reading only
// comes earlier. A move takes it with its one look at the commit number and
// the read clock before it reads (`looked`): its reads of cached pages then
// make no look of their own. Elsewhere it is taken when the first check
// needs it.
struct MoveClock {
  std::int64_t coarse = -1;
  bool looked = false;
  // The record layer's caches follow the file layer's counters as they
  // stand since the step's last look or read: no read of the file came
  // between, so they need no look of their own.
  bool trusted = false;
  std::int64_t Coarse() {
    if (coarse < 0) coarse = platform::CoarseNowMs();
    return coarse;
  }
  // ClockBefore at the reading.
  bool Before(std::int64_t deadline) {
    const std::int64_t now = Coarse();
    if (now + platform::CoarseLagMs() < deadline) return true;
    if (now >= deadline) return false;
    return platform::NowMs() < deadline;
  }
  // The move's looks, made once before its reads.
  void Look(Database& db) {
    coarse = LookBeforeReads(db);
    looked = true;
    trusted = false;
  }
};

// The head of `position` from the record buffer while it holds that record
// (always under the lock, outside it until it expires).
[[gnu::always_inline]] inline bool BufferedHead(Database& db, std::int32_t position, MoveClock& clock, RecordHead& head) {
  // A commit of another process since the buffer was read voids it.
  if (!clock.looked) WatchCommits(db);
  if (!clock.trusted) {
    TrustRecordCaches(db.record, db.file);
    clock.trusted = clock.looked;
  }
  if (db.record.recordCachePos != position || (db.file.lockDepth == 0 && !clock.Before(db.record.recordCacheExpiry)))
    return false;
  head = HeadOf(db.record.recordCache.data(), true);
  return true;
}

// From the record buffer while it holds the record, else from the 5 bytes
// in the file.
RecordHead ReadRecordHead(Database& db, std::int32_t position, MoveClock& clock) {
  RecordHead head;
  if (BufferedHead(db, position, clock, head)) return head;
  std::array<std::uint8_t, RecordHeadSize> bytes;
  clock.trusted = false;
  const bool inFile = ReadRecordBytes(db, position, bytes.data(), RecordHeadSize) == RecordHeadSize;
  return HeadOf(bytes.data(), inFile);
}

RecordHead ReadRecordHead(Database& db, std::int32_t position) {
  MoveClock clock;
  return ReadRecordHead(db, position, clock);
}

// The head of the record a walk moves to, read with the whole record into
// the record buffer (from its cached page, as the head alone would be), so
// that reading its values right after the move reads nothing more. Under
// the lock the buffer is trusted while the lock is held (no other process
// can change the record then, and this one's writes keep the buffer or
// drop it); outside it for as long as a read of values trusts it.
RecordHead ReadRecordMovedTo(Database& db, const Recordset& rs, std::int32_t position, MoveClock& clock) {
  if (rs.rowSize < RecordHeadSize || rs.rowSize > RecordBufferSize) return ReadRecordHead(db, position, clock);
  RecordHead head;
  if (BufferedHead(db, position, clock, head)) return head;
  ReleaseRecordBuffer(db.record);
  db.record.recordCachePos = 0;
  // A record within one cached page is copied from it under the move's
  // looks; any other is read as every read is.
  const std::span<const std::uint8_t> inPlace =
      clock.looked ? CachedBytesOfStep(db, position, rs.rowSize) : std::span<const std::uint8_t>();
  if (!inPlace.empty()) {
    ++db.record.recordReads;
    std::memcpy(db.record.recordCache.data(), inPlace.data(), inPlace.size());
  } else {
    // A read may follow another process's commit.
    clock.trusted = false;
    if (ReadRecordBytes(db, position, db.record.recordCache.data(), rs.rowSize) < RecordHeadSize)
      return HeadOf(db.record.recordCache.data(), false);
  }
  db.record.recordCachePos = position;
  db.record.recordCacheExpiry = db.file.lockDepth > 0 ? 0 : clock.Coarse() + RecordReadTrustMs;
  return HeadOf(db.record.recordCache.data(), true);
}

void ReportDamagedTable(Recordset& rs) {
  SetError(*rs.database, ErrTableNotFound);
  rs.database->lastErrorText = u"beschädigt: " + rs.source;
}

// Whether the chain of the cursor's table is damaged: a link that is no
// whole record inside the file, a chain that comes back, or fewer records
// than the header counts. Looked at under the file lock, so that a change
// another process is making is seen whole and stale pages are dropped. A
// chain longer than the count is what a kill between an append's link and
// its counters leaves (or a delete's counters and its unlink): no damage.
bool ChainIsDamaged(Recordset& rs) {
  Database& db = *rs.database;
  if (LockDatabase(db) != 0) return false;
  const TableHeader h = ReadCounters(db, rs.walk.tablePosition);
  const std::int64_t fileLength = DatabaseFileLength(db);
  bool damaged = false;
  std::int64_t records = 0;
  ChainGuard guard;
  for (std::int32_t position = h.firstRecord; position != 0;) {
    const bool inFile = IsRecordPosition(position) &&
                        (fileLength < 0 || std::int64_t{position} + rs.rowSize <= fileLength);
    if (!inFile || (records > 0 && position == h.firstRecord) || guard.Revisits(position)) {
      damaged = true;
      break;
    }
    ++records;
    std::array<std::uint8_t, 4> next{};
    ReadRecordBytes(db, position, next.data(), 4);
    position = RecordNextPosition(next);
  }
  if (records < h.recordCount) damaged = true;
  UnlockDatabase(db);
  return damaged;
}

// A chain end that looked wrong: true (with error 16) when the chain is
// damaged; otherwise the counters are read again, since the first reading
// saw a change half made.
bool ConfirmDamagedEnd(Recordset& rs, TableHeader& h) {
  if (ChainIsDamaged(rs)) {
    ReportDamagedTable(rs);
    return true;
  }
  h = ReadCounters(*rs.database, rs.walk.tablePosition);
  return false;
}

// Starts the walk count of a walk that did not begin at the first record.
void ForgetWalk(Recordset& rs) {
  rs.walk.guard = ChainGuard{};
  rs.walk.first = 0;
  rs.walk.count = -1;
  // A walk that began elsewhere may stand on a record outside the chain:
  // the links it meets teach nothing about the chain.
  rs.walk.chainKnown = false;
}

// Whether the record at `previous` is a live record that links to
// `position`: what a remembered predecessor must still be before a delete
// writes its link. A predecessor that another change has unlinked, freed or
// deleted fails here.
bool LinksTo(Database& db, const Recordset& rs, std::int32_t previous, std::int32_t position) {
  if (!IsRecordPosition(previous) || previous == position) return false;
  const std::int64_t fileLength = DatabaseFileLength(db);
  if (fileLength < 0 || std::int64_t{previous} + rs.rowSize > fileLength) return false;
  std::array<std::uint8_t, RecordHeadSize> head{};
  if (ReadRecordBytes(db, previous, head.data(), RecordHeadSize) != RecordHeadSize) return false;
  return RecordNextPosition(head) == position && (head[RecordBitmapAt] & 1) == 0;
}

// Walks the chain as FindPreviousRecord does, noting every link on the way
// (the first record that links to a position wins, as the walk would find
// it). The map is kept for later deletes only when the walk reached the
// last record: a chain that ends early or comes back is looked at afresh.
// Returns the predecessor of `position` as the walk gives it.
std::int32_t BuildPredecessorMap(Database& db, Recordset& rs, const TableHeader& h, std::int32_t position) {
  TrustRecordCaches(db.record, db.file);
  PredecessorMap& map = db.record.predecessors;
  map.tablePosition = 0;
  map.previous.clear();
  bool reachedLast = h.firstRecord == h.lastRecord;
  ChainGuard guard;
  std::int32_t record = h.firstRecord;
  while (IsRecordPosition(record) && !guard.Revisits(record)) {
    const std::int32_t next = ReadRecordHead(db, record).next;
    map.previous.emplace(next, record);
    if (next == h.lastRecord) reachedLast = true;
    if (next == h.lastRecord || next == 0) break;
    record = next;
  }
  const auto found = map.previous.find(position);
  const std::int32_t previous = found != map.previous.end() ? found->second : -1;
  if (reachedLast) {
    map.tablePosition = rs.walk.tablePosition;
    map.counters = CountersOf(h);
  } else {
    map.previous.clear();
  }
  return previous;
}

void SetCursor(Recordset& rs, std::int32_t cursor) {
  rs.cursor = cursor;
  // A cursor that moves leaves the row it read.
  rs.walk.row.position = 0;
  rs.endFlag = cursor != 0 ? 0 : 255;
  rs.walk.deletedCursor = 0;
}

std::int32_t RowCount(const Recordset& rs) { return static_cast<std::int32_t>(rs.held.rows.size()); }


std::u16string StripQuotes(std::u16string text) {
  if (text.size() > 1) {
    const char16_t first = text.front();
    const char16_t last = text.back();
    if ((first == u'[' && last == u']') || (first == u'"' && last == u'"') ||
        (first == u'\'' && last == u'\''))
      return text.substr(1, text.size() - 2);
  }
  return text;
}

void RemoveFromDatabase(Database& db, Recordset* rs) {
  if (db.record.savedQueryRecordset == rs) db.record.savedQueryRecordset = nullptr;
  for (auto& other : db.record.recordsets) {
    auto& s = other->derived.sources;
    s.erase(std::remove(s.begin(), s.end(), rs), s.end());
  }
  DropRecordset(db, rs);
}

}  // namespace

Recordset* AddRecordset(Database& db) {
  db.record.recordsets.push_back(std::make_unique<Recordset>());
  Recordset* rs = db.record.recordsets.back().get();
  rs->database = &db;
  return rs;
}

void DropRecordset(Database& db, Recordset* rs) {
  if (db.record.rowOwner == rs) db.record.rowOwner = nullptr;
  auto it = std::find_if(db.record.recordsets.begin(), db.record.recordsets.end(),
                         [rs](const std::unique_ptr<Recordset>& p) { return p.get() == rs; });
  if (it != db.record.recordsets.end()) db.record.recordsets.erase(it);
  assert(db.record.rowOwner != rs && db.record.savedQueryRecordset != rs &&
         "nothing of the handle names a recordset that was closed");
}

void KeepSavedQueryRecordset(Database& db, Recordset* rs) { db.record.savedQueryRecordset = rs; }

std::int32_t MoveFirst(Recordset* rs) {
  if (rs == nullptr) return 0;
  std::int32_t cursor = 0;
  if (rs->kind == TableCursor) {
    Database& db = *rs->database;
    TableHeader h = ReadCounters(db, rs->walk.tablePosition);
    const bool odd = h.firstRecord == 0 ? h.recordCount > 0 : !IsRecordPosition(h.firstRecord);
    if (odd && ConfirmDamagedEnd(*rs, h)) h.firstRecord = 0;
    cursor = IsRecordPosition(h.firstRecord) ? h.firstRecord : 0;
    TrustRecordCaches(db.record, db.file);
    rs->walk.chainKnown = cursor != 0;
    rs->walk.knownCounters = CountersOf(h);
    rs->walk.knownEdits = db.record.chainEdits;
    rs->walk.knownPrevious = 0;
    rs->walk.knownPreviousOf = 0;
  } else {
    cursor = rs->held.rows.empty() ? 0 : rs->held.rows.front();
  }
  SetCursor(*rs, cursor);
  rs->walk.guard = ChainGuard{};
  rs->walk.cursor = cursor;
  rs->walk.first = cursor;
  rs->walk.count = cursor != 0 ? 1 : 0;
  // Without the lock the first record is read whole at once, as a step
  // reads the record it reaches: one that a commit deleted after the look
  // at the header (or while its texts were read) is passed over.
  if (rs->kind == TableCursor && cursor != 0 && rs->database->file.lockDepth == 0 && rs->database->file.headerView) {
    MoveClock clock;
    const RecordHead head = ReadRecordMovedTo(*rs->database, *rs, cursor, clock);
    if (head.inFile && ((head.flags & 1) != 0 || !SnapshotMovedRecord(*rs))) return MoveNext(*rs);
  }
  return cursor;
}

std::int32_t MoveLast(Recordset* rs) {
  if (rs == nullptr) return 0;
  std::int32_t cursor = 0;
  if (rs->kind == TableCursor) {
    TableHeader h = ReadCounters(*rs->database, rs->walk.tablePosition);
    if (h.lastRecord != 0 && !IsRecordPosition(h.lastRecord) && ConfirmDamagedEnd(*rs, h)) {
      h.lastRecord = 0;
    }
    cursor = IsRecordPosition(h.lastRecord) ? h.lastRecord : 0;
  } else {
    cursor = rs->held.rows.empty() ? 0 : rs->held.rows.back();
  }
  SetCursor(*rs, cursor);
  return cursor;
}

std::int32_t MoveNext(Recordset& rs) {
  if (rs.cursor == 0) return MoveFirst(&rs);
  if (rs.kind != TableCursor) {
    const std::int32_t place = RowPlace(rs, rs.cursor);
    const std::int32_t next = place >= 0 && place + 1 < RowCount(rs) ? rs.held.rows[static_cast<std::size_t>(place + 1)] : 0;
    SetCursor(rs, next);
    return next;
  }
  Database& db = *rs.database;
  // The row it leaves needs no copy of its own when the move reads the next.
  rs.walk.row.position = 0;
  // A cursor placed by the caller starts a new walk.
  if (rs.cursor != rs.walk.cursor) ForgetWalk(rs);
  // `from` is the record whose link gave `position`, when it is a live
  // record of the walk: the predecessor of where the move ends.
  std::int32_t from = 0;
  MoveClock clock;
  clock.Look(db);
  const auto nextOfCursor = [&db, &rs, &from, &clock] {
    if (StandsOnDeletedRecord(rs)) {
      from = rs.walk.deletedPrevious;
      return rs.walk.deletedNext;
    }
    RecordHead head;
    if (!BufferedHead(db, rs.cursor, clock, head)) head = ReadRecordHead(db, rs.cursor, clock);
    from = (head.flags & 1) == 0 && head.inFile ? rs.cursor : 0;
    return head.next;
  };
  std::int32_t position = nextOfCursor();
  bool checked = false;
  while (true) {
    // The end of a walk from the first record must have passed every
    // record the header counts.
    bool odd = position == 0 && rs.walk.count >= 0 &&
               rs.walk.count < ReadCounters(db, rs.walk.tablePosition).recordCount;
    RecordHead head;
    if (position != 0 && !odd) {
      odd = !IsRecordPosition(position) || position == rs.walk.first || rs.walk.guard.Revisits(position);
      if (!odd) {
        head = ReadRecordMovedTo(db, rs, position, clock);
        odd = !head.inFile;
      }
    }
    if (odd) {
      if (checked || ChainIsDamaged(rs)) {
        if (!checked) ReportDamagedTable(rs);
        position = 0;
        break;
      }
      // Sound under the lock: this reader saw another process's change
      // half made or through stale pages. Look once more from here.
      checked = true;
      ForgetWalk(rs);
      // The look at the chain took the lock: the reads from here look anew.
      clock.Look(db);
      position = nextOfCursor();
      continue;
    }
    if (position == 0) break;
    if (rs.walk.count >= 0) ++rs.walk.count;
    if ((head.flags & 1) == 0) break;
    from = 0;
    position = head.next;
  }
  if (position != 0 && rs.walk.chainKnown) {
    rs.walk.knownPrevious = from;
    rs.walk.knownPreviousOf = position;
  }
  SetCursor(rs, position);
  rs.walk.cursor = position;
  // A record that a commit deleted while the step read its row is passed
  // over: the walk goes on from it along the chain, which its guard bounds.
  if (position != 0 && !SnapshotMovedRecord(rs)) return MoveNext(rs);
  return position;
}

std::int32_t MovePrevious(Recordset& rs) {
  if (rs.cursor == 0) return MoveLast(&rs);
  if (rs.kind != TableCursor) {
    const std::int32_t place = RowPlace(rs, rs.cursor);
    const std::int32_t previous = place > 0 ? rs.held.rows[static_cast<std::size_t>(place - 1)] : 0;
    SetCursor(rs, previous);
    return previous;
  }
  Database& db = *rs.database;
  std::int32_t previous = 0;
  if (!StandsOnDeletedRecord(rs) && (ReadRecordHead(db, rs.cursor).flags & 1) == 0) {
    previous = FindPreviousRecord(db, rs, rs.cursor);
    if (previous < 0) previous = 0;
  }
  SetCursor(rs, previous);
  return previous;
}

std::int32_t FindPreviousRecord(Database& db, Recordset& rs, std::int32_t position) {
  if (rs.kind != TableCursor) return 0;
  const TableHeader h = ReadCounters(db, rs.walk.tablePosition);
  // Nothing but a record of the chain has a place in it: an empty chain or
  // a walk that ends without meeting the position means "not in the chain",
  // never "first".
  if (!IsRecordPosition(position) || !IsRecordPosition(h.firstRecord)) return -1;
  if (position == h.firstRecord) return 0;
  ChainGuard guard;
  std::int32_t record = h.firstRecord;
  while (IsRecordPosition(record) && !guard.Revisits(record)) {
    const std::int32_t next = ReadRecordHead(db, record).next;
    if (next == position) return record;
    if (next == h.lastRecord || next == 0) return -1;
    record = next;
  }
  return -1;
}

void ForgetRecordBuffer(Database& db) {
  TrustRecordCaches(db.record, db.file);
  db.record.recordCachePos = 0;
  NoteRecordsWritten(db.record);
}

void ForgetTableRecords(Database& db, std::int32_t tablePosition) {
  TrustRecordCaches(db.record, db.file);
  db.record.recordCachePos = 0;
  NoteRecordsWritten(db.record);
  if (db.record.predecessors.tablePosition == tablePosition) db.record.predecessors = PredecessorMap{};
  ++db.record.chainEdits;
}

std::int32_t FindPreviousForDelete(Database& db, Recordset& rs, std::int32_t position, const TableHeader& h) {
  if (rs.kind != TableCursor) return 0;
  if (!IsRecordPosition(position) || !IsRecordPosition(h.firstRecord)) return -1;
  if (position == h.firstRecord) return 0;
  const ChainCounters counters = CountersOf(h);
  TrustRecordCaches(db.record, db.file);
  if (rs.walk.chainKnown && rs.walk.knownCounters == counters && rs.walk.knownEdits == db.record.chainEdits &&
      rs.walk.knownPreviousOf == position && LinksTo(db, rs, rs.walk.knownPrevious, position)) {
    return rs.walk.knownPrevious;
  }
  PredecessorMap& map = db.record.predecessors;
  if (map.tablePosition == rs.walk.tablePosition && map.counters == counters) {
    const auto found = map.previous.find(position);
    if (found != map.previous.end() && LinksTo(db, rs, found->second, position)) return found->second;
  }
  // Unknown, or what was known no longer holds: one walk answers and
  // teaches the map every other predecessor.
  return BuildPredecessorMap(db, rs, h, position);
}

void NoteRecordAppended(Recordset& rs, const TableHeader& before, const TableHeader& after,
                        std::int32_t position) {
  Database& db = *rs.database;
  TrustRecordCaches(db.record, db.file);
  PredecessorMap& map = db.record.predecessors;
  if (map.tablePosition == rs.walk.tablePosition) {
    if (map.counters == CountersOf(before)) {
      if (IsRecordPosition(before.lastRecord)) map.previous[position] = before.lastRecord;
      map.counters = CountersOf(after);
    } else {
      map.tablePosition = 0;
      map.previous.clear();
    }
  }
  // An append changes no link of the chain but the old last record's.
  if (rs.walk.chainKnown && rs.walk.knownCounters == CountersOf(before)) rs.walk.knownCounters = CountersOf(after);
}

void NoteRecordUnlinked(Recordset& rs, const TableHeader& before, const TableHeader& after,
                        std::int32_t position, std::int32_t previous, std::int32_t next) {
  Database& db = *rs.database;
  TrustRecordCaches(db.record, db.file);
  ++db.record.chainEdits;
  PredecessorMap& map = db.record.predecessors;
  const bool wasLast = position == before.lastRecord;
  if (map.tablePosition == rs.walk.tablePosition) {
    if (map.counters == CountersOf(before)) {
      map.previous.erase(position);
      if (!wasLast && next != 0) {
        if (previous != 0)
          map.previous[next] = previous;
        else
          map.previous.erase(next);  // the new first record has none
      }
      map.counters = CountersOf(after);
    } else {
      map.tablePosition = 0;
      map.previous.clear();
    }
  }
  // The delete found `previous` in the chain and linked it to `next`: the
  // walk goes on from there knowing it.
  rs.walk.deletedPrevious = previous;
  rs.walk.chainKnown = true;
  rs.walk.knownCounters = CountersOf(after);
  rs.walk.knownEdits = db.record.chainEdits;
  rs.walk.knownPrevious = previous;
  rs.walk.knownPreviousOf = wasLast ? 0 : next;
}

std::int32_t ReadRecordBytes(Database& db, std::int32_t position, std::uint8_t* buffer, std::int32_t length) {
  ++db.record.recordReads;
  return ReadAt(db, position, buffer, length);
}

std::int32_t MoveRecord(Recordset& rs, std::int32_t n, bool absolute) {
  if (absolute) {
    if (n < 1) {
      SetCursor(rs, 0);
      return 0;
    }
    if (rs.kind == TableCursor) {
      MoveFirst(&rs);
      for (std::int32_t i = 1; i < n && rs.cursor != 0; ++i) MoveNext(rs);
      return rs.cursor;
    }
    SetCursor(rs, n <= RowCount(rs) ? rs.held.rows[static_cast<std::size_t>(n - 1)] : 0);
    return rs.cursor;
  }
  for (std::int32_t i = 0; i < n; ++i) MoveNext(rs);
  for (std::int32_t i = 0; i > n; --i) MovePrevious(rs);
  return rs.cursor;
}

namespace {

// A field is looked up by name for every value read by name: the names are
// compared upper-cased unit by unit, without making upper-cased copies.
char16_t UpperUnit(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return platform::ToUpperChar(c);
}

bool SameUpperCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && UpperUnit(a[i]) != UpperUnit(b[i])) return false;
  return true;
}

// StripQuotes of a part of a name (upper-casing leaves the quotes as they are).
std::u16string_view UnquotedPart(std::u16string_view text) {
  if (text.size() > 1) {
    const char16_t first = text.front();
    const char16_t last = text.back();
    if ((first == u'[' && last == u']') || (first == u'"' && last == u'"') || (first == u'\'' && last == u'\''))
      return text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

std::int32_t FindField(const Recordset& rs, std::u16string_view name) {
  if (name.empty()) return 0;
  const auto dot = name.find(u'.');
  const bool qualified = dot != std::u16string_view::npos;
  const std::u16string_view table = qualified ? UnquotedPart(name.substr(0, dot)) : std::u16string_view();
  const std::u16string_view column = UnquotedPart(qualified ? name.substr(dot + 1) : name);
  const std::int32_t visible =
      std::min<std::int32_t>(rs.visibleColumns, static_cast<std::int32_t>(rs.columns.size()) - 1);
  for (std::int32_t i = 1; i <= visible; ++i) {
    if (!SameUpperCase(rs.columns[i].name, column)) continue;
    if (qualified && !SameUpperCase(rs.columns[i].table, table)) continue;
    return i;
  }
  return 0;
}

std::u16string GetFieldName(const Recordset& rs, std::int32_t column, bool qualified) {
  if (column < 1 || column > rs.visibleColumns ||
      column >= static_cast<std::int32_t>(rs.columns.size()))
    return std::u16string();
  if (qualified) return rs.columns[column].table + u"." + rs.columns[column].name;
  return rs.columns[column].name;
}

std::int32_t FindDuplicateFieldName(const Recordset& rs) {
  const std::int32_t visible =
      std::min<std::int32_t>(rs.visibleColumns, static_cast<std::int32_t>(rs.columns.size()) - 1);
  for (std::int32_t i = 1; i <= visible; ++i) {
    const std::u16string name = platform::ToUpper(rs.columns[i].name);
    for (std::int32_t j = i + 1; j <= visible; ++j) {
      if (platform::ToUpper(rs.columns[j].name) == name) return i;
    }
  }
  return 0;
}

namespace {

// Hands a linked table's source back to the table layer, which owns the
// attached databases. Without that call the source is closed here and its
// database stays attached until its owner closes.
void ReleaseSource(Database& db, Recordset* source) {
  const LayerCalls& calls = EngineLayerCalls();
  if (calls.releaseLinkedSource != nullptr) {
    calls.releaseLinkedSource(db, source);
    return;
  }
  CloseRecordset(source);
  SetError(db, ErrLayerCallMissing);
  db.lastErrorText = u"eingebundene Datenbank: das Schließen ist nicht angemeldet";
}

}  // namespace

std::int32_t CloseRecordset(Recordset* rs) {
  if (rs == nullptr) return 0;
  if (rs->database == nullptr) {
    // There is no handle to carry the error: the notice is all the report.
    NotifyUser(u"Fehler", u"Solle recordset ohne Bezug zu DB schliessen " + rs->source);
    return -1;
  }
  Database& db = *rs->database;
  if (rs->kind == TableCursor) {
    LockDatabase(db);
    if (IsRecordPosition(rs->walk.tablePosition)) {
      const std::int16_t count = LoadUseCount(db, rs->walk.tablePosition);
      StoreUseCount(db, rs->walk.tablePosition, count > 0 ? static_cast<std::int16_t>(count - 1) : 0);
    }
    UnlockDatabase(db);
    RemoveFromDatabase(db, rs);
    return -1;
  }
  if (rs->ownsLinkedDatabase != 0) {
    const std::vector<Recordset*> sources = rs->derived.sources;
    rs->derived.sources.clear();
    for (Recordset* source : sources) ReleaseSource(db, source);
  }
  LockDatabase(db);
  while (!rs->derived.sources.empty()) {
    Recordset* source = rs->derived.sources.front();
    rs->derived.sources.erase(rs->derived.sources.begin());
    CloseRecordset(source);
  }
  UnlockDatabase(db);
  ClearRows(*rs);
  rs->programs.lookups.clear();
  RemoveFromDatabase(db, rs);
  return -1;
}
