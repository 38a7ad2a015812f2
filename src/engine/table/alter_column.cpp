/*
 * Inserts, deletes or retypes one column by writing a second copy of all records and of the column
 * block, then switching the table over with one write of its header. `AlterColumn` checks the name
 * and holds the file lock around `Restructure::Run`, which checks the table, notes the old
 * records, plans the layout, rewrites the records and calls `Finish`. The old records stay
 * untouched until the switch. `created` and `released` record which outside values belong to one
 * side alone, so that success frees the old ones and `GiveUp` the new ones.
 */
#include "engine/table/alter_column.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "engine/store/blob.h"
#include "engine/table/catalog.h"
#include "engine/table/column_attributes.h"
#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/table/info_window.h"
#include "engine/file/journal.h"
#include "engine/store/large_object.h"
#include "engine/le_bytes.h"
#include "engine/store/packed_block.h"
#include "engine/record/recordset.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"
#include "platform/core/case_map.h"
#include "platform/core/clock.h"
#include "values/convert_value.h"
#include "values/name_rules.h"

namespace {

constexpr std::int64_t FirstPassRefreshMs = 1000;
constexpr std::int64_t SecondPassRefreshMs = 10000;

bool IsBlobLike(FieldType type) { return type == TypeBlob || type == TypeLargeObject; }

bool IsStorableType(FieldType type) { return type >= 2 && type <= 21 && StoredWidth(type) > 0; }

// The progress window of a restructuring, refreshed at most once per
// interval so that drawing does not slow the rewrite.
struct Progress {
  bool shown = false;
  InfoWindow info;
  std::int64_t nextRefresh = 0;
  std::int32_t recordCount = 0;

  void Refresh(std::int64_t done, std::int64_t intervalMs) {
    if (!shown) return;
    const std::int64_t now = platform::NowMs();
    if (now < nextRefresh) return;
    // The added 1 keeps the divisor above zero for an empty table. With 99 records, 50 done shows
    // 50 and 99 done shows 99.
    info.counter = static_cast<std::int32_t>(done * 100 / (std::int64_t{recordCount} + 1));
    UpdateInfoWindow(info);
    nextRefresh = now + intervalMs;
  }
};

// What the new layout takes from the old one: new column i is supplied by
// old column `source[i]` (0: a new column).
struct NewLayout {
  std::int32_t columnCount = 0;
  std::int32_t recordLength = 0;
  ColumnBlock block;
  std::array<std::int16_t, 257> source{};
  std::int32_t changed = 0;  // the retyped column, 0 when no value is converted
};

// What a value of the old layout holds outside its record.
struct HeldValue {
  FieldType type = 0;
  std::int32_t reference = 0;
  // Stays 0 for a large object, whose reference is an id and is enough to delete it.
  std::int32_t length = 0;
};

// Things written or to be freed, kept apart so that each is freed only
// once nothing reachable names it.
struct Outside {
  std::vector<HeldValue> values;
  void Add(FieldType type, std::int32_t reference, std::int32_t length) {
    if (reference != 0) values.push_back({type, reference, length});
  }
};

void FreeOutside(Database& db, const Outside& outside) {
  for (const HeldValue& v : outside.values) {
    switch (v.type) {
      case TypeText: FreeText(db, v.reference, v.length); break;
      case TypeBlob:
        // A BLOB's reference can be negative; its area then lies at the absolute value. INT32_MIN
        // has no positive counterpart in 32 bits and is passed over.
        if (v.reference != INT32_MIN) ReleaseArea(db, v.reference < 0 ? -v.reference : v.reference, v.length);
        break;
      case TypeLargeObject:
        // The object goes once what stopped naming it is committed.
        DeleteBigDataAfterCommit(db, v.reference);
        break;
      default: break;
    }
  }
}

// The value of a record's slot that lives outside the record, when present.
void NoteSlotValue(std::span<const std::uint8_t> record, FieldType type, std::int32_t offset,
                   std::int32_t column, Outside& outside) {
  // The slot of a null value names nothing, so its bytes must not be taken for a reference.
  if (!RecordHasValue(record, RecordBitmapAt, column)) return;
  const std::uint8_t* slot = record.data() + offset;
  if (type == TypeText) {
    const TextRef ref = ReadTextRef(slot);
    outside.Add(TypeText, ref.reference, ref.storedLength);
  } else if (type == TypeBlob) {
    outside.Add(TypeBlob, ReadI32(slot), ReadI32(slot + 4));
  } else if (type == TypeLargeObject) {
    outside.Add(TypeLargeObject, ReadI32(slot), 0);
  }
}

// The state of one restructuring, used for a single `Run`. `header` describes the old table
// throughout, except that its auto-number counter moves on while records are built; the counter
// reaches the file only with the header that `Finish` writes.
struct Restructure {
  explicit Restructure(Database& database) : db(database) {}
  Database& db;
  std::u16string tableName;
  std::u16string columnName;
  FieldType type = 0;
  std::int32_t mode = 0;
  // The wanted place at first; `Run` replaces it with the column number that `FindColumn` settled
  // on, which the later steps rely on.
  std::int32_t position = 0;
  Progress progress;

