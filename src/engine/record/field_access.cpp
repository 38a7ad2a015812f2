// The values of a recordset's current row: reading them through the
// one-record buffer, the row snapshot and the kept decoded values, and
// writing them back.
//
// What must stay true:
// 1. `recordCachePos` names the record whose first `rowSize` bytes the
//    one-record buffer holds (0: none); ReadAt filled every one of them, and
//    a stored table's `rowSize` fits the buffer (the open checked it).
// 2. The buffer is trusted always under the lock, outside it until
//    `recordCacheExpiry`; a lock taken, a rollback or another process's
//    commit since it was read voids it (TrustRecordCaches, WatchCommits).
// 3. Before the buffer's bytes are overwritten, the cursor whose row
//    snapshot they are keeps a copy of its own (ReleaseRecordBuffer).
// 4. A row snapshot serves the reads of one cursor position until the
//    cursor moves, a column is read a second time or this handle writes a
//    record; taken beside other processes it holds the record with its
//    texts and BLOBs, all of one commit.
// 5. A record served in place from its cached page holds only while no byte
//    or buffer of the cache changed and no commit was seen since.
// 6. Kept decoded values hold while their `Bytes` stamp holds; their table
//    is at most half full.

#include "engine/record/field_access.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "engine/store/blob.h"
#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/store/large_object.h"
#include "engine/record/lookup_column.h"
#include "engine/file/file_lock.h"
#include "engine/file/journal.h"
#include "engine/file/page_cache.h"
#include "engine/record/table_layout.h"
#include "engine/record/string_pool.h"
#include "engine/store/text_store.h"
#include "engine/upward_calls.h"
#include "platform/core/clock.h"
#include "values/convert_value.h"

