// Adding and deleting records (record_edit.h has the rules of the chain);
// this file owns the memory of the last append.
//
// What must stay true:
// 1. The last append is remembered only inside a lock section, and used
//    only inside that section while nothing was written since its counters'
//    write: then the file holds exactly the header and the last record's
//    head it kept.
// 2. A record appended is whole in the file before the link to it is
//    written; the record buffer then holds it as written, trusted for
//    1,000 ms without a new read.
// 3. Every write of a record counts as this handle's own (NoteRecordsWritten),
//    so that no row snapshot taken before it is read again.

#include "engine/record/record_edit.h"

#include <algorithm>
#include <cassert>
#include <span>
#include <string>

#include "engine/record/attribute_block.h"
#include "engine/store/blob.h"
#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/file/file_lock.h"
#include "engine/file/journal.h"
#include "engine/store/large_object.h"
#include "engine/le_bytes.h"
#include "engine/record/string_pool.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"
#include "engine/upward_calls.h"
#include "values/utf8.h"

namespace {

// The rows of a Derived recordset are the query engine's: it adds and
// removes them through their sources. Without it nothing changes.
bool DerivedRowsMissing(Database& db, bool filled, ErrorCode code) {
  if (filled) return false;
  SetError(db, code, u"Zeilen über Quellen brauchen die Abfragemaschine, die nicht angemeldet ist");
  return true;
}

std::int32_t AppendDerivedRow(Recordset& rs) {
  const QueryCalls& calls = RegisteredQueryCalls();
  if (DerivedRowsMissing(*rs.database, calls.appendDerivedRow != nullptr, ErrCannotAdd)) return 0;
  return calls.appendDerivedRow(rs);
}

std::int32_t InsertDerivedRowValues(Recordset& rs, const FieldValueSet& values) {
  const QueryCalls& calls = RegisteredQueryCalls();
  if (DerivedRowsMissing(*rs.database, calls.insertDerivedRowValues != nullptr, ErrCannotAdd)) return 0;
  return calls.insertDerivedRowValues(rs, values);
}

std::int32_t RemoveDerivedRow(Recordset& rs) {
  Database& db = *rs.database;
  // A cursor that names no row is refused as for rows held in memory.
  if (RowPlace(rs, rs.cursor) < 0) {
    SetError(db, ErrNoCurrentRecord);
    return 0;
  }
  const QueryCalls& calls = RegisteredQueryCalls();
  if (DerivedRowsMissing(db, calls.removeDerivedRow != nullptr, ErrLayerCallMissing)) return 0;
  return calls.removeDerivedRow(rs);
}

// How long a freshly appended record may be read from the record buffer.
constexpr std::int64_t AppendTrustMs = 1000;

bool IsRecordPosition(std::int32_t position) { return position >= kFileHeaderSize; }

bool IsChainEnd(std::int32_t position) { return position == 0 || IsRecordPosition(position); }

// The next link of the record at `position`, read from the file.
std::int32_t StoredNextLink(Database& db, std::int32_t position) {
  std::array<std::uint8_t, RecordHeadSize> head{};
  ReadRecordBytes(db, position, head.data(), RecordHeadSize);
  return RecordNextPosition(head);
}

// A record of `length` bytes at `position` that lies whole inside the file.
bool RecordInFile(Database& db, std::int32_t position, std::int32_t length) {
  return IsRecordPosition(position) && ReachesOnlyIntoFile(db, std::int64_t{position} + length);
}

// A process killed after it linked a new record and before it wrote the
// counters leaves records behind the one the header names last. They are
// followed to the real end (bounded by what the file can hold, and by a
// cycle check) and the counters are mended under the lock, so that the next
// append links behind the real end and nothing is unlinked. False (with
// `lastError`) when the records behind the last one lead nowhere sound.
bool MendChainEnd(Recordset& rs, TableHeader& h) {
  Database& db = *rs.database;
  if (h.lastRecord == 0) return true;
  std::int32_t next = StoredNextLink(db, h.lastRecord);
  if (next == 0) return true;
  const std::int64_t fileLength = std::max<std::int64_t>(DatabaseFileLength(db), 0);
  const std::int64_t mostRecords = fileLength / rs.rowSize + 1;
  ChainGuard guard;
  std::int32_t last = h.lastRecord;
  std::int32_t behind = 0;
  while (next != 0) {
    if (!RecordInFile(db, next, rs.rowSize) || next == h.lastRecord || guard.Revisits(next) ||
        behind >= mostRecords) {
      SetError(db, ErrTableNotFound, u"beschädigt: " + rs.source);
      return false;
    }
    last = next;
    ++behind;
    next = StoredNextLink(db, last);
  }
  if (LockDatabase(db) != 0) return false;
  TrustRecordCaches(db.record, db.file);
  ++db.record.chainEdits;
  h.lastRecord = last;
  if (h.recordCount <= INT32_MAX - behind) h.recordCount += behind;
  if (rs.recordCount >= 0 && rs.recordCount <= INT32_MAX - behind) rs.recordCount += behind;
  StoreTableCounters(db, rs.walk.tablePosition, h);
  UnlockDatabase(db);
  return true;
}

// Whether the lock section of this handle's last append is still the one
// held: no other process can have written since, whatever this one wrote.
bool LastAppendSection(const Database& db) {
  const RecordState::LastAppend& last = db.record.lastAppend;
  return last.tablePosition != 0 && db.file.lockDepth > 0 && last.section.Holds(db.file);
}

// Whether this handle's last append still describes the file: it ran in the
// lock section still held, on `tablePosition`, and nothing was written since
// its counters (every write of this handle, a page load or a dropped cache
// voids its stamp of the bytes).
bool LastAppendStands(const Database& db, std::int32_t tablePosition) {
  return LastAppendSection(db) && db.record.lastAppend.tablePosition == tablePosition &&
         db.record.lastAppend.bytes.Holds(db.file);
}

// The whole header of the cursor's table, its counters true to the chain's
// end. False (with `lastError`) when it cannot describe the records this
// recordset reads and writes: a record written with another length, or
// linked to a position that is no record, would damage the file.
bool LoadCursorTable(Recordset& rs, TableHeader& h, bool* lastHeadKnown = nullptr) {
  Database& db = *rs.database;
  // Under one lock, appends one after another read back only what the one
  // before wrote: the header and the last record's head are taken from it.
  const bool remembered = LastAppendStands(db, rs.walk.tablePosition);
  if (lastHeadKnown != nullptr) *lastHeadKnown = false;
  if (remembered) {
    h = db.record.lastAppend.header;
    // The header's read would have looked at the read clock: through a long
    // run of appends the lock holder's heartbeat must still beat when due.
    RunReadClock(db);
  }
  if ((!remembered && !LoadTableHeader(db, rs.walk.tablePosition, h)) || h.recordCount < 0 ||
      h.recordLength != rs.rowSize || rs.rowSize < RecordHeadSize ||
      rs.rowSize > RecordBufferSize || !IsChainEnd(h.firstRecord) || !IsChainEnd(h.lastRecord) ||
      (h.firstRecord == 0) != (h.lastRecord == 0)) {
    SetError(db, ErrTableNotFound, u"beschädigt: " + rs.source);
    return false;
  }
  if (remembered && h.lastRecord == 0) return true;
  if (remembered && RecordNextPosition(db.record.lastAppend.lastHead) == 0 &&
      h.lastRecord == db.record.lastAppend.header.lastRecord) {
    if (lastHeadKnown != nullptr) *lastHeadKnown = true;
    return true;
  }
  return MendChainEnd(rs, h);
}

bool SlotFits(const Recordset& rs, std::int32_t column) {
  const std::int32_t offset = rs.columns[column].offset;
  return offset >= RecordHeadSize &&
         offset + StoredWidth(rs.columns[column].type) <= rs.rowSize;
}

// The next auto-number; the counter wraps instead of overflowing.
std::int32_t NextAutoNumber(TableHeader& h) {
  h.autoNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(h.autoNumber) + 1u);
  return h.autoNumber;
}

