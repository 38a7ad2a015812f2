/*
 * Turns a name into an open recordset: a cursor on the stored records, a copy of the rows in
 * memory, or a derived recordset whose rows point into a table of another database file. An open
 * looks the name up in the catalog, checks the table's header and column block, and fills a
 * recordset that was put in the database's list at the start, so later failures have to take it
 * out again. Two thread-local variables bound the recursion through links, while use counts tell
 * when a table or an attached database is free again.
 */
#include "engine/table/table_opener.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/store/db_paths.h"
#include "engine/engine_errors.h"
#include "engine/record/field_access.h"
#include "engine/le_bytes.h"
#include "engine/record/string_pool.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"
#include "engine/upward_calls.h"
#include "platform/core/case_map.h"
#include "platform/core/thread.h"
#include "values/utf8.h"

namespace {

thread_local std::int32_t queryNesting = 0;
// The database files whose linked tables are being opened on this thread,
// outermost first.
thread_local std::vector<std::filesystem::path> linkChain;

}  // namespace

// The depth is raised before it is tested, so the destructor can lower it without asking whether
// the level was entered. With the limit of 40 the 40th level still enters; the 41st is refused and
// its destruction brings the count back to 40.
QueryNestingLevel::QueryNestingLevel(Database& db, std::u16string_view what) {
  ++queryNesting;
  entered = queryNesting <= MaxQueryNesting;
  if (!entered) {
    SetError(db, ErrQueryNesting);
    db.lastErrorText = u"Abfragen zu tief verschachtelt (Bezug auf sich selbst?): " + std::u16string(what);
  }
}

QueryNestingLevel::~QueryNestingLevel() { --queryNesting; }