  std::int32_t tablePosition = 0;
  TableHeader header;
  ColumnBlock old;
  NewLayout layout;
  std::vector<std::int32_t> records;  // old positions, in chain order
  // An entry is 0 until its record is written, which tells `GiveUp` what there is to free.
  std::vector<std::int32_t> written;  // new positions, same order
  Outside created;   // written for the new records: freed when the work fails
  Outside released;  // held by the old layout alone: freed when it succeeds
  TextRef newName;

  std::int32_t Damaged() {
    db.lastErrorText = u"beschädigt: " + tableName;
    return ErrTableNotFound;
  }

  std::int32_t Run();
  std::int32_t CheckTable();
  std::int32_t FindColumn(std::int32_t& column);
  std::int32_t NoteRecords();
  void PlanLayout(std::int32_t column);
  bool BuildRecord(std::span<const std::uint8_t> oldRecord, std::span<std::uint8_t> record);
  void ConvertChanged(std::span<const std::uint8_t> oldRecord, std::span<std::uint8_t> record);
  std::int32_t RewriteRecords();
  std::int32_t Finish();
  void GiveUp();
};

// Writes nothing, so a refusal here needs no undoing.
std::int32_t Restructure::CheckTable() {
  tablePosition = FindTable(db, tableName);
  if (tablePosition == 0) return ErrTableMissing;
  if (!LoadTableHeader(db, tablePosition, header)) return Damaged();
  // Any use count but 0 refuses the table, including the -1 that `Run` sets during its own work. A
  // linked table has record count -42 and is refused by the second test.
  if (header.useCount != 0 || header.recordCount < 0) return ErrTableNotLockable;
  if (mode == AlterInsert && header.columnCount >= MaxColumns) return ErrTableNotLockable;
  ColumnBlockBytes bytes{};
  if (!LoadColumnBlock(db, header, bytes)) return Damaged();
  DecodeColumnBlock(bytes, old);
  // The later passes copy values by these offsets without checking them again.
  if (!ColumnsFitRecord(header, old) || header.recordLength > kRecordCacheSize) return Damaged();
  if (mode != AlterDelete && !IsStorableType(type)) return ErrBadFieldType;
  return 0;
}

// Names are compared in upper case. For an insertion the name must be missing, and a position past
// the end means appending: 255 in a table of 3 columns becomes 4. For the other modes the name
// must exist, and the caller's position plays no part.
std::int32_t Restructure::FindColumn(std::int32_t& column) {
  const std::u16string wanted = platform::ToUpper(columnName);
  column = 0;
  for (int i = 1; i <= header.columnCount; ++i) {
    const TextRef name = old.names[i];
    if (platform::ToUpper(ReadText(db, name.reference, name.storedLength)) == wanted) {
      column = i;
      break;
    }
  }
  if (mode == AlterInsert) {
    if (column != 0) return ErrTableNotLockable;
    column = std::min<std::int32_t>(position, header.columnCount + 1);
    return 0;
  }
  return column != 0 ? 0 : ErrTableNotLockable;
}

// First pass: the positions of all records, reading only their links.
std::int32_t Restructure::NoteRecords() {
  const std::int64_t fileLength = DatabaseFileLength(db);
  if (fileLength < 0) return ErrFileAccess;
  // An upper limit from the file's size, since records of this length cannot be more numerous
  // without overlapping. It ends the walk over a damaged chain even apart from the guard against
  // revisits.
  const std::int64_t mostRecords = fileLength / header.recordLength + 1;
  ChainGuard guard;
  const std::u16string line1 = progress.info.line1;
  progress.info.line1 = u"PreLoading Records";
  progress.nextRefresh = 0;
  for (std::int32_t at = header.firstRecord; at != 0;) {
    // The whole record must lie behind the file header and inside the file; the sum is taken in 64
    // bits so that a large position cannot overflow.
    if (at < kFileHeaderSize || std::int64_t{at} + header.recordLength > fileLength ||
        guard.Revisits(at) || static_cast<std::int64_t>(records.size()) >= mostRecords)
      return Damaged();
    records.push_back(at);
    progress.Refresh(static_cast<std::int64_t>(records.size()), FirstPassRefreshMs);
    std::array<std::uint8_t, 4> link{};
    ReadRecordBytes(db, at, link.data(), 4);
    at = ReadI32(link.data());
  }
  progress.info.line1 = line1;
  return 0;
}

// Decides where each new column gets its value. With 3 columns, inserting at 2 gives the sources
// 1, 0, 2, 3, and deleting 2 gives 1, 3. For an insertion `newName` must already be stored, as its
// reference goes into the block.
void Restructure::PlanLayout(std::int32_t column) {
  const std::int32_t n = header.columnCount;
  ColumnBlock& b = layout.block;
  b = ColumnBlock{};
  if (mode == AlterInsert) {
    layout.columnCount = n + 1;
    for (int i = 1; i <= n + 1; ++i) {
      const int from = i < column ? i : i - 1;
      if (i == column) {
        b.types[i] = type;
        b.names[i] = newName;
        layout.source[i] = 0;
      } else {
        b.types[i] = old.types[from];
        b.names[i] = old.names[from];
        layout.source[i] = static_cast<std::int16_t>(from);
      }
    }
  } else if (mode == AlterDelete) {
    layout.columnCount = n - 1;
    for (int i = 1; i <= n - 1; ++i) {
      const int from = i < column ? i : i + 1;
      b.types[i] = old.types[from];
      b.names[i] = old.names[from];
      layout.source[i] = static_cast<std::int16_t>(from);
    }
  } else {
    layout.columnCount = n;
    for (int i = 1; i <= n; ++i) {
      b.types[i] = old.types[i];
      b.names[i] = old.names[i];
      layout.source[i] = static_cast<std::int16_t>(i);
    }
    // When the column already has the wanted type, `changed` stays 0 and the records are rewritten
    // with the same values.
    if (old.types[column] != type) {
      b.types[column] = type;
      // Source 0 keeps `BuildRecord` from copying the old bytes into a slot of another type and
      // perhaps another width; `ConvertChanged` fills it instead.
      layout.source[column] = 0;
      layout.changed = column;
    }
  }
  // The values follow the record head without gaps. Three columns of widths 4, 8 and 8 start at 5,
  // 9 and 17, and the record is 25 bytes long.
  std::int32_t length = RecordHeadLength(layout.columnCount);
  for (int i = 1; i <= layout.columnCount; ++i) {
    b.offsets[i] = static_cast<std::int16_t>(length);
    length += StoredWidth(b.types[i]);
  }
  layout.recordLength = length;
}

// The retyped column's value of one record, converted into the new slot.
void Restructure::ConvertChanged(std::span<const std::uint8_t> oldRecord, std::span<std::uint8_t> record) {
  // Retyping moves no column, so one number serves both layouts.
  const std::int32_t p = layout.changed;
  const FieldType oldType = old.types[p];
  const FieldType newType = layout.block.types[p];
  std::uint8_t* slot = record.data() + layout.block.offsets[p];
  if (!RecordHasValue(oldRecord, RecordBitmapAt, p)) return;  // null stays null
  const std::uint8_t* oldSlot = oldRecord.data() + old.offsets[p];

  FieldValue value;
  // An auto-number is stored like a 32-bit integer and is converted as one.
  value.type = oldType == TypeAutoNumber ? TypeInt32 : oldType;
  value.state = StatusPresent;
  std::copy_n(oldSlot, StoredWidth(oldType), value.value.begin());
  std::u16string text;
  std::vector<std::uint8_t> data;
  if (oldType == TypeText) {
    const TextRef ref = ReadTextRef(oldSlot);
    text = ReadText(db, ref.reference, ref.storedLength);
  } else if (oldType == TypeBlob) {
    ReadBlob(db, ReadI32(oldSlot), ReadI32(oldSlot + 4), &data, 0);
  } else if (oldType == TypeLargeObject) {
    ReadBigData(db.file.bigDataPath, ReadI32(oldSlot), 0, &data);
  }
  // The old content is noted even if the conversion below yields nothing, because the new record
  // will not name it either way. It is freed only in `Finish`, as the old record still needs it if
  // the work fails.
  NoteSlotValue(oldRecord, oldType, old.offsets[p], p, released);

  // Stays false when the content is empty, cannot be written or cannot be converted; the new value
  // is then null and the rewrite goes on.
  bool present = false;
  if (IsBlobLike(newType) || IsBlobLike(oldType)) {
    // Contents move only between the two kinds of stored objects; a
    // reference read as a number or a text would name nothing.
    if (IsBlobLike(newType) && IsBlobLike(oldType) && !data.empty()) {
      if (newType == TypeBlob) {
        BlobRef out;
        const std::int32_t reference = WriteBlob(db, data, out);
        if (reference != 0) {
          WriteI32(slot, reference);
          WriteI32(slot + 4, out.storedLength);
          created.Add(TypeBlob, reference, out.storedLength);
          present = true;
        }
      } else {
        const std::int32_t id = WriteBigData(db.file.bigDataPath, data);
        if (id != 0) {
          NoteBigDataWritten(db);
          WriteI32(slot, id);
          created.Add(TypeLargeObject, id, 0);
          present = true;
        }
      }
    }
  } else {
    const std::u16string converted = ConvertValue(value, newType, text);
    if (newType == TypeText) {
      // An empty result becomes null and stores no text.
      if (!converted.empty()) {
        TextRef ref;
        WriteText(db, converted, &ref, false);
        WriteTextRef(slot, ref);
        created.Add(TypeText, ref.reference, ref.storedLength);
        present = true;
      }
    } else if (value.state == StatusPresent) {
      std::copy_n(value.value.begin(), StoredWidth(newType), slot);
      present = true;
      // The counter holds the last number given, so it must not stay below a converted value: at
      // 10, a value of 25 raises it to 25.
      if (newType == TypeAutoNumber) header.autoNumber = std::max(header.autoNumber, PayloadInt32(value));
    }
  }
  SetRecordHasValue(record, RecordBitmapAt, p, present);
}

// The record in the new layout; false for a record already marked deleted,
// which keeps only its head.
bool Restructure::BuildRecord(std::span<const std::uint8_t> oldRecord, std::span<std::uint8_t> record) {
  // The caller reuses one buffer for all records, so the bits and values of the record built
  // before must be cleared.
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  if (RecordIsDeleted(oldRecord)) {
    record[RecordBitmapAt] = 1;
    return false;
  }
  for (int i = 1; i <= layout.columnCount; ++i) {
    const int from = layout.source[i];
    if (from != 0) {
      // Text, BLOB and large-object slots are copied as references. The content stays where it is
      // and now belongs to the new record, so it enters neither `created` nor `released`.
      std::copy_n(oldRecord.data() + old.offsets[from], StoredWidth(old.types[from]),
                  record.data() + layout.block.offsets[i]);
      SetRecordHasValue(record, RecordBitmapAt, i, RecordHasValue(oldRecord, RecordBitmapAt, from));
    } else if (mode == AlterInsert && type == TypeAutoNumber) {
      // Records are built from last to first, so numbers rise toward the front of the chain: from
      // counter 0, three records get 3, 2, 1 in chain order. The unsigned addition makes the step
      // past the largest value wrap instead of being undefined.
      header.autoNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(header.autoNumber) + 1u);
      WriteI32(record.data() + layout.block.offsets[i], header.autoNumber);
      SetRecordHasValue(record, RecordBitmapAt, i, true);
    }
  }
  // The deleted column has no place in the new layout, so its outside value would be lost track of
  // unless it is noted here.
  if (mode == AlterDelete) {
    NoteSlotValue(oldRecord, old.types[position], old.offsets[position], position, released);
  }
  if (layout.changed != 0) ConvertChanged(oldRecord, record);
  return true;
}

