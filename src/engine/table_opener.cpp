/*
 * Opens a stored table as a cursor on its records or as an empty recordset that shows just its
 * structure. The new recordset is put in the database's list first and filled after the header,
 * the column block and the chain ends have been checked; a failure removes it again and leaves the
 * reason in the database's error fields. Saved queries, linked tables and requests to load rows
 * end in such an error. The use count stored in the file stays raised for a cursor and is given
 * back for a structure.
 */
#include "engine/table_opener.h"

#include <algorithm>

#include "engine/catalog.h"
#include "engine/database.h"
#include "engine/database_open.h"
#include "engine/engine_errors.h"
#include "engine/field_access.h"
#include "engine/table_layout.h"
#include "engine/text_store.h"
#include "platform/core/case_map.h"
#include "platform/core/thread.h"
#include "values/utf8.h"

namespace {

// Finds the recordset in the list by its address and erases it, which destroys it, so rs must not
// be used afterwards. This form leaves lastErrorText as it was.
Recordset* Fail(Database& db, Recordset* rs, std::int32_t code) {
  db.lastError = code;
  auto it = std::find_if(db.recordsets.begin(), db.recordsets.end(),
                         [rs](const std::unique_ptr<Recordset>& p) { return p.get() == rs; });
  if (it != db.recordsets.end()) db.recordsets.erase(it);
  return nullptr;
}

// The text is taken by value, so it was built before the recordset is destroyed and may come from
// its strings.
Recordset* Fail(Database& db, Recordset* rs, std::int32_t code, std::u16string text) {
  Fail(db, rs, code);
  db.lastErrorText = std::move(text);
  return nullptr;
}

// Raises the table's use count by one; the count is read under the lock so
// that concurrent opens and closes of other processes are not lost. False
// when the table is being restructured.
bool RaiseUseCount(Database& db, std::int32_t position) {
  LockDatabase(db);
  const std::int16_t count = LoadUseCount(db, position);
  const bool open = count >= 0;
  // A count of 32,767 is left alone, because one more would wrap to a negative number and make the
  // table look as if it were being restructured.
  if (open && count < INT16_MAX) StoreUseCount(db, position, static_cast<std::int16_t>(count + 1));
  UnlockDatabase(db);
  return open;
}

void LowerUseCount(Database& db, std::int32_t position) {
  LockDatabase(db);
  const std::int16_t count = LoadUseCount(db, position);
  StoreUseCount(db, position, count > 0 ? static_cast<std::int16_t>(count - 1) : 0);
  UnlockDatabase(db);
}

Recordset* OpenSavedQuery(Database& db, Recordset* rs, std::u16string_view name) {
  const std::u16string wanted = platform::ToUpper(name);
  const CatalogEntry* match = nullptr;
  // Names are compared in upper case. The loop runs to the end, so of several equal names the last
  // one counts.
  for (const CatalogEntry& e : db.savedQueries) {
    if (platform::ToUpper(e.name) == wanted) match = &e;
  }
  if (match == nullptr) return Fail(db, rs, ErrTableNotFound);
  Recordset* queries = db.savedQueryRecordset;
  if (queries == nullptr) return Fail(db, rs, ErrNoSavedQuerySql);
  // Reads the SQL text through the shared recordset of saved queries by setting its cursor
  // straight to the record; that recordset's position is changed by this.
  queries->cursor = match->position;
  queries->endFlag = 0;
  FieldValue v;
  const std::u16string sql = GetFieldValueByName(*queries, u"SQL", v);
  if (v.state != StatusPresent) return Fail(db, rs, ErrNoSavedQuerySql);
  // Running the stored SQL text is the query executor's work.
  return Fail(db, rs, 100, u"SQL-Abfragen werden noch nicht ausgeführt: " + sql);
}

}  // namespace