namespace {

// Takes the recordset that was being opened out of the list.
Recordset* Discard(Database& db, Recordset* rs) {
  DropRecordset(db, rs);
  return nullptr;
}

Recordset* Fail(Database& db, Recordset* rs, ErrorCode code) {
  SetError(db, code);
  return Discard(db, rs);
}

// The text is handed over before the recordset is dropped, so it can still be read here even if it
// views a string of rs.
Recordset* Fail(Database& db, Recordset* rs, ErrorCode code, std::u16string_view text) {
  SetError(db, code, text);
  return Discard(db, rs);
}

// Raises the table's use count by one; the count is read and tested under
// the lock so that concurrent opens, closes and restructurings of other
// processes are neither lost nor missed. False when the table is being
// restructured.
bool RaiseUseCount(Database& db, std::int32_t position) {
  LockDatabase(db);
  const std::int16_t count = LoadUseCount(db, position);
  const bool open = count >= 0;
  // At 32,767 the count stays as it is, because one more would wrap to a negative number, which
  // means "being restructured". The open succeeds all the same.
  if (open && count < INT16_MAX) StoreUseCount(db, position, static_cast<std::int16_t>(count + 1));
  UnlockDatabase(db);
  return open;
}

void LowerUseCount(Database& db, std::int32_t position) {
  LockDatabase(db);
  const std::int16_t count = LoadUseCount(db, position);
  // The stored count does not go below 0, since a negative one would lock the table for later
  // opens: 3 becomes 2, 0 stays 0.
  StoreUseCount(db, position, count > 0 ? static_cast<std::int16_t>(count - 1) : 0);
  UnlockDatabase(db);
}

// No separator is put between the two parts, so the folder has to end with its own.
std::u16string OwnPath(const Database& db) { return db.file.folder + db.file.fileName; }

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // Compares the files themselves and not their names, so a symbolic link and its target count as
  // one file.
  if (std::filesystem::equivalent(a, b, ec)) return true;
  // Not both there: the spellings themselves decide.
  return !ec ? false : std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// A name that is no table may name a saved query, which only the query
// engine runs; the recordset made for the table is dropped first.
Recordset* HandSavedQueryUp(Database& db, Recordset* rs, std::u16string_view alias, std::u16string_view name,
                            std::int32_t loadRows, std::int32_t structureOnly) {
  // After this line rs must not be touched, and alias and name must not be views into its strings.
  Discard(db, rs);
  const QueryCalls& calls = RegisteredQueryCalls();
  if (calls.openSavedQuery != nullptr) return calls.openSavedQuery(db, alias, name, loadRows, structureOnly);
  const std::u16string wanted = platform::ToUpper(name);
  // Without a query engine the catalog still tells two failures apart: a saved query that exists
  // but cannot be run here, and a name that is unknown. Both sides are put in upper case, so the
  // spelling of the name does not matter.
  const bool saved = std::any_of(db.table.savedQueries.begin(), db.table.savedQueries.end(),
                                 [&wanted](const CatalogEntry& e) { return platform::ToUpper(e.name) == wanted; });
  if (!saved) {
    SetError(db, ErrTableNotFound);
    return nullptr;
  }
  SetError(db, ErrQueryTableNotFound,
           u"gespeicherte Abfrage " + std::u16string(name) + u": die Abfragemaschine ist nicht angemeldet");
  return nullptr;
}

// The table's records copied into Materialized rows, under the file lock
// so that the chain is seen whole. False (with error 16) when the chain
// leaves the file or does not end.
bool LoadRows(Database& db, Recordset* rs, const TableHeader& h, const ColumnBlock& block) {
  LockDatabase(db);
  const std::int64_t fileLength = DatabaseFileLength(db);
  const std::int32_t length = h.recordLength;
  GuardedBlock buffer = AllocateGuarded(db, length, 0);
  bool sound = buffer != nullptr && fileLength >= 0 && length > 0;
  // Bounds the walk so that a chain running in a circle ends: with 1,000,000 bytes and records of
  // 100 bytes, step 10,002 is refused.
  const std::int64_t maxSteps = sound ? fileLength / length + 1 : 0;
  std::int64_t steps = 0;
  std::int64_t records = 0;
  const std::int32_t n = rs->totalColumns;
  // The clamp keeps a negative length from becoming a huge unsigned size; the loop does not run in
  // that case, because sound is already false.
  std::span<const std::uint8_t> record(buffer.get(), static_cast<std::size_t>(std::max(length, 0)));
  for (std::int32_t position = h.firstRecord; sound && position != 0;) {
    // The sum is formed in 64 bits, so a position near the 32-bit limit cannot wrap and pass. A
    // record that ends exactly at the end of the file is accepted.
    if (position < kFileHeaderSize || std::int64_t{position} + length > fileLength || ++steps > maxSteps) {
      sound = false;
      break;
    }
    ReadRecordBytes(db, position, buffer.get(), length);
    // The link is taken before the deleted test, because a deleted record still leads on to the
    // rest of the chain. Deleted records use up steps but are not counted as records.
    position = RecordNextPosition(record);
    if (RecordIsDeleted(record)) continue;
    ++records;
    const RowHandle handle = AppendRow(*rs);
    std::span<std::uint8_t> row = RowBytes(*rs, handle);
    if (row.empty()) {
      sound = false;
      break;
    }
    for (std::int32_t i = 1; i <= n; ++i) {
      // A column without a value is passed over, leaving its slot and presence bit as AppendRow
      // made them.
      if (!RecordHasValue(record, RecordBitmapAt, i)) continue;
      const FieldType type = rs->columns[i].type;
      const std::int32_t from = block.offsets[i];
      const int width = StoredWidth(type);
      // A slot that would reach beyond the record is not read; the column is treated like one
      // without a value.
      if (from < 0 || from + width > length) continue;
      // The record holds just a reference and a length for a text; the characters are fetched from
      // the text store and given to the row separately. The plain copy below is for values that
      // lie in the record itself.
      if (type == TypeText) {
        const TextRef ref = ReadTextRef(record.data() + from);
        StoreRowText(*rs, row, i, ReadText(db, ref.reference, ref.storedLength));
        continue;
      }
      // Source and target use different layouts: block.offsets is the place in the stored record,
      // columns[i].offset the place in the memory row. The caller must therefore have set the row
      // layout before it calls LoadRows.
      std::copy_n(record.begin() + from, width, row.begin() + rs->columns[i].offset);
      SetRecordHasValue(row, 0, i, true);
    }
  }
  // A chain longer than the count is what a kill between an append's link
  // and its counters leaves; a shorter one is damage.
  if (records < h.recordCount) sound = false;
  // Failures in the loop clear sound and break instead of returning, so that they too reach this
  // unlock.
  UnlockDatabase(db);
  return sound;
}

// Builds a derived recordset over a table opened in the other database. No values are copied: a
// row stores, for each column, the position of the record in the inner recordset.
Recordset* OpenLinkedTable(Database& db, Recordset* rs, std::u16string_view alias, const ColumnBlockBytes& bytes,
                           std::int32_t loadRows, std::int32_t structureOnly) {
  LinkedTableBlock link;
  DecodeLinkedTableBlock(bytes, link);
  if (link.sourceKind != "KOLM") {
    Recordset* foreign = OpenForeignTableRecordset(db, nullptr, FromUtf8(link.sourceKind), FromUtf8(link.tableName),
                                                   loadRows, structureOnly);
    if (foreign == nullptr) return Discard(db, rs);
    return foreign;
  }
  const std::u16string path = ExpandDatabasePath(db, FromUtf8(link.path));
  const std::u16string tableName = FromUtf8(link.tableName);
  const std::filesystem::path target(path);
  // A second handle on a file this thread already holds would wait for
  // its own lock.
  bool own = SameFile(target, std::filesystem::path(OwnPath(db)));
  for (const std::filesystem::path& p : linkChain) own = own || SameFile(target, p);
  if (own) return Fail(db, rs, ErrLinkedDatabaseNotFound, u"verweist auf die eigene Datenbank: " + path);

  // An index equal to the size of the list stands for "not attached yet"; after the push_back
  // below the same index names the new entry.
  std::size_t entry = db.table.linkedDatabases.size();
  for (std::size_t i = 0; i < db.table.linkedDatabases.size(); ++i) {
    const LinkedDatabase& l = db.table.linkedDatabases[i];
    if (l.sourceKind == 1 && l.database && SameFile(target, std::filesystem::path(OwnPath(*l.database)))) entry = i;
  }
  if (entry < db.table.linkedDatabases.size()) {
    // The use is counted before the table is opened, and the failure branch below takes it back. A
    // new entry starts with a count of 1 for the same reason.
    db.table.linkedDatabases[entry].useCount += 1;
  } else {
    std::unique_ptr<Database> attached = OpenDatabase(path, 0, 1);
    if (!attached) return Fail(db, rs, ErrLinkedDatabaseNotFound, path);
    db.table.linkedDatabases.push_back(LinkedDatabase{1, 1, std::move(attached)});
  }
  // The pointer stays valid when the list grows or moves its entries, because the database lies on
  // the heap behind a unique_ptr.
  Database* attached = db.table.linkedDatabases[entry].database.get();

  Recordset* inner = nullptr;
  {
    const QueryNestingLevel level(db, alias);
    if (level.entered) {
      // Puts this file on the chain while the inner table opens. If A links to B and B's table
      // links back to A, the open inside B finds A here and refuses it instead of waiting for A's
      // lock.
      linkChain.push_back(std::filesystem::path(OwnPath(db)));
      LockDatabase(*attached);
      inner = OpenTableRecordset(*attached, tableName, tableName, loadRows, structureOnly);
      UnlockDatabase(*attached);
      linkChain.pop_back();
    }
  }
  if (inner == nullptr) {
    // Error code and text are read out now, because the attached database may be handed to the
    // closer a few lines below and must not be used after that.
    const bool nested = attached->lastError == ErrQueryNesting || db.lastError == ErrQueryNesting;
    const std::u16string detail = attached->lastErrorText;
    LinkedDatabase& l = db.table.linkedDatabases[entry];
    if (--l.useCount <= 0) {
      std::unique_ptr<Database> gone = std::move(l.database);
      db.table.linkedDatabases.erase(db.table.linkedDatabases.begin() + static_cast<std::ptrdiff_t>(entry));
      CloseInBackground(db, std::move(gone));
    }
    // A nesting error keeps its own code on the way out through the levels; other inner failures
    // are reported as a linked table that was not found.
    if (nested) return Fail(db, rs, ErrQueryNesting, detail.empty() ? std::u16string(alias) : detail);
    return Fail(db, rs, ErrLinkedTableNotFound, tableName);
  }

  rs->ownsLinkedDatabase = 1;
  const std::int32_t n = inner->visibleColumns;
  ResizeColumns(*rs, n);
  rs->visibleColumns = rs->totalColumns = n;
  rs->recordCount = inner->recordCount;
  rs->canAdd = inner->canAdd;
  rs->canEdit = inner->canEdit;
  // The inner recordset belongs to the attached database's list, so that database has to stay open
  // as long as this recordset uses it.
  rs->derived.sources.push_back(inner);
  rs->rowSize = 0;
  // Each column gets a slot of 4 bytes whatever its type, since it holds a record position and not
  // a value: three columns lie at 0, 4 and 8, and the row has 12 bytes.
  for (std::int32_t i = 1; i <= n; ++i) {
    rs->columns[i].offset = rs->rowSize;
    rs->rowSize += 4;
    rs->columns[i].type = inner->columns[i].type;
    rs->columns[i].name = inner->columns[i].name;
    rs->columns[i].editable = inner->columns[i].editable;
    rs->columns[i].sourceColumn = i;
    rs->columns[i].source = 1;
    rs->columns[i].table = std::u16string(alias);
  }
  // A row buffer always has a byte, so that a table without columns still
  // has rows to count.
  rs->rowSize = std::max(rs->rowSize, 1);
  if (structureOnly == 0) {
    inner->cursor = 0;
    std::int32_t rows = 0;
    while (MoveNext(*inner) != 0) {
      std::span<std::uint8_t> row = RowBytes(*rs, AppendRow(*rs));
      if (row.empty()) break;
      // With the inner cursor at 70,000, each slot of this row receives 70,000.
      for (std::int32_t i = 1; i <= n; ++i) WriteI32(row.data() + rs->columns[i].offset, inner->cursor);
      ++rows;
    }
    // The rows actually found replace the count taken over from the inner recordset, which stays
    // when just the structure is wanted.
    rs->recordCount = rows;
  }
  rs->kind = Derived;
  rs->endFlag = 255;
  rs->cursor = 0;
  return rs;
}

}  // namespace