// Second pass, from the last record to the first, so that each new record
// is written knowing the new position of the one behind it.
std::int32_t Restructure::RewriteRecords() {
  std::vector<std::uint8_t> oldRecord(static_cast<std::size_t>(header.recordLength));
  std::vector<std::uint8_t> record(static_cast<std::size_t>(layout.recordLength));
  written.assign(records.size(), 0);
  // The last record ends the chain with link 0. For records A, B, C, C is written first with 0,
  // then B with C's new position, then A with B's.
  std::int32_t next = 0;
  progress.nextRefresh = 0;
  std::int64_t done = 0;
  for (std::size_t k = records.size(); k-- > 0;) {
    ReadRecordBytes(db, records[k], oldRecord.data(), header.recordLength);
    BuildRecord(oldRecord, record);
    // Must follow `BuildRecord`, which clears the whole buffer, link included.
    SetRecordNextPosition(record, next);
    const std::int32_t at = WriteNewBlock(db, record.data(), layout.recordLength);
    if (at == 0) return db.lastError != 0 ? db.lastError : ErrFileAccess;
    // Noted at once, so that a failure at a later record still gives this one back.
    written[k] = at;
    next = at;
    progress.Refresh(++done, SecondPassRefreshMs);
  }
  return 0;
}

// Makes the new layout reachable with one write of the table header, then
// frees what only the old one named.
std::int32_t Restructure::Finish() {
  ColumnBlockBytes bytes{};
  EncodeColumnBlock(layout.block, bytes);
  // Written before the header that will name it; a failure up to that header write leaves the old
  // table in force.
  const std::int32_t block = WritePackedBlock(db, bytes, 0);
  if (block == 0) return db.lastError != 0 ? db.lastError : ErrFileAccess;

  // The changes go into a copy, because `header` is still needed below to find the old blocks.
  TableHeader h = header;
  std::vector<std::int32_t> oldAttributeBlocks;
  std::vector<std::int32_t> newAttributeBlocks;
  Outside dropped;
  // A type change leaves the column numbers as they are, so both attribute blocks can stay in use.
  if (mode != AlterChangeType) {
    // Comments and default values follow their columns.
    for (std::int32_t* reference : {&h.commentBlock, &h.defaultBlock}) {
      AttributeBlock attributes;
      // A block that is absent or cannot be loaded keeps its old reference.
      if (*reference == 0 || !LoadAttributeBlock(db, *reference, attributes)) continue;
      // `gone` is the text of the entry that dropped out; it is freed only after the header no
      // longer leads to the old block.
      const TextRef gone = ShiftAttributeEntries(attributes, position, mode == AlterInsert);
      AttributeBlockBytes attributeBytes{};
      EncodeAttributeBlock(attributes, attributeBytes);
      const std::int32_t stored = WritePackedBlock(db, attributeBytes, 0);
      if (stored == 0) {
        // Only the blocks made here are given back. The records and their values are left to
        // `GiveUp`, which `Run` calls for the returned code.
        for (std::int32_t b : newAttributeBlocks) FreePackedBlock(db, b, AttributeBlockSize);
        FreePackedBlock(db, block, ColumnBlockSize);
        return db.lastError != 0 ? db.lastError : ErrFileAccess;
      }
      dropped.Add(TypeText, gone.reference, gone.storedLength);
      oldAttributeBlocks.push_back(*reference);
      newAttributeBlocks.push_back(stored);
      *reference = stored;
    }
  }
  // Ends the exclusive use that `Run` marked with -1, in the same write that brings in the new
  // layout.
  h.useCount = 0;
  h.firstRecord = written.empty() ? 0 : written.front();
  h.lastRecord = written.empty() ? 0 : written.back();
  // Counts every record of the chain, those marked deleted included, since they are rewritten too.
  h.recordCount = static_cast<std::int32_t>(written.size());
  h.columnCount = static_cast<std::int16_t>(layout.columnCount);
  h.recordLength = layout.recordLength;
  h.columnBlock = block;
  StoreTableHeader(db, tablePosition, h);

  // Nothing reachable names the old layout any more.
  for (std::int32_t at : records) AddFreeArea(db, at, header.recordLength);
  if (header.columnBlock != 0) FreePackedBlock(db, header.columnBlock, ColumnBlockSize);
  // The other column names are shared by both column blocks and must stay; only the deleted
  // column's name has lost its last holder in this table.
  if (mode == AlterDelete) FreeText(db, old.names[position].reference, old.names[position].storedLength);
  FreeOutside(db, dropped);
  for (std::int32_t b : oldAttributeBlocks) FreePackedBlock(db, b, AttributeBlockSize);
  FreeOutside(db, released);
  header = h;
  return 0;
}