void StoreAutoNumber(const Recordset& rs, TableHeader& h, std::span<std::uint8_t> record,
                     std::int32_t column) {
  WriteI32(record.data() + rs.columns[column].offset, NextAutoNumber(h));
  SetRecordHasValue(record, RecordBitmapAt, column, true);
}

// Releases what a record's values hold outside the record: texts, BLOB areas
// and large objects.
void FreeRecordValues(Recordset& rs, std::span<const std::uint8_t> record) {
  Database& db = *rs.database;
  for (std::int32_t i = 1; i <= rs.visibleColumns; ++i) {
    if (!SlotFits(rs, i) || !RecordHasValue(record, RecordBitmapAt, i)) continue;
    const std::uint8_t* slot = record.data() + rs.columns[i].offset;
    switch (rs.columns[i].type) {
      case TypeText: {
        const TextRef ref = ReadTextRef(slot);
        FreeText(db, ref.reference, ref.storedLength);
        break;
      }
      case TypeBlob: {
        const std::int32_t reference = ReadI32(slot);
        const std::int32_t length = ReadI32(slot + 4);
        if (reference != INT32_MIN)
          ReleaseArea(db, reference < 0 ? -reference : reference, length);
        break;
      }
      case TypeLargeObject: {
        const std::int32_t id = ReadI32(slot);
        // The object goes once the record's unlinking is committed.
        DeleteBigDataAfterCommit(db, id);
        break;
      }
      default: break;
    }
  }
}