Recordset* OpenTableRecordset(Database& db, std::u16string_view alias, std::u16string_view name,
                              std::int32_t loadRows, std::int32_t structureOnly) {
  if (alias.empty()) alias = name;
  if (name.empty()) name = alias;
  // Makes a structure request skip the cursor branch and end in the layout of loaded rows.
  if (structureOnly != 0) loadRows = 1;

  db.recordsets.push_back(std::make_unique<Recordset>());
  Recordset* rs = db.recordsets.back().get();
  rs->name = std::u16string(alias);
  rs->source = std::u16string(name);
  rs->database = &db;
  rs->kind = Derived;
  rs->recordCount = -1;
  rs->tablePosition = FindTable(db, name);
  if (rs->tablePosition == 0) return OpenSavedQuery(db, rs, name);

  TableHeader h;
  ColumnBlockBytes bytes{};
  if (!LoadTableHeader(db, rs->tablePosition, h) || !LoadColumnBlock(db, h, bytes))
    return Fail(db, rs, ErrTableNotFound, u"beschädigt: " + std::u16string(name));
  // With a negative count the column block holds a link instead of columns, so it must not be
  // decoded as columns.
  if (h.recordCount < 0) {
    LinkedTableBlock link;
    DecodeLinkedTableBlock(bytes, link);
    if (link.sourceKind != "KOLM") return Fail(db, rs, ErrLinkedDatabaseNotFound, u"Format nicht bekannt");
    // Attaching the other database file comes with the query engine.
    return Fail(db, rs, ErrLinkedDatabaseNotFound,
                FromUtf8(link.path) + u" (eingebundene Tabellen werden noch nicht geöffnet)");
  }
  ColumnBlock block;
  DecodeColumnBlock(bytes, block);
  // A chain whose ends cannot be records would be walked into other data.
  if (!ColumnsFitRecord(h, block) || !ChainEndsFitFile(h, DatabaseFileLength(db)))
    return Fail(db, rs, ErrTableNotFound, u"beschädigt: " + std::u16string(name));
  // Stands before the use count is raised, so this refusal has nothing to give back. From here on
  // a non-zero loadRows means that just the structure is wanted.
  if (loadRows != 0 && structureOnly == 0)
    return Fail(db, rs, ErrTableNotFound,
                u"Laden der Zeilen von " + std::u16string(name) + u" ist nicht verfügbar");
  if (!RaiseUseCount(db, rs->tablePosition)) return Fail(db, rs, ErrTableLocked);

  const std::int32_t n = h.columnCount;
  ResizeColumns(*rs, n);
  rs->totalColumns = n;
  rs->visibleColumns = n;
  rs->rowSize = h.recordLength;
  rs->bitmapOffset = RecordBitmapAt;
  for (std::int32_t i = 1; i <= n; ++i) {
    rs->columnTypes[i] = block.types[i];
    rs->columnOffsets[i] = block.offsets[i];
    rs->sourceColumns[i] = i;
    rs->columnSources[i] = rs->tablePosition;
    rs->columnTables[i] = std::u16string(alias);
    rs->columnNames[i] = ReadText(db, block.names[i].reference, block.names[i].storedLength);
    rs->columnEditable[i] = 1;
  }
  // The cursor keeps the raised use count, since it goes on reading the stored records with the
  // offsets of the file.
  if (loadRows == 0) {
    rs->kind = TableCursor;
    rs->recordCount = h.recordCount;
    rs->canAdd = 255;
    rs->canEdit = 255;
    rs->endFlag = 255;
    rs->cursor = 0;
    return rs;
  }
  // Structure only: the layout of loaded rows, no rows.
  std::int32_t offset = n / 8 + 1;
  // Slots follow a bitmap of n / 8 + 1 bytes: with 8 columns the first lies at 2, and after a type
  // of 4 bytes the next lies at 6.
  for (std::int32_t i = 1; i <= n; ++i) {
    rs->columnOffsets[i] = offset;
    offset += db.typeSizes[rs->columnTypes[i]];
    rs->columnEditable[i] = 0;
  }
  // Without columns the row keeps the stored record's length and bitmap place set above.
  if (n > 0) {
    rs->rowSize = offset;
    rs->bitmapOffset = 0;
  }
  // No records are read through this recordset, so the table is free again at once.
  LowerUseCount(db, rs->tablePosition);
  rs->kind = Materialized;
  rs->canAdd = 0;
  rs->canEdit = 0;
  rs->endFlag = 255;
  rs->cursor = 0;
  rs->recordCount = 0;
  return rs;
}

void ReleaseLinkedSource(Database& db, Recordset* source) {
  auto entry = std::find_if(db.linkedDatabases.begin(), db.linkedDatabases.end(),
                            [source](const LinkedDatabase& l) { return l.database.get() == source->database; });
  if (entry == db.linkedDatabases.end()) return;
  entry->useCount -= 1;
  if (entry->useCount > 0) {
    CloseRecordset(source);
    return;
  }
  // Taken out of the entry first, because erasing the entry would destroy the database along with
  // it.
  std::unique_ptr<Database> attached = std::move(entry->database);
  db.linkedDatabases.erase(entry);
  if (db.closerThread && platform::IsThreadRunning(*db.closerThread)) {
    // One closer at a time: this one is closed here and now.
    CloseDatabase(std::move(attached), 1);
    return;
  }
  CloseInBackground(db, std::move(attached));
}