namespace {

constexpr std::int64_t ReadTrustMs = RecordReadTrustMs;
constexpr std::int64_t WriteTrustMs = 1000;

bool ColumnInRange(const Recordset& rs, std::int32_t column) {
  return column >= 1 && column <= rs.totalColumns &&
         column < static_cast<std::int32_t>(rs.columns.size());
}

std::span<std::uint8_t> CachedRecord(Database& db, const Recordset& rs) {
  return std::span<std::uint8_t>(db.record.recordCache.data(), static_cast<std::size_t>(rs.rowSize));
}

// Only the record's own `rowSize` bytes of the buffer are ever used, and
// ReadAt fills every one of them (zeros where the file ends).
void LoadRecordIntoCache(Database& db, const Recordset& rs) {
  assert(rs.rowSize >= 0 && rs.rowSize <= RecordBufferSize && "a stored table's record fits the one-record buffer");
  TrustRecordCaches(db.record, db.file);
  ReleaseRecordBuffer(db.record);
  ReadAt(db, rs.cursor, db.record.recordCache.data(), rs.rowSize);
  db.record.recordCachePos = rs.cursor;
}

void ClearValueBytes(FieldValue& value) { value.value.fill(0); }

[[gnu::always_inline]] inline void CopySlot(std::span<const std::uint8_t> row, std::int32_t offset, FieldType type,
                                            FieldValue& value) {
  const int width = StoredWidth(type);
  if (offset < 0 || offset + width > static_cast<std::int32_t>(row.size())) return;
  // Each width copied as one word: this runs for every value read.
  const std::uint8_t* from = row.data() + offset;
  switch (width) {
    case 8: std::memcpy(value.value.data(), from, 8); break;
    case 4: std::memcpy(value.value.data(), from, 4); break;
    case 2: std::memcpy(value.value.data(), from, 2); break;
    case 1: value.value[0] = from[0]; break;
    default: break;
  }
}

// A present large-object value names an object that was stored (an object
// is never empty); one that the large-object file cannot give is damaged
// data, reported as a BLOB whose stored form cannot be read is.
std::int64_t ReadLargeObject(Database& db, std::int32_t id, std::int32_t mode,
                             std::vector<std::uint8_t>* out) {
  const std::int64_t size = ReadBigData(db.file.bigDataPath, id, mode, out);
  if (size <= 0) {
    SetError(db, ErrDamagedData);
    db.lastErrorText = u"BLOB";
  }
  return size;
}

// Whether the one-record buffer holds the cursor's record as far as it is
// trusted: always under the lock, outside it until it expires.
[[gnu::always_inline]] inline bool RecordBufferHolds(Database& db, const Recordset& rs) {
  TrustRecordCaches(db.record, db.file);
  return db.record.recordCachePos == rs.cursor &&
         (db.file.lockDepth > 0 || platform::ClockBefore(db.record.recordCacheExpiry));
}

// The cursor's record loaded into the one-record buffer, trusted outside
// the lock for a short while from now.
void LoadRecordForTrust(Database& db, Recordset& rs) {
  LoadRecordIntoCache(db, rs);
  db.record.recordCacheExpiry = platform::CoarseNowMs() + ReadTrustMs;
}

// The cursor's record through the one-record buffer, which is trusted for
// a short while outside the lock and always under it. Inline in the reads
// of every value: it runs once per field of every row a walk reads.
[[gnu::always_inline]] inline std::span<const std::uint8_t> CurrentRecord(Database& db, Recordset& rs) {
  const bool cached = RecordBufferHolds(db, rs);
  if (!cached) {
    LoadRecordForTrust(db, rs);
  }
  return CachedRecord(db, rs);
}

// The cursor's record where its last read found it in place in its cached
// page, while no byte or buffer of the cache changed since: a join reads the
// values of one source row between those of another. Empty otherwise, and
// while a free-area scan marks the usage of what is read. Under the lock the
// record is served as the record buffer serves it, without the read clock,
// which the read that found it and every move run; outside it the clock
// runs first, as for every read in place.
[[gnu::always_inline]] inline std::span<const std::uint8_t> RecordStillInPlace(Database& db, const Recordset& rs) {
  const InPlaceRecord& at = rs.walk.inPlace;
  const auto holds = [&] { return at.stamp.Holds(db.file); };
  if (at.position != rs.cursor || at.length != rs.rowSize || at.position == 0 || !holds() ||
      db.file.lowMemory != 0 || !db.file.usageBitmap.empty())
    return {};
  if (db.file.lockDepth <= 0) {
    // The clock may drop the cache.
    RunReadClock(db);
    if (!holds()) return {};
  }
  return std::span<const std::uint8_t>(at.bytes, static_cast<std::size_t>(at.length));
}

// The cursor's record for one read of its values: through the one-record
// buffer while that holds it, else in place in its cached page, else copied
// into the buffer. The span holds only until the next read of the file.
std::span<const std::uint8_t> RecordForRead(Database& db, Recordset& rs) {
  // A commit of another process since the buffer was read voids it.
  WatchCommits(db);
  const bool cached = RecordBufferHolds(db, rs);
  if (cached) return CachedRecord(db, rs);
  if (const std::span<const std::uint8_t> again = RecordStillInPlace(db, rs); !again.empty()) return again;
  const std::span<const std::uint8_t> inPlace = CachedBytesInPlace(db, rs.cursor, rs.rowSize);
  if (!inPlace.empty()) {
    rs.walk.inPlace = {rs.cursor, rs.rowSize, inPlace.data(), TakeFileStamp(db.file, StampKind::BytesInPlace)};
    return inPlace;
  }
  return CurrentRecord(db, rs);
}

// ---- The row a cursor stands on, read without the lock ----
//
// Without the lock another process may commit between two reads of one
// row's values. The row's first read takes a snapshot of the record (and,
// while other processes have the file open, of its texts and BLOBs, all of
// one commit); the later reads of that cursor position take their values
// from it until the cursor moves, a column is read a second time (the
// caller reads the row again) or this handle writes a record.

constexpr int kSnapshotTries = 4;

OutsideValueReadHook outsideValueReadHook = nullptr;

bool ReadsBesideCommits(const Database& db) { return db.file.lockDepth == 0 && db.file.headerView != nullptr; }

std::span<const std::uint8_t> SnapshotBytes(Database& db, const Recordset& rs) {
  const RowSnapshot& row = rs.walk.row;
  if (row.kept) return std::span<const std::uint8_t>(row.bytes.data(), row.bytes.size());
  return CachedRecord(db, rs);
}

// Whether the cursor's snapshot serves a read of `column` (0: of the bytes).
bool SnapshotServes(const Database& db, const Recordset& rs, std::int32_t column) {
  const RowSnapshot& row = rs.walk.row;
  if (row.position == 0 || row.position != rs.cursor || row.edits != db.record.rowEdits) return false;
  if (!row.kept && (db.record.rowOwner != &rs || db.record.rowOwnerPos != rs.cursor)) return false;
  return column == 0 || static_cast<std::size_t>(column) >= row.columnsRead.size() ||
         row.columnsRead[static_cast<std::size_t>(column)] != row.serial;
}

// A present slot's value outside the record, read into the snapshot.
struct OutsideValue {
  std::u16string text;
  std::vector<std::uint8_t> data;
  std::int64_t size = 0;
};

bool StoredOutside(const Recordset& rs, std::int32_t column) {
  const RecordsetColumn& c = rs.columns[static_cast<std::size_t>(column)];
  // A LOOKUP column's slot holds its key, whose type the column does not show.
  return c.lookup == 0 && (c.type == TypeText || c.type == TypeBlob || c.type == TypeLargeObject);
}

void ReadOutside(Database& db, const Recordset& rs, std::int32_t column, const FieldValue& slot, OutsideValue& out) {
  const FieldType type = rs.columns[static_cast<std::size_t>(column)].type;
  out.data.clear();
  out.text.clear();
  const std::int32_t reference = PayloadInt32(slot);
  if (type == TypeText) {
    const TextRef ref = ReadTextRef(slot.value.data());
    out.text = ReadText(db, ref.reference, ref.storedLength);
  } else if (type == TypeBlob) {
    out.size = ReadBlob(db, reference, static_cast<std::int32_t>(PayloadHighWord(slot)), &out.data, 0);
  } else {
    out.size = ReadBigData(db.file.bigDataPath, reference, 0, &out.data);
  }
}

// The texts and BLOBs of the snapshot's record, read as its commit left
// them; false when a commit came while they were read.
bool ReadOutsideValues(Database& db, Recordset& rs) {
  RowSnapshot& row = rs.walk.row;
  const std::span<const std::uint8_t> record = SnapshotBytes(db, rs);
  const auto columns = rs.columns.size();
  row.present.assign(columns, 0);
  row.texts.resize(columns);
  row.data.resize(columns);
  row.outside = false;
  if (RecordIsDeleted(record)) return row.commits.Holds(db.file);
  OutsideValue out;
  for (std::int32_t column = 1; column <= rs.totalColumns && static_cast<std::size_t>(column) < columns; ++column) {
    if (!StoredOutside(rs, column) || !RecordHasValue(record, RecordBitmapAt, column)) continue;
    FieldValue slot;
    CopySlot(record, rs.columns[static_cast<std::size_t>(column)].offset, rs.columns[static_cast<std::size_t>(column)].type, slot);
    if (outsideValueReadHook != nullptr) outsideValueReadHook(rs, column);
    ReadOutside(db, rs, column, slot, out);
    // A large object is read from its own file, past the commit watch of
    // the database file's reads.
    WatchCommits(db);
    if (!row.commits.Holds(db.file)) return false;
    const auto c = static_cast<std::size_t>(column);
    row.texts[c] = std::move(out.text);
    row.data[c] = out.size > 0 ? std::move(out.data) : std::vector<std::uint8_t>{};
    row.present[c] = 1;
  }
  row.outside = row.commits.Holds(db.file);
  return row.outside;
}

// Takes the snapshot of the cursor's row: the record as the file holds it
// after the last commit seen.
void TakeSnapshot(Database& db, Recordset& rs) {
  RowSnapshot& row = rs.walk.row;
  // The old snapshot's bytes are this cursor's own: they need no copy.
  row.position = 0;
  const bool cached = RecordBufferHolds(db, rs);
  if (!cached) {
    // From its cached page when that holds it, into the cursor's own bytes:
    // the buffer and the snapshot another cursor may have pinned in it stay
    // as they are, as a join's sources read their rows by turns.
    const std::span<const std::uint8_t> inPlace =
        rs.rowSize <= RecordBufferSize ? CachedBytesInPlace(db, rs.cursor, rs.rowSize) : std::span<const std::uint8_t>();
    if (!inPlace.empty()) {
      row.bytes.resize(inPlace.size());
      std::memcpy(row.bytes.data(), inPlace.data(), inPlace.size());
      PinRowSnapshot(db.record, rs, TakeFileStamp(db.file, StampKind::Commits), true);
      return;
    }
  }
  ReleaseRecordBuffer(db.record);
  if (!cached) LoadRecordForTrust(db, rs);
  PinRowSnapshot(db.record, rs, TakeFileStamp(db.file, StampKind::Commits));
}

// The first value read of a row beside other processes: the snapshot with
// its texts and BLOBs, all of one commit. A commit while they are read
// makes the row be read again (nothing of it has been given out yet), at
// last under the lock.
void TakeWholeSnapshot(Database& db, Recordset& rs) {
  for (int tries = 0; tries < kSnapshotTries; ++tries) {
    if (tries > 0 || !rs.walk.row.commits.Holds(db.file)) TakeSnapshot(db, rs);
    if (ReadOutsideValues(db, rs)) return;
    WatchCommits(db);
  }
  if (LockDatabase(db) != 0) return;
  TakeSnapshot(db, rs);
  ReadOutsideValues(db, rs);
  rs.walk.row.outside = true;
  UnlockDatabase(db);
}

// Whether the record names nothing outside itself: then its bytes alone are
// the whole row.
bool NamesNothingOutside(const Recordset& rs, std::span<const std::uint8_t> record) {
  for (std::int32_t column = 1; column <= rs.totalColumns && static_cast<std::size_t>(column) < rs.columns.size(); ++column) {
    if (StoredOutside(rs, column) && RecordHasValue(record, RecordBitmapAt, column)) return false;
  }
  return true;
}

// A commit came between the move that took the row's snapshot and the
// row's first value read: the row is read as that commit left it, unless
// the commit deleted it; a row the walk found is then shown whole as it was
// when the walk reached it (the deletion is seen at the next move), when
// the snapshot holds all of it.
void FreshenMovedSnapshot(Database& db, Recordset& rs) {
  ReleaseRecordBuffer(db.record);
  RowSnapshot moved = rs.walk.row;
  TakeSnapshot(db, rs);
  if (OthersHaveFileOpen(db)) TakeWholeSnapshot(db, rs);
  if (!RecordIsDeleted(SnapshotBytes(db, rs))) return;
  const std::span<const std::uint8_t> before(moved.bytes.data(), moved.bytes.size());
  if (!moved.kept || before.empty() || RecordIsDeleted(before)) return;
  if (!moved.outside && !NamesNothingOutside(rs, before)) return;
  moved.outside = true;
  moved.present.resize(rs.columns.size(), 0);
  moved.texts.resize(rs.columns.size());
  moved.data.resize(rs.columns.size());
  moved.serial = rs.walk.row.serial;
  rs.walk.row = std::move(moved);
}

// The cursor's record for a read of `column` without the lock: the row's
// snapshot, taken at the first read of the row.
std::span<const std::uint8_t> SnapshotForRead(Database& db, Recordset& rs, std::int32_t column) {
  WatchCommits(db);
  RowSnapshot& row = rs.walk.row;
  if (!SnapshotServes(db, rs, column))
    TakeSnapshot(db, rs);
  else if (!row.given && !row.commits.Holds(db.file))
    FreshenMovedSnapshot(db, rs);
  // Beside other processes a row's texts and BLOBs are read with it, before
  // any of its values is given out (a snapshot that a look at the bytes
  // alone took is taken again when a commit came since).
  if (!row.given && !row.outside && OthersHaveFileOpen(db)) TakeWholeSnapshot(db, rs);
  row.given = true;
  if (static_cast<std::size_t>(column) >= row.columnsRead.size()) row.columnsRead.resize(rs.columns.size(), 0);
  row.columnsRead[static_cast<std::size_t>(column)] = row.serial;
  return SnapshotBytes(db, rs);
}

// Whether the record as the file holds it now still names the value the
// snapshot's slot of `column` names: then what that names is the value as
// the snapshot had it.
bool SlotStillStored(Database& db, Recordset& rs, std::int32_t column) {
  const std::span<const std::uint8_t> snapshot = SnapshotBytes(db, rs);
  std::vector<std::uint8_t> now(snapshot.size());
  if (now.empty()) return false;
  ReadAt(db, rs.cursor, now.data(), static_cast<std::int32_t>(now.size()));
  if (RecordIsDeleted(now)) return false;
  const RecordsetColumn& c = rs.columns[static_cast<std::size_t>(column)];
  const int width = StoredWidth(c.type);
  if (c.offset < 0 || c.offset + width > static_cast<std::int32_t>(now.size())) return false;
  return RecordHasValue(now, RecordBitmapAt, column) == RecordHasValue(snapshot, RecordBitmapAt, column) &&
         std::equal(now.begin() + c.offset, now.begin() + c.offset + width, snapshot.begin() + c.offset);
}

// Reads (`read`) what the snapshot's slot of `column` names outside the
// record, as the snapshot's commit left it: at once while no commit came
// since; after one, while the record still names the same value, checked
// before the read and the commit number after it. False when the value was
// changed since the row's first read: what it was is no longer stored.
template <typename Read>
bool ReadBesideSnapshot(Database& db, Recordset& rs, std::int32_t column, Read&& read) {
  for (int tries = 0; tries < kSnapshotTries; ++tries) {
    WatchCommits(db);
    const FileStamp at = TakeFileStamp(db.file, StampKind::Commits);
    if (!rs.walk.row.commits.Holds(db.file)) {
      if (!SlotStillStored(db, rs, column)) return false;
      if (!at.Holds(db.file)) continue;
    }
    read();
    if (at.Holds(db.file)) return true;
  }
  if (LockDatabase(db) != 0) return false;
  const bool same = SlotStillStored(db, rs, column);
  if (same) read();
  UnlockDatabase(db);
  return same;
}

void ReportRowChanged(Recordset& rs, std::int32_t column, FieldValue& value) {
  SetError(*rs.database, ErrRowChanged, rs.columns[static_cast<std::size_t>(column)].name);
  value.state = StatusNull;
}

// ---- Decoded values kept by a cursor read as a join's source ----

constexpr std::size_t FirstDecodedSlots = 64;
constexpr std::size_t MostDecodedSlots = 4096;
constexpr std::int64_t MostDecodedBytes = 16 << 20;

std::size_t DecodedSlot(std::int32_t position, std::int32_t column, std::size_t mask) {
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(position)) << 8) ^
                            static_cast<std::uint32_t>(column);
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 40) & mask;
}