// A rewrite that could not be finished: the old table is still whole, and
// everything written for the new one is given back.
void Restructure::GiveUp() {
  // `released` is left alone here, because the old records still name those values.
  for (std::size_t k = 0; k < written.size(); ++k) {
    if (written[k] != 0) AddFreeArea(db, written[k], layout.recordLength);
  }
  FreeOutside(db, created);
  if (newName.reference != 0) FreeText(db, newName.reference, newName.storedLength);
}

std::int32_t Restructure::Run() {
  std::int32_t code = CheckTable();
  if (code != 0) return code;
  progress.recordCount = header.recordCount;
  // Marks the table as taken, so that `CheckTable` would refuse it meanwhile. From here on each
  // way out must set the count back: `Finish` does so on success, the failure paths below by
  // writing 0.
  StoreUseCount(db, tablePosition, -1);
  std::int32_t column = 0;
  code = FindColumn(column);
  if (code != 0) {
    StoreUseCount(db, tablePosition, 0);
    return code;
  }
  // `BuildRecord` and `Finish` use this number to pick the deleted column and to shift the
  // attribute entries.
  position = column;
  if (progress.shown) {
    OpenInfoWindow(progress.info);
    UpdateInfoWindow(progress.info);
  }
  code = NoteRecords();
  ConsolidateFreeAreas(db, true);
  if (code == 0) {
    // The name is stored before the layout is planned, since `PlanLayout` copies its reference. If
    // the work fails, `GiveUp` releases it.
    if (mode == AlterInsert) WriteText(db, columnName, &newName, false);
    PlanLayout(column);
    code = RewriteRecords();
    ConsolidateFreeAreas(db, true);
    if (code == 0) code = Finish();
    // Needed only once the rewrite has begun; if `NoteRecords` failed, nothing new was written.
    if (code != 0) GiveUp();
  }
  if (code != 0) StoreUseCount(db, tablePosition, 0);
  if (progress.shown) CloseInfoWindow(progress.info);
  return code;
}

}  // namespace