// What the append that just wrote the counters `h` and linked `record` left,
// for the next append of the same lock section; `stands` false when the
// write failed or no lock is held (then it is forgotten).
void RememberAppend(Database& db, std::int32_t tablePosition, const TableHeader& h,
                    std::span<const std::uint8_t> record, bool stands) {
  RecordState::LastAppend& last = db.record.lastAppend;
  if (!stands || record.size() < RecordHeadSize) {
    last.tablePosition = 0;
    return;
  }
  assert(db.file.lockDepth > 0 && "an append is remembered only inside the lock section it ran in");
  last.tablePosition = tablePosition;
  last.header = h;
  std::copy_n(record.begin(), RecordHeadSize, last.lastHead.begin());
  last.section = TakeFileStamp(db.file, StampKind::LockSection);
  last.bytes = TakeFileStamp(db.file, StampKind::SectionBytes);
}

// Links the record, already written whole at `position`, behind the last
// record and writes the counters: the record is whole before anything
// points to it. `loaded` is the header as the append loaded it, before the
// auto-numbers moved. Returns the new position, 0 when it could not be linked.
std::int32_t LinkNewRecord(Recordset& rs, const TableHeader& loaded, TableHeader& h,
                           std::span<std::uint8_t> record, std::int32_t position, bool lastHeadKnown) {
  Database& db = *rs.database;
  if (h.lastRecord != 0) {
    std::array<std::uint8_t, RecordHeadSize> head{};
    // The head the last append wrote holds while its lock section does: this
    // append's own writes went to new blocks and texts, never over a record
    // the chain holds.
    const bool known = lastHeadKnown && LastAppendSection(db) && h.lastRecord == db.record.lastAppend.header.lastRecord &&
                       (std::int64_t{position} + rs.rowSize <= h.lastRecord || position >= std::int64_t{h.lastRecord} + RecordHeadSize);
    if (known) {
      head = db.record.lastAppend.lastHead;
    } else {
      ReadRecordBytes(db, h.lastRecord, head.data(), RecordHeadSize);
    }
    // The header was mended when it was loaded; a last record that links
    // on now would lose what it links to.
    const bool linksOn = RecordNextPosition(head) != 0;
    if (linksOn) SetError(db, ErrTableNotFound, u"beschädigt: " + rs.source);
    SetRecordNextPosition(head, position);
    if (linksOn || WriteAt(db, h.lastRecord, head.data(), RecordHeadSize) == 0) {
      AddFreeArea(db, position, rs.rowSize);
      FreeRecordValues(rs, record);
      return 0;
    }
  }
  if (rs.recordCount >= 0) rs.recordCount += 1;
  h.recordCount += 1;
  h.lastRecord = position;
  if (h.firstRecord == 0) h.firstRecord = position;
  RememberAppend(db, rs.walk.tablePosition, h, record,
                 StoreTableCounters(db, rs.walk.tablePosition, h) && db.file.lockDepth > 0);
  NoteRecordAppended(rs, loaded, h, position);

  NoteRecordsWritten(db.record);
  ReleaseRecordBuffer(db.record);
  std::copy(record.begin(), record.end(), db.record.recordCache.begin());
  TrustRecordCaches(db.record, db.file);
  db.record.recordCachePos = position;
  db.record.recordCacheExpiry = CoarseClockMs(db) + AppendTrustMs;
  rs.cursor = position;
  rs.endFlag = 0;
  rs.walk.deletedCursor = 0;
  return position;
}