Recordset* OpenTableRecordset(Database& db, std::u16string_view alias, std::u16string_view name,
                              std::int32_t loadRows, std::int32_t structureOnly) {
  if (alias.empty()) alias = name;
  if (name.empty()) name = alias;
  // Structure alone uses the layout of loaded rows, so the cursor branch further down must not be
  // taken.
  if (structureOnly != 0) loadRows = 1;

  Recordset* rs = AddRecordset(db);
  rs->name = std::u16string(alias);
  rs->source = std::u16string(name);
  // Kind and count are provisional until the header is read and one of the branches below sets the
  // final ones.
  rs->kind = Derived;
  rs->recordCount = -1;
  rs->walk.tablePosition = FindTable(db, name);
  if (rs->walk.tablePosition == 0) return HandSavedQueryUp(db, rs, alias, name, loadRows, structureOnly);

  TableHeader h;
  ColumnBlockBytes bytes{};
  if (!LoadTableHeader(db, rs->walk.tablePosition, h) || !LoadColumnBlock(db, h, bytes))
    return Fail(db, rs, ErrTableNotFound, u"beschädigt: " + std::u16string(name));
  // A negative record count marks a linked table. Its column block holds the link and no columns,
  // so this branch has to come before the block is decoded as columns.
  if (h.recordCount < 0) return OpenLinkedTable(db, rs, alias, bytes, loadRows & 1, structureOnly);
  ColumnBlock block;
  DecodeColumnBlock(bytes, block);
  // A chain whose ends cannot be records would be walked into other data.
  if (!ColumnsFitRecord(h, block) || !ChainEndsFitFile(h, DatabaseFileLength(db)) || h.columnCount > MaxColumns)
    return Fail(db, rs, ErrTableNotFound, u"beschädigt: " + std::u16string(name));
  // The count is raised after the checks above, so their failures have nothing to lower.
  if (!RaiseUseCount(db, rs->walk.tablePosition)) return Fail(db, rs, ErrTableLocked);

  const std::int32_t n = h.columnCount;
  ResizeColumns(*rs, n);
  rs->totalColumns = n;
  rs->visibleColumns = n;
  rs->rowSize = h.recordLength;
  rs->bitmapOffset = RecordBitmapAt;
  for (std::int32_t i = 1; i <= n; ++i) {
    rs->columns[i].type = block.types[i];
    rs->columns[i].offset = block.offsets[i];
    rs->columns[i].sourceColumn = i;
    rs->columns[i].source = rs->walk.tablePosition;
    rs->columns[i].table = std::u16string(alias);
    rs->columns[i].name = ReadText(db, block.names[i].reference, block.names[i].storedLength);
    rs->columns[i].editable = 1;
  }
  // This branch returns with the use count still raised, since the cursor goes on reading the
  // stored table.
  if ((loadRows & 1) == 0) {
    rs->kind = TableCursor;
    rs->recordCount = h.recordCount;
    rs->canAdd = 255;
    rs->canEdit = 255;
    rs->endFlag = 255;
    rs->cursor = 0;
    return rs;
  }
  // The layout of Materialized rows: the presence bitmap, then each slot.
  std::int32_t offset = n / 8 + 1;
  // The bitmap takes n / 8 + 1 bytes: 7 columns need 1, 8 columns need 2. With 8 columns the first
  // slot lies at 2, and if it is 4 bytes wide the second lies at 6.
  for (std::int32_t i = 1; i <= n; ++i) {
    rs->columns[i].offset = offset;
    offset += StoredWidth(rs->columns[i].type);
    rs->columns[i].editable = 0;
  }
  rs->rowSize = offset;
  rs->bitmapOffset = 0;
  rs->kind = Materialized;
  bool sound = true;
  if (structureOnly == 0) sound = LoadRows(db, rs, h, block);
  // Lowered before the result is tested, so a failed load gives the count back too; the rows in
  // memory no longer need the table.
  LowerUseCount(db, rs->walk.tablePosition);
  if (!sound) return Fail(db, rs, ErrTableNotFound, u"beschädigt: " + std::u16string(name));
  rs->canAdd = 0;
  rs->canEdit = 0;
  rs->endFlag = 255;
  rs->cursor = 0;
  rs->recordCount = static_cast<std::int32_t>(rs->held.rows.size());
  return rs;
}