// Returns 0 on success and also for an unknown mode, which changes nothing; otherwise an error
// code that is stored in `lastError` too.
std::int32_t AlterColumn(Database& db, std::u16string_view tableName, std::u16string_view columnName,
                         FieldType type, std::int32_t mode, std::int32_t position, bool showProgress) {
  if (mode != AlterInsert && mode != AlterDelete && mode != AlterChangeType) return 0;
  // A position below 1 means appending: the highest column number is later cut down to one past
  // the last column.
  if (mode == AlterInsert && position < 1) position = MaxColumns;
  Restructure work(db);
  work.tableName = tableName;
  work.columnName = columnName;
  work.type = type;
  work.mode = mode;
  work.position = position;
  InfoWindow& info = work.progress.info;
  const std::u16string name(columnName);
  if (mode == AlterInsert) {
    info.title = u"Spalten einfügen";
    info.line1 = u"Füge " + name + u" ein";
  } else if (mode == AlterDelete) {
    info.title = u"Spalte löschen";
    info.line1 = u"Lösche " + name;
  } else {
    info.title = u"Spalten ändern";
    info.line1 = u"ändere Datentyp von " + name;
  }
  info.line2 = u"% fertig";
  work.progress.shown = showProgress;

  std::int32_t code = 0;
  // The result 0 means a name that is not allowed. The test comes before the lock, so a bad name
  // never touches the table.
  if (ValidateName(columnName, MaxColumns, 1, 1, 1, u"_") == 0) {
    code = ErrBadName;
  } else if (LockDatabase(db) != 0) {
    code = db.lastError != 0 ? db.lastError : ErrNoDatabaseFile;
  } else {
    ConsolidateFreeAreas(db, true);
    code = work.Run();
    // Done for a failed run as well, and while the lock is still held, so that no other holder of
    // the lock comes in between.
    BumpCatalogVersion(db);
    // Records of the new layout may lie where old ones were read.
    ForgetTableRecords(db, work.tablePosition);
    UnlockDatabase(db);
  }
  if (code != 0) db.lastError = code;
  ConsolidateFreeAreas(db, true);
  return code;
}