// Writes the complete record to a new area and links it.
std::int32_t WriteAndLinkRecord(Recordset& rs, const TableHeader& loaded, TableHeader& h,
                                std::span<std::uint8_t> record, bool lastHeadKnown) {
  const std::int32_t position = WriteNewBlock(*rs.database, record.data(), rs.rowSize);
  if (position == 0) {
    FreeRecordValues(rs, record);
    return 0;
  }
  return LinkNewRecord(rs, loaded, h, record, position, lastHeadKnown);
}


// Whether a column takes a default value: auto-numbers, BLOBs and large
// objects never do.
bool TakesDefault(const Recordset& rs, std::int32_t column) {
  const FieldType type = rs.columns[column].type;
  return type != TypeAutoNumber && type != TypeBlob && type != TypeLargeObject && SlotFits(rs, column);
}

// The first column with a default value, 0 when there is none.
std::int32_t ColumnWithDefault(Recordset& rs, const AttributeBlock& defaults) {
  const std::int32_t last = std::min<std::int32_t>(rs.visibleColumns, MaxColumns);
  for (std::int32_t i = 1; i <= last; ++i) {
    if (TakesDefault(rs, i) && defaults.entries[i].reference != 0) return i;
  }
  return 0;
}

// The table's default texts. False when no column takes one; a block that
// cannot be unpacked gives none, and the record itself can still be added.
bool LoadDefaults(Recordset& rs, const TableHeader& h, AttributeBlock& defaults) {
  if (h.defaultBlock == 0) return false;
  if (!LoadAttributeBlock(*rs.database, h.defaultBlock, defaults)) return false;
  return ColumnWithDefault(rs, defaults) != 0;
}

// Fills the zeroed record's defaulted columns with the values of their
// default texts: a column whose default fails, or a text column whose default
// is empty, stays null. A text is written before the record that names it.
void FillDefaults(Recordset& rs, const AttributeBlock& defaults, std::span<std::uint8_t> record,
                  std::u16string (*evaluate)(std::u16string_view, FieldType, FieldValue&)) {
  Database& db = *rs.database;
  const std::int32_t last = std::min<std::int32_t>(rs.visibleColumns, MaxColumns);
  for (std::int32_t i = 1; i <= last; ++i) {
    const TextRef& entry = defaults.entries[i];
    if (!TakesDefault(rs, i) || entry.reference == 0) continue;
    const FieldType type = rs.columns[i].type;
    const std::u16string expression = ReadText(db, entry.reference, entry.storedLength);
    FieldValue value;
    const std::u16string text = evaluate(expression, type, value);
    if (value.state != StatusPresent) continue;
    std::uint8_t* slot = record.data() + rs.columns[i].offset;
    if (type == TypeText) {
      if (text.empty()) continue;
      TextRef ref;
      WriteText(db, text, &ref, false);
      if (ref.reference == 0) continue;
      WriteTextRef(slot, ref);
    } else {
      std::copy_n(value.value.begin(), StoredWidth(type), slot);
    }
    SetRecordHasValue(record, RecordBitmapAt, i, true);
  }
}