Recordset* OpenForeignTableRecordset(Database& db, Database* attached, std::u16string_view sourceKind,
                                     std::u16string_view tableName, std::int32_t loadRows,
                                     std::int32_t structureOnly) {
  (void)attached;
  (void)sourceKind;
  (void)tableName;
  (void)loadRows;
  (void)structureOnly;
  // No source of another kind can be read: the link fails as one whose
  // format is not known, and nothing is opened.
  SetError(db, ErrLinkedDatabaseNotFound);
  db.lastErrorText = u"Format nicht bekannt";
  return nullptr;
}

// Finds the entry by the database that source belongs to; when none matches, nothing is closed.
void ReleaseLinkedSource(Database& db, Recordset* source) {
  auto entry = std::find_if(db.table.linkedDatabases.begin(), db.table.linkedDatabases.end(),
                            [source](const LinkedDatabase& l) { return l.database.get() == source->database; });
  if (entry == db.table.linkedDatabases.end()) return;
  entry->useCount -= 1;
  if (entry->useCount > 0) {
    CloseRecordset(source);
    return;
  }
  // The database is moved out before the entry is erased, because erasing would otherwise destroy
  // it on the spot. The source is not closed on its own here, as its whole database is closed.
  std::unique_ptr<Database> attached = std::move(entry->database);
  db.table.linkedDatabases.erase(entry);
  if (db.table.closerThread && platform::IsThreadRunning(*db.table.closerThread)) {
    // One closer at a time: this one is closed here and now.
    CloseDatabase(std::move(attached), 1);
    return;
  }
  CloseInBackground(db, std::move(attached));
}