void ForgetDecoded(DecodedValues& d) {
  if (d.used > 0)
    for (DecodedValue& v : d.slots) v = DecodedValue{};
  d.record.clear();
  d.used = 0;
  d.bytes = 0;
}

// What the file layer's stamp says of the kept values: gone when a byte
// may have changed since they were decoded.
void CheckDecodedStamp(const Database& db, DecodedValues& d) {
  if (d.stamp.Holds(db.file)) return;
  if (d.used > 0 || !d.record.empty()) ForgetDecoded(d);
  d.stamp = TakeFileStamp(db.file, StampKind::Bytes);
}

const DecodedValue* FindDecoded(DecodedValues& d, std::int32_t position, std::int32_t column) {
  if (d.oneRecord) {
    for (const DecodedValue& v : d.record)
      if (v.position == position && v.column == column) return &v;
    return nullptr;
  }
  if (d.used == 0) return nullptr;
  const std::size_t mask = d.slots.size() - 1;
  for (std::size_t i = DecodedSlot(position, column, mask);; i = (i + 1) & mask) {
    const DecodedValue& v = d.slots[i];
    if (v.position == 0) return nullptr;
    if (v.position == position && v.column == column) return &v;
  }
}

void PlaceDecoded(DecodedValues& d, DecodedValue&& value) {
  const std::size_t mask = d.slots.size() - 1;
  std::size_t i = DecodedSlot(value.position, value.column, mask);
  while (d.slots[i].position != 0) i = (i + 1) & mask;
  d.slots[i] = std::move(value);
}