// Whether column i gets the value of the set: given, of the column's type,
// and not an auto-number.
bool TakesValue(const Recordset& rs, const FieldValueSet& values, std::int32_t i) {
  const std::int32_t given = std::clamp<std::int32_t>(values.count, 0, MaxColumns);
  return i <= given && rs.columns[i].type != TypeAutoNumber && SlotFits(rs, i) &&
         values.values[i].type == rs.columns[i].type;
}

// Fills the zeroed record with the auto-numbers and the values of the set;
// texts of a directly storing database take their references from `joined`.
void FillRecord(Recordset& rs, TableHeader& h, const FieldValueSet& values,
                const std::array<TextRef, 256>& joined, bool storeDirectly,
                std::span<std::uint8_t> record) {
  Database& db = *rs.database;
  for (std::int32_t i = 1; i <= rs.visibleColumns; ++i) {
    const FieldType type = rs.columns[i].type;
    if (type == TypeAutoNumber) {
      if (SlotFits(rs, i)) StoreAutoNumber(rs, h, record, i);
      continue;
    }
    if (!TakesValue(rs, values, i)) continue;
    const FieldValue& value = values.values[i];
    std::uint8_t* slot = record.data() + rs.columns[i].offset;
    bool present = false;
    if (type == TypeText) {
      TextRef ref = joined[i];
      if (!storeDirectly) WriteText(db, values.texts[i], &ref, false);
      WriteTextRef(slot, ref);
      present = true;
    } else if (type == TypeBlob) {
      // The contents are stored anew: a reference given in the value bytes
      // could point at any area of the file.
      BlobRef out;
      const std::int32_t reference =
          value.state == StatusPresent && !value.data.empty() ? WriteBlob(db, value.data, out) : 0;
      if (reference != 0) {
        WriteI32(slot, reference);
        WriteI32(slot + 4, out.storedLength);
        present = true;
      }
    } else if (type == TypeLargeObject) {
      const std::int32_t id = value.state == StatusPresent && !value.data.empty()
                                  ? WriteBigData(db.file.bigDataPath, value.data)
                                  : 0;
      if (id != 0) {
        NoteBigDataWritten(db);
        WriteI32(slot, id);
        present = true;
      }
    } else {
      std::copy_n(value.value.begin(), StoredWidth(type), slot);
      present = value.state == StatusPresent;
    }
    SetRecordHasValue(record, RecordBitmapAt, i, present);
  }
}

}  // namespace

std::int32_t AppendRecord(Recordset& rs) {
  Database& db = *rs.database;
  if (rs.canAdd == 0) {
    SetError(db, ErrCannotAdd);
    return 0;
  }
  // Rows held in memory are a copy of what a query found: nothing is added
  // to them. A query's row over its sources is added through them.
  if (rs.kind == Materialized) return 0;
  if (rs.kind == Derived) return AppendDerivedRow(rs);
  const ClockBurst burst(db);
  TableHeader h;
  bool lastHeadKnown = false;
  if (!LoadCursorTable(rs, h, &lastHeadKnown)) return 0;
  const TableHeader loaded = h;
  AttributeBlock defaults;
  const bool hasDefaults = LoadDefaults(rs, h, defaults);
  const auto evaluate = RegisteredFormulaCalls().evaluateExpressionText;
  if (hasDefaults && evaluate == nullptr) {
    SetError(db, ErrComputedFormula,
             u"Standardwert von " + rs.columns[ColumnWithDefault(rs, defaults)].name +
                 u": die Formelsprache ist nicht angemeldet");
    return 0;
  }
  GuardedBlock block = AllocateGuarded(db, rs.rowSize, 0);
  if (!block) return 0;
  std::span<std::uint8_t> record(block.get(), static_cast<std::size_t>(rs.rowSize));
  for (std::int32_t i = 1; i <= rs.visibleColumns; ++i) {
    if (rs.columns[i].type == TypeAutoNumber && SlotFits(rs, i)) StoreAutoNumber(rs, h, record, i);
  }
  if (hasDefaults) FillDefaults(rs, defaults, record, evaluate);
  return WriteAndLinkRecord(rs, loaded, h, record, lastHeadKnown);
}