namespace {

// Cuts blanks at both ends and leaves inner ones, so table names made of several words survive. A
// text of nothing but blanks becomes empty.
std::u16string TrimBlanks(std::u16string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return std::u16string(text.substr(first, last - first));
}

}  // namespace

OpenScope::OpenScope(Database& database) : db(database) {
  ConsolidateFreeAreas(db, false);
  // Remembered so that the destructor releases exactly what was taken here, even if singleUser
  // changes during the open.
  locked = db.file.singleUser != 0;
  if (locked) LockDatabase(db);
  RefreshCatalog(db);
}

OpenScope::~OpenScope() {
  if (locked) UnlockDatabase(db);
}

Recordset* OpenTableByName(Database& db, std::u16string_view name, std::u16string_view text,
                           std::int32_t loadRows, std::int32_t structureOnly) {
  const OpenScope scope(db);
  // Cleared after the scope is set up, so an error left by merging the free list or refreshing the
  // catalog is not taken for one of this open.
  ClearLastError(db);
  const std::u16string table = TrimBlanks(text.empty() ? name : text);
  if (table.empty()) {
    SetError(db, ErrNoSqlText);
    return nullptr;
  }
  if (FindTable(db, table) != 0) {
    // Without a text the trimmed name serves as alias too; with one, name is passed on as given,
    // and an empty name falls back to the table.
    const std::u16string_view alias = text.empty() ? std::u16string_view(table) : name;
    return OpenTableRecordset(db, alias, table, loadRows, structureOnly);
  }
  // Sorts the failures: an unknown single word such as "Kunden" is reported as a missing table,
  // while anything with an inner blank, or the name of a saved query, is reported as work for the
  // query engine. Table names with blanks were already found above.
  const bool oneWord = table.find_first_of(u" \t\r\n") == std::u16string::npos;
  if (oneWord && FindSavedQuery(db, table) == 0) {
    SetError(db, ErrQueryTableNotFound, table);
    return nullptr;
  }
  SetError(db, ErrClauseOrder, u"SQL-Abfragen brauchen die Abfragemaschine, die nicht angemeldet ist: " + table);
  return nullptr;
}