void KeepDecoded(DecodedValues& d, DecodedValue&& value) {
  const auto size = static_cast<std::int64_t>(value.data.size() + value.text.size() * sizeof(char16_t));
  if (size > MostDecodedBytes) return;
  if (d.oneRecord) {
    if (!d.record.empty() && d.record.front().position != value.position) d.record.clear();
    d.record.push_back(std::move(value));
    return;
  }
  if (d.bytes + size > MostDecodedBytes) ForgetDecoded(d);
  if (static_cast<std::size_t>(d.used + 1) * 2 > d.slots.size()) {
    if (d.slots.size() >= MostDecodedSlots) {
      ForgetDecoded(d);
    } else {
      std::vector<DecodedValue> old = std::move(d.slots);
      d.slots.assign(std::max(FirstDecodedSlots, old.size() * 2), DecodedValue{});
      for (DecodedValue& v : old)
        if (v.position != 0) PlaceDecoded(d, std::move(v));
    }
  }
  d.bytes += size;
  ++d.used;
  assert(static_cast<std::size_t>(d.used) * 2 <= d.slots.size() && (d.slots.size() & (d.slots.size() - 1)) == 0 &&
         "the kept decoded values stay at most half full, so that a probe ends");
  PlaceDecoded(d, std::move(value));
}