namespace {

// The texts joined in one block, placed at `at`: their references become
// positions. Only the record's columns can have one.
void PlaceJoinedTexts(const Recordset& rs, std::array<TextRef, 256>& joined, std::int32_t at) {
  const std::int32_t last = std::min<std::int32_t>(rs.visibleColumns, static_cast<std::int32_t>(joined.size()) - 1);
  for (std::int32_t i = 1; i <= last; ++i) {
    if (joined[i].storedLength != 0) joined[i].reference += at;
  }
}

}  // namespace

std::int32_t InsertRecordValues(Recordset& rs, const FieldValueSet& values) {
  Database& db = *rs.database;
  if (rs.canAdd == 0) {
    SetError(db, ErrCannotAdd);
    return 0;
  }
  if (rs.kind == Materialized) return 0;
  if (rs.kind == Derived) return InsertDerivedRowValues(rs, values);
  const ClockBurst burst(db);
  TableHeader h;
  bool lastHeadKnown = false;
  if (!LoadCursorTable(rs, h, &lastHeadKnown)) return 0;
  const TableHeader loaded = h;

  // A database that stores every text directly gets the texts of the record
  // in one block; each text then is its own stretch of it.
  std::array<TextRef, 256> joined{};
  const bool storeDirectly = db.store.compressTexts == 0 && db.store.directTexts != 0;
  std::string bytes;
  bool writesBlob = false;
  for (std::int32_t i = 1; i <= rs.visibleColumns; ++i) {
    if (!TakesValue(rs, values, i)) continue;
    if (rs.columns[i].type == TypeBlob) writesBlob = true;
    if (!storeDirectly || rs.columns[i].type != TypeText) continue;
    // As WriteText: a text ends at its first U+0000, since stored texts end
    // at their first 0 byte and one that began with it would read as a
    // compressed stream.
    const std::size_t at = bytes.size();
    AppendUtf8(bytes, StoredPart(values.texts[i]));
    if (bytes.size() == at) continue;
    joined[i] = {static_cast<std::int32_t>(at), static_cast<std::int32_t>(bytes.size() - at)};
  }
  const std::int32_t textLength = static_cast<std::int32_t>(bytes.size());

  // When no free area can take the text block nor the record, and no BLOB
  // goes between them, both go to the end of the file with the record right
  // behind the texts: one write then puts the same bytes in the same places
  // as two.
  const bool together = textLength > 0 && !writesBlob && db.file.largestFreeArea < textLength &&
                        db.file.largestFreeArea < rs.rowSize;
  if (!together) {
    GuardedBlock block = AllocateGuarded(db, rs.rowSize, 0);
    if (!block) return 0;
    std::span<std::uint8_t> record(block.get(), static_cast<std::size_t>(rs.rowSize));
    if (textLength > 0) {
      const std::int32_t at =
          WriteNewBlock(db, reinterpret_cast<const std::uint8_t*>(bytes.data()), textLength);
      if (at == 0) return 0;
      PlaceJoinedTexts(rs, joined, at);
    }
    FillRecord(rs, h, values, joined, storeDirectly, record);
    return WriteAndLinkRecord(rs, loaded, h, record, lastHeadKnown);
  }

  const std::int32_t blockLength = textLength + rs.rowSize;
  GuardedBlock block = AllocateGuarded(db, blockLength, 0);
  if (!block) return 0;
  std::copy(bytes.begin(), bytes.end(), block.get());
  std::span<std::uint8_t> record(block.get() + textLength, static_cast<std::size_t>(rs.rowSize));
  // The end of the file must not move between choosing the place and the
  // write.
  if (LockDatabase(db) != 0) return 0;
  const std::int32_t at = EndOfFileFor(db, blockLength);
  std::int32_t result = 0;
  if (at != 0) {
    PlaceJoinedTexts(rs, joined, at);
    FillRecord(rs, h, values, joined, storeDirectly, record);
    if (WriteAt(db, at, block.get(), blockLength) != 0) {
      result = LinkNewRecord(rs, loaded, h, record, at + textLength, lastHeadKnown);
    } else {
      // The texts were never stored: only what the record holds elsewhere
      // is released.
      const std::int32_t last = std::min<std::int32_t>(rs.visibleColumns, static_cast<std::int32_t>(joined.size()) - 1);
      for (std::int32_t i = 1; i <= last; ++i) {
        if (joined[i].storedLength != 0) SetRecordHasValue(record, RecordBitmapAt, i, false);
      }
      FreeRecordValues(rs, record);
    }
  }
  UnlockDatabase(db);
  return result;
}