std::u16string ReadStoredValue(Recordset& rs, std::int32_t column, FieldValue& value) {
  Database& db = *rs.database;
  // A record this cursor deleted may lie in an area that holds other data now.
  if (StandsOnDeletedRecord(rs)) {
    value.state = StatusNoRecord;
    return std::u16string();
  }
  const FieldType type = rs.columns[column].type;
  const FieldType asked = value.type;
  // Without the lock the row's values come from the snapshot its first read
  // took; what lies outside the record is read as that snapshot had it.
  const bool beside = ReadsBesideCommits(db);
  const std::span<const std::uint8_t> record = beside ? SnapshotForRead(db, rs, column) : RecordForRead(db, rs);
  if (!beside) rs.walk.row.position = 0;
  RowSnapshot& row = rs.walk.row;
  if (RecordIsDeleted(record)) {
    value.state = StatusNoRecord;
    return std::u16string();
  }
  CopySlot(record, rs.columns[column].offset, type, value);
  value.state = RecordHasValue(record, RecordBitmapAt, column) ? StatusPresent : StatusNull;
  value.type = type;
  const bool asksSize = asked == TypeAskStoredSize || asked == TypeAskRawSize;
  // Read with the snapshot, beside other processes.
  const bool inSnapshot = beside && row.outside && !asksSize && value.state == StatusPresent &&
                          static_cast<std::size_t>(column) < row.present.size() &&
                          row.present[static_cast<std::size_t>(column)] != 0;
  // A join reads the rows of its inner sources again and again: their texts
  // and BLOBs are decoded once and kept while the file's bytes stand still,
  // and used only for a snapshot of the file as it stands.
  const auto current = [&] { return !beside || row.commits.Holds(db.file); };
  const bool keep = rs.walk.keepsDecoded && db.file.lowMemory == 0 && (type == TypeText || type == TypeBlob) &&
                    !asksSize && !inSnapshot && value.state == StatusPresent;
  DecodedValues& decoded = rs.walk.decoded;
  if (keep) CheckDecodedStamp(db, decoded);
  if (keep && current()) {
    if (const DecodedValue* d = FindDecoded(decoded, rs.cursor, column); d != nullptr && d->slot == value.value) {
      value.state = d->state;
      value.type = d->type;
      if (type == TypeBlob) SetFieldData(value, d->data);
      return d->text;
    }
  }
  std::u16string text;
  if (inSnapshot) {
    const auto c = static_cast<std::size_t>(column);
    if (type == TypeText) {
      text = row.texts[c];
    } else if (!row.data[c].empty()) {
      SetFieldData(value, row.data[c]);
    } else {
      if (type == TypeLargeObject) {
        SetError(db, ErrDamagedData);
        db.lastErrorText = u"BLOB";
      }
      SetFieldData(value, {});
      value.state = StatusNull;
    }
  } else if (type == TypeText && value.state == StatusPresent) {
    const TextRef ref = ReadTextRef(value.value.data());
    if (!beside) {
      text = ReadText(db, ref.reference, ref.storedLength);
    } else if (!ReadBesideSnapshot(db, rs, column, [&] { text = ReadText(db, ref.reference, ref.storedLength); })) {
      ReportRowChanged(rs, column, value);
      text.clear();
    }
    // An empty text for a stored one is damage that ReadText reported; it is
    // read (and reported) again next time.
    if (keep && value.state == StatusPresent && (!text.empty() || ref.storedLength == 0) &&
        decoded.stamp.Holds(db.file) && current())
      KeepDecoded(decoded, DecodedValue{rs.cursor, column, value.value, value.state, value.type, {}, text});
  } else if (type == TypeBlob || type == TypeLargeObject) {
    SetFieldData(value, {});
    const std::int32_t reference = PayloadInt32(value);
    const std::int32_t storedLength = static_cast<std::int32_t>(PayloadHighWord(value));
    if (asksSize) {
      value.type = TypeInt64;
      if (value.state == StatusPresent) {
        std::int64_t size = 0;
        const auto readSize = [&] {
          if (type == TypeLargeObject)
            size = ReadLargeObject(db, reference, asked, nullptr);
          else
            size = asked == TypeAskStoredSize ? storedLength : ReadBlob(db, reference, storedLength, nullptr, 1);
        };
        if (!beside || (asked == TypeAskStoredSize && type == TypeBlob)) {
          readSize();
        } else if (!ReadBesideSnapshot(db, rs, column, readSize)) {
          ReportRowChanged(rs, column, value);
          size = 0;
        }
        SetPayloadInt64(value, size);
      }
    } else if (value.state == StatusPresent) {
      std::vector<std::uint8_t> data;
      std::int64_t size = 0;
      const auto readData = [&] {
        data.clear();
        size = type == TypeLargeObject ? ReadLargeObject(db, reference, 0, &data)
                                       : ReadBlob(db, reference, storedLength, &data, 0);
      };
      bool changed = false;
      if (!beside)
        readData();
      else
        changed = !ReadBesideSnapshot(db, rs, column, readData);
      if (changed) {
        ReportRowChanged(rs, column, value);
      } else if (size > 0 && !data.empty()) {
        // What a later read would find here as long as the bytes stand still.
        if (keep && type == TypeBlob && decoded.stamp.Holds(db.file) && current())
          KeepDecoded(decoded, DecodedValue{rs.cursor, column, value.value, value.state, value.type, data, {}});
        SetFieldData(value, std::move(data));
      } else {
        value.state = StatusNull;
      }
    }
  }
  if (value.state == StatusNull) ClearValueBytes(value);
  return text;
}

}  // namespace

void SetOutsideValueReadHook(OutsideValueReadHook hook) { outsideValueReadHook = hook; }

bool SnapshotMovedRecordWhole(Recordset& rs) {
  // Beside other processes its texts and BLOBs too, of the same commit. A
  // commit while they are read makes the row be read again: nothing of it
  // has been given out yet, so the row as that commit left it is what the
  // walk meets, and a row it deleted is no row of the walk any more.
  Database& db = *rs.database;
  TakeWholeSnapshot(db, rs);
  return !RecordIsDeleted(SnapshotBytes(db, rs));
}

void KeepDecodedValues(Recordset& rs) {
  if (rs.kind == Derived) rs.derived.repeated = true;
  if (rs.kind != TableCursor || (rs.walk.keepsDecoded && !rs.walk.decoded.oneRecord)) return;
  if (rs.walk.decoded.oneRecord) {
    rs.walk.decoded.oneRecord = false;
    rs.walk.decoded.record.clear();
  }
  rs.walk.keepsDecoded = true;
}

void ReadSourceInRuns(Recordset& rs, std::int32_t source) {
  if (rs.kind != Derived || source < 1) return;
  std::vector<std::uint8_t>& runs = rs.derived.inRuns;
  if (runs.size() < static_cast<std::size_t>(source)) runs.resize(static_cast<std::size_t>(source), 0);
  runs[static_cast<std::size_t>(source - 1)] = 1;
}

std::span<const std::uint8_t> StoredRecordBytesRead(Recordset& rs) {
  Database& db = *rs.database;
  if (rs.kind != TableCursor || rs.cursor == 0 || StandsOnDeletedRecord(rs)) return {};
  std::span<const std::uint8_t> record;
  if (ReadsBesideCommits(db)) {
    // The caller reads what the bytes name by itself: a snapshot of the file
    // as the move saw it, which the row's value reads go on from.
    if (!SnapshotServes(db, rs, 0) || !rs.walk.row.commits.Holds(db.file)) TakeSnapshot(db, rs);
    record = SnapshotBytes(db, rs);
  } else {
    rs.walk.row.position = 0;
    record = CurrentRecord(db, rs);
  }
  if (RecordIsDeleted(record)) return {};
  return record;
}

namespace {

std::u16string ReadMaterializedRow(Recordset& rs, std::int32_t column, FieldValue& value) {
  const std::span<const std::uint8_t> row = RowBytes(std::as_const(rs), rs.cursor);
  if (row.empty()) {
    SetError(*rs.database, ErrNoCurrentRecord);
    value.state = StatusNoRecord;
    return std::u16string();
  }
  const FieldType type = rs.columns[column].type;
  CopySlot(row, rs.columns[column].offset, type, value);
  value.state = RecordHasValue(row, rs.bitmapOffset, column) ? StatusPresent : StatusNull;
  value.type = type;
  std::u16string text;
  if (type == TypeText && value.state == StatusPresent) {
    // The slot holds the pool id and the length in characters.
    text = PooledText(rs, PayloadInt32(value));
    SetPayloadHighWord(value, static_cast<std::uint32_t>(text.size()));
  } else if ((type == TypeBlob || type == TypeLargeObject) && value.state == StatusPresent) {
    Database& db = *rs.database;
    std::vector<std::uint8_t> data;
    const std::int32_t reference = PayloadInt32(value);
    const std::int64_t size =
        type == TypeLargeObject
            ? ReadLargeObject(db, reference, 0, &data)
            : ReadBlob(db, reference, static_cast<std::int32_t>(PayloadHighWord(value)), &data, 0);
    if (size > 0 && !data.empty())
      SetFieldData(value, std::move(data));
    else
      value.state = StatusNull;
  }
  if (value.state == StatusNull) ClearValueBytes(value);
  return text;
}

// The sources of the Derived recordset `rs` keep what they decode, as a
// join or a cross product repeats their rows: of its current record alone a
// source whose rows that name one of its records follow each other, while
// they are not read again later. Once, and again when `rs` turns out to be
// read again.
void KeepSourcesValues(Recordset& rs) {
  rs.derived.sourcesKeep = rs.derived.repeated ? 2 : 1;
  const std::vector<std::uint8_t>& runs = rs.derived.inRuns;
  for (std::size_t s = 0; s < rs.derived.sources.size(); ++s) {
    Recordset& source = *rs.derived.sources[s];
    const bool inRuns = !rs.derived.repeated && s < runs.size() && runs[s] != 0;
    if (!inRuns) {
      KeepDecodedValues(source);
    } else if (source.kind == TableCursor && !source.walk.keepsDecoded) {
      source.walk.keepsDecoded = true;
      source.walk.decoded.oneRecord = true;
    }
  }
}

// Whether a read of `column` of the Derived recordset `rs`, whose cursor is
// set, goes on as a read of its row (no range error, no LOOKUP text).
bool ReadsOwnRow(const Recordset& rs, std::int32_t column) {
  return rs.kind == Derived && ColumnInRange(rs, column) &&
         (rs.columns[static_cast<std::size_t>(column)].lookup == 0 || ColumnLookup(rs, column) == nullptr);
}

// A Derived column names its source's column; where that source is Derived
// too (a result over a join), the read follows the chain here, one row slot
// after the other, and reads the stored value once at its end, rather than
// through a nested read at every step: every value of such a result is read
// this way.
std::u16string ReadDerivedRow(Recordset& rs, std::int32_t column, FieldValue& value) {
  Recordset* at = &rs;
  for (;;) {
    const std::span<const std::uint8_t> row = RowBytes(std::as_const(*at), at->cursor);
    if (row.empty()) {
      SetError(*at->database, ErrNoCurrentRecord);
      value.state = StatusNoRecord;
      return std::u16string();
    }
    const RecordsetColumn& c = at->columns[static_cast<std::size_t>(column)];
    if (c.formula != 0) {
      // The formula language evaluates it on the current row.
      const auto evaluate = RegisteredFormulaCalls().evaluateComputedColumn;
      if (evaluate != nullptr) return evaluate(*at, column, value);
      SetError(*at->database, ErrComputedFormula);
      at->database->lastErrorText = u"berechnete Spalte " + c.name + u": die Formelsprache ist nicht angemeldet";
      value.type = c.type;
      value.state = StatusNull;
      return std::u16string();
    }
    const std::int32_t offset = c.offset;
    const std::int32_t sourceIndex = c.source;
    std::int32_t sourceCursor = 0;
    if (offset >= 0 && offset + 4 <= static_cast<std::int32_t>(row.size()))
      sourceCursor = ReadI32(row.data() + offset);
    if (sourceCursor == 0 || sourceIndex < 1 || sourceIndex > static_cast<std::int32_t>(at->derived.sources.size())) {
      // The missing side of an outer join reads as an empty text.
      ClearValueBytes(value);
      value.state = StatusPresent;
      value.type = TypeText;
      return std::u16string();
    }
    Recordset& source = *at->derived.sources[static_cast<std::size_t>(sourceIndex - 1)];
    // A join repeats the rows of its sources: they keep what they decode,
    // the outer side of a join only its current record while the join's own
    // rows are not read again later.
    if ((at->derived.sources.size() > 1 || at->derived.repeated) &&
        at->derived.sourcesKeep != (at->derived.repeated ? 2 : 1))
      KeepSourcesValues(*at);
    source.cursor = sourceCursor;
    if (!ReadsOwnRow(source, c.sourceColumn)) return GetFieldValue(source, c.sourceColumn, value);
    column = c.sourceColumn;
    at = &source;
  }
}

// The large object of a new value written, the old one's id kept in
// `staleObject` to go once the record no longer names it.
void StageLargeObject(Database& db, FieldValue& value, const FieldValue& old, bool oldPresent, bool carriesData,
                      std::int32_t& staleObject, std::int32_t& newObject) {
  // The old object goes whatever takes its place, so that none is
  // orphaned by a value of another type; only once the record no longer
  // names it, so that a crash cannot leave the record naming a freed slot.
  if (oldPresent) staleObject = PayloadInt32(old);
  value.value.fill(0);
  if (carriesData) {
    std::int32_t id = 0;
    if (!value.data.empty()) id = WriteBigData(db.file.bigDataPath, value.data);
    if (id != 0) {
      NoteBigDataWritten(db);
      newObject = id;
      SetPayloadInt32(value, id);
      value.state = StatusPresent;
      value.type = TypeLargeObject;
    } else {
      value.state = StatusNull;
    }
  } else {
    value.state = StatusNull;
  }
}

// The BLOB of a new value written, the old one's area kept in `staleBlob`
// to go once the record no longer names it.
void StageBlob(Database& db, FieldValue& value, const FieldValue& old, bool oldPresent, bool carriesData,
               FreeArea& staleBlob, FreeArea& newBlob) {
  const std::int32_t oldReference = PayloadInt32(old);
  const std::int32_t oldLength = static_cast<std::int32_t>(PayloadHighWord(old));
  if (oldPresent && oldReference != 0 && oldReference != INT32_MIN && oldLength != 0)
    staleBlob = {oldReference < 0 ? -oldReference : oldReference, oldLength};
  value.value.fill(0);
  if (carriesData) {
    BlobRef out;
    std::int32_t reference = 0;
    if (!value.data.empty()) reference = WriteBlob(db, value.data, out);
    if (reference != 0) {
      newBlob = {out.reference, out.storedLength};
      SetPayloadInt32(value, reference);
      SetPayloadHighWord(value, static_cast<std::uint32_t>(out.storedLength));
      value.state = StatusPresent;
    } else {
      value.state = StatusNull;
    }
    value.type = TypeBlob;
  } else {
    value.state = StatusNull;
  }
}

void WriteStoredValue(Recordset& rs, std::int32_t column, FieldValue& value, std::u16string_view text,
                      bool force) {
  Database& db = *rs.database;
  if (StandsOnDeletedRecord(rs)) return;
  LockDatabase(db);
  NoteRecordsWritten(db.record);
  LoadRecordIntoCache(db, rs);
  std::span<std::uint8_t> record = CachedRecord(db, rs);
  const FieldType type = rs.columns[column].type;
  const std::int32_t offset = rs.columns[column].offset;
  const bool writable = (type != TypeAutoNumber || force) && !RecordIsDeleted(record);
  // What the old value holds outside the record is released only once the
  // record no longer names it: the new text or BLOB is written first, then
  // the record, so that a kill leaves the old value or the new one and at
  // worst leaks space.
  std::int32_t staleObject = 0;
  TextRef staleText;
  TextRef newTextRef;
  FreeArea staleBlob;
  FreeArea newBlob;
  std::int32_t newObject = 0;
  if (writable) {
    const bool oldPresent = RecordHasValue(record, RecordBitmapAt, column);
    FieldValue old;
    CopySlot(record, offset, type, old);
    std::u16string newText(text);
    const bool carriesData = value.type == TypeBlob || value.type == TypeLargeObject;
    const bool dataColumn = type == TypeBlob || type == TypeLargeObject;
    if (value.type != type && type != TypeAutoNumber && !(dataColumn && carriesData))
      newText = ConvertValue(value, type, newText);
    if (type == TypeText) {
      const TextRef oldRef = ReadTextRef(old.value.data());
      if (oldPresent && oldRef.reference != 0 && oldRef.storedLength != 0) staleText = oldRef;
      TextRef ref;
      WriteText(db, newText, &ref, false);
      newTextRef = ref;
      value.value.fill(0);
      WriteTextRef(value.value.data(), ref);
    } else if (type == TypeLargeObject) {
      StageLargeObject(db, value, old, oldPresent, carriesData, staleObject, newObject);
    } else if (type == TypeBlob) {
      StageBlob(db, value, old, oldPresent, carriesData, staleBlob, newBlob);
    }
    const int width = StoredWidth(type);
    if (offset >= 0 && offset + width <= rs.rowSize)
      std::copy_n(value.value.begin(), width, record.begin() + offset);
    SetRecordHasValue(record, RecordBitmapAt, column, value.state == StatusPresent);
    const bool written = WriteAt(db, rs.cursor, record.data(), rs.rowSize) != 0;
    db.record.recordCacheExpiry = platform::CoarseNowMs() + WriteTrustMs;
    if (written) {
      FreeText(db, staleText.reference, staleText.storedLength);
      ReleaseArea(db, staleBlob.position, staleBlob.length);
      // The old object goes once the record naming the new one is committed.
      DeleteBigDataAfterCommit(db, staleObject);
    } else {
      // The record still names the old value; what was written for the new
      // one is named by nothing.
      TrustRecordCaches(db.record, db.file);
      db.record.recordCachePos = -1;
      FreeText(db, newTextRef.reference, newTextRef.storedLength);
      ReleaseArea(db, newBlob.position, newBlob.length);
      if (newObject != 0) DeleteBigData(db.file.bigDataPath, newObject);
    }
  }
  UnlockDatabase(db);
}

}  // namespace