namespace {

// An in-memory row removed: its texts leave the pool with it, and the row
// before it becomes current.
std::int32_t RemoveHeldRow(Recordset& rs) {
  Database& db = *rs.database;
  const std::int32_t place = RowPlace(rs, rs.cursor);
  if (place < 0) {
    SetError(db, ErrNoCurrentRecord);
    return 0;
  }
  ReleaseRowStrings(rs, 1);
  FreeRowBuffer(rs, rs.cursor);
  rs.held.rows.erase(rs.held.rows.begin() + place);
  if (rs.recordCount > 0) rs.recordCount -= 1;
  rs.cursor = place > 0 ? rs.held.rows[static_cast<std::size_t>(place - 1)] : 0;
  rs.endFlag = rs.cursor != 0 ? 0 : 255;
  return 0;
}

// The table's counters, then the link that passes over the record (see
// RemoveRecord for the order).
void WriteUnlink(Recordset& rs, TableHeader& h, std::int32_t previous, std::int32_t next, bool isLast) {
  Database& db = *rs.database;
  std::array<std::uint8_t, 4> link{};
  std::array<std::uint8_t, TableHeaderSize> counters{};
  if (previous == 0) {
    h.firstRecord = isLast ? 0 : next;
    if (isLast) h.lastRecord = 0;
    EncodeTableHeader(h, counters);
    WriteAtMayGoFirst(db, rs.walk.tablePosition, counters.data(), TableCountersSize);
  } else {
    if (isLast) h.lastRecord = previous;
    EncodeTableHeader(h, counters);
    WriteAtMayGoFirst(db, rs.walk.tablePosition, counters.data(), TableCountersSize);
    WriteI32(link.data(), isLast ? 0 : next);
    // A record buffer that holds the record before would keep its old link
    // and lead a walk back to the freed record.
    if (db.record.recordCachePos == previous) db.record.recordCachePos = -1;
    WriteAt(db, previous, link.data(), 4);
  }
}

}  // namespace