std::u16string GetFieldValue(Recordset& rs, std::int32_t column, FieldValue& value) {
  Database& db = *rs.database;
  if (rs.cursor == 0) {
    SetError(db, ErrNoCurrentRecord);
    value.state = StatusNoRecord;
    return std::u16string();
  }
  if (!ColumnInRange(rs, column)) {
    SetError(db, ErrBadFieldNumber);
    value.state = StatusNull;
    return std::u16string();
  }
  if (rs.columns[static_cast<std::size_t>(column)].lookup != 0 && ColumnLookup(rs, column) != nullptr)
    return GetLookupText(rs, column, value);
  ClearValueBytes(value);
  switch (rs.kind) {
    case TableCursor: return ReadStoredValue(rs, column, value);
    case Materialized: return ReadMaterializedRow(rs, column, value);
    case Derived: return ReadDerivedRow(rs, column, value);
  }
  return std::u16string();
}

std::int32_t SetFieldValue(Recordset& rs, std::int32_t column, FieldValue& value,
                           std::u16string_view text, bool force) {
  Database& db = *rs.database;
  if (rs.cursor == 0) {
    SetError(db, ErrNoCurrentRecord);
    return 0;
  }
  if (column < 1) {
    SetError(db, ErrCannotEdit);
    return 0;
  }
  if (!ColumnInRange(rs, column)) {
    SetError(db, ErrBadFieldNumber);
    return 0;
  }
  if (rs.canEdit == 0 && rs.columns[column].editable != 1) {
    SetError(db, ErrCannotEdit);
    return 0;
  }
  if (!text.empty()) {
    value.type = TypeText;
    value.state = StatusPresent;
  }
  if (value.type == TypeText && ColumnLookup(rs, column) != nullptr) return SetLookupByText(rs, column, value, text);
  switch (rs.kind) {
    case TableCursor:
      WriteStoredValue(rs, column, value, text, force);
      return 0;
    case Derived: {
      if (rs.columns[column].editable == 0) return 0;
      if (rs.columns[column].formula != 0) return 0;
      const std::span<const std::uint8_t> row = RowBytes(std::as_const(rs), rs.cursor);
      if (row.empty()) return 0;
      const std::int32_t offset = rs.columns[column].offset;
      const std::int32_t sourceIndex = rs.columns[column].source;
      if (offset < 0 || offset + 4 > static_cast<std::int32_t>(row.size())) return 0;
      if (sourceIndex < 1 || sourceIndex > static_cast<std::int32_t>(rs.derived.sources.size())) return 0;
      const std::int32_t sourceCursor = ReadI32(row.data() + offset);
      if (sourceCursor == 0) return 0;
      Recordset& source = *rs.derived.sources[static_cast<std::size_t>(sourceIndex - 1)];
      source.cursor = sourceCursor;
      return SetFieldValue(source, rs.columns[column].sourceColumn, value, text, false);
    }
    case Materialized: return 0;
  }
  return 0;
}

std::u16string GetFieldValueByName(Recordset& rs, std::u16string_view name, FieldValue& value) {
  const std::int32_t column = FindField(rs, name);
  if (column == 0 || column > rs.totalColumns) {
    value.state = StatusNull;
    SetError(*rs.database, ErrBadFieldNumber);
    return std::u16string();
  }
  return GetFieldValue(rs, column, value);
}

std::int32_t SetFieldValueByName(Recordset& rs, std::u16string_view name, FieldValue& value,
                                 std::u16string_view text) {
  const std::int32_t column = FindField(rs, name);
  if (column == 0) {
    SetError(*rs.database, ErrBadFieldNumber);
    return 0;
  }
  return SetFieldValue(rs, column, value, text, false);
}

StoredNumberPlace PlaceStoredNumber(const Recordset& rs, std::int32_t column, FieldType type, int width) {
  if (rs.kind != TableCursor || width <= 0 || type == TypeText || type == TypeBlob || type == TypeLargeObject ||
      column < 1 || column > rs.totalColumns || static_cast<std::size_t>(column) >= rs.columns.size())
    return {};
  const RecordsetColumn& c = rs.columns[static_cast<std::size_t>(column)];
  if (c.lookup != 0 || c.type != type || c.offset < 0 || c.offset + width > rs.rowSize) return {};
  return {column, c.offset, width};
}

FieldType GetFieldType(const Recordset& rs, std::int32_t column) {
  if (column < 1 || column > rs.visibleColumns || column >= static_cast<std::int32_t>(rs.columns.size()))
    return 0;
  return rs.columns[column].type;
}

std::int32_t LocateText(Recordset& rs, std::int32_t column, std::u16string_view text) {
  if (column < 1 || column > rs.visibleColumns) return 0;
  FieldValue wanted;
  wanted.type = TypeText;
  wanted.state = StatusPresent;
  const std::u16string wantedText = ConvertValue(wanted, rs.columns[static_cast<std::size_t>(column)].type, text);
  const auto matches = [&]() {
    FieldValue v;
    const std::u16string t = GetFieldValue(rs, column, v);
    return CompareValues(v, wanted, t, wantedText) == 0;
  };
  const std::int32_t start = rs.cursor;
  while (MoveNext(rs) != 0) {
    if (matches()) return 1;
  }
  rs.cursor = 0;
  while (MoveNext(rs) != 0) {
    if (matches()) return 1;
  }
  rs.cursor = start;
  return 0;
}