std::int32_t RemoveRecord(Recordset& rs, std::int32_t keepHeader) {
  Database& db = *rs.database;
  if (rs.canEdit == 0 || rs.cursor == 0) {
    SetError(db, ErrCannotEdit);
    return 0;
  }
  if (rs.kind == Materialized) return RemoveHeldRow(rs);
  if (rs.kind == Derived) return RemoveDerivedRow(rs);
  if (StandsOnDeletedRecord(rs)) {
    SetError(db, ErrAlreadyDeleted);
    return 0;
  }
  const std::int32_t position = rs.cursor;
  const ClockBurst burst(db);
  TrustRecordCaches(db.record, db.file);
  NoteRecordsWritten(db.record);
  if (db.record.recordCachePos == position) db.record.recordCachePos = -1;
  TableHeader h;
  if (!LoadCursorTable(rs, h)) return 0;
  // The delete's counters may reach the file ahead of its other writes, by a
  // way of their own: what the last append left is forgotten here instead of
  // being trusted on the file layer's count of changes alone.
  db.record.lastAppend.tablePosition = 0;
  if (!IsRecordPosition(position)) {
    SetError(db, ErrNoCurrentRecord, u"Datensatz gehört nicht zur Tabelle " + rs.source);
    return 0;
  }
  GuardedBlock block = AllocateGuarded(db, rs.rowSize, 0);
  if (!block) return 0;
  std::span<std::uint8_t> record(block.get(), static_cast<std::size_t>(rs.rowSize));
  ReadRecordBytes(db, position, record.data(), rs.rowSize);
  if (RecordIsDeleted(record)) {
    SetError(db, ErrAlreadyDeleted);
    return 0;
  }
  // Only a record of the chain may be unlinked and freed: a stale cursor
  // may stand on an area that meanwhile holds other data.
  const std::int32_t previous = FindPreviousForDelete(db, rs, position, h);
  if (previous < 0 || (previous == 0 && position != h.firstRecord)) {
    SetError(db, ErrNoCurrentRecord, u"Datensatz gehört nicht zur Tabelle " + rs.source);
    return 0;
  }

  const std::int32_t next = RecordNextPosition(record);
  const bool isLast = position == h.lastRecord;
  const TableHeader before = h;
  record[RecordBitmapAt] |= 1;
  // A count that is already 0 stays 0: a negative count marks a linked table.
  if (h.recordCount > 0) h.recordCount -= 1;
  if (rs.recordCount > 0) rs.recordCount -= 1;

  // Unlinking keeps a walkable chain after every single write, and the
  // counters are written first: a kill between the two writes leaves the
  // record still linked and whole under a count one too low, never a chain
  // that ends before its count. A header that names the record's
  // predecessor as last while the record still follows it is mended by the
  // next append or delete. So the counters of a run of deletes may reach the
  // file ahead of all their links, once: a kill then leaves records still
  // linked under a count too low by as many, each whole (its values are let
  // go only after its link is written), as a kill between the two writes
  // of each single delete would.
  WriteUnlink(rs, h, previous, next, isLast);
  NoteRecordUnlinked(rs, before, h, position, previous, next);

  const bool keepHead = keepHeader != 0 || h.useCount != 1;
  if (keepHead) WriteAt(db, position + RecordBitmapAt, record.data() + RecordBitmapAt, 1);
  FreeRecordValues(rs, record);
  if (keepHead) {
    AddFreeArea(db, position + RecordHeadSize, rs.rowSize - RecordHeadSize);
  } else {
    AddFreeArea(db, position, rs.rowSize);
  }
  // The cursor stays on the deleted position; what it needs of the record
  // from now on is kept here, since the area may soon hold other data.
  rs.walk.deletedCursor = position;
  rs.walk.deletedNext = next;
  return 0;
}

std::int32_t AddRecord(Recordset& rs) {
  Database& db = *rs.database;
  if (LockDatabase(db) != 0) return 0;
  const std::int32_t result = AppendRecord(rs);
  UnlockDatabase(db);
  return result;
}

std::int32_t DeleteRecord(Recordset& rs, std::int32_t keepHeader) {
  Database& db = *rs.database;
  if (LockDatabase(db) != 0) return 0;
  const std::int32_t result = RemoveRecord(rs, keepHeader);
  UnlockDatabase(db);
  ConsolidateFreeAreas(db, false);
  return result;
}
