/*
 * Keeps in-memory lists of the file's tables and saved queries, finds both by name without regard
 * to case, creates tables, gives them columns and reads a table's layout back. A counter in the
 * file header ties the lists to the file: whoever changes the table set raises it, and
 * RefreshCatalog reloads both lists once the number differs from the one last seen. Table headers
 * form a chain through the file, starting at a link in the file header. A new table is written
 * completely before the chain's last link is set to it, all under the database lock.
 */
#include "engine/table/catalog.h"

#include <algorithm>

#include "engine/table/alter_column.h"
#include "engine/table/column_attributes.h"
#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/record/field_access.h"
#include "engine/store/packed_block.h"
#include "engine/record/recordset.h"
#include "engine/table/table_opener.h"
#include "engine/store/text_store.h"
#include "engine/store/db_paths.h"
#include "engine/upward_calls.h"
#include "platform/core/case_map.h"
#include "platform/core/clock.h"
#include "values/date_time.h"
#include "values/name_rules.h"
#include "values/number_text.h"
#include "values/utf8.h"

namespace {

// The value 0 that ends a chain fails this test, and so does a negative position or one that
// points into the file header.
bool IsBlockPosition(std::int32_t position) { return position >= kFileHeaderSize; }

std::int32_t ReadHeaderInt32(Database& db, std::int32_t offset) {
  std::array<std::uint8_t, 4> bytes{};
  ReadAt(db, offset, bytes.data(), 4);
  return ReadI32(bytes.data());
}

void WriteHeaderInt32(Database& db, std::int32_t offset, std::int32_t value) {
  std::array<std::uint8_t, 4> bytes{};
  WriteI32(bytes.data(), value);
  WriteAt(db, offset, bytes.data(), 4);
}

// Strips blanks and tabs only. For " 12 " first stops at 1 and last at 3, giving "12"; a text of
// nothing but blanks ends with first equal to last and gives an empty string.
std::u16string Trim(std::u16string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && (text[first] == u' ' || text[first] == u'\t')) ++first;
  while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t')) --last;
  return std::u16string(text.substr(first, last - first));
}

// The returned pointer leads into db.table.savedQueries and is good only until the next
// ReloadSavedQueries, which clears that vector.
const CatalogEntry* FindSavedQueryEntry(Database& db, std::u16string_view name) {
  const std::u16string wanted = platform::ToLower(name);
  for (const CatalogEntry& e : db.table.savedQueries) {
    if (platform::ToLower(e.name) == wanted) return &e;
  }
  return nullptr;
}

void ReloadTables(Database& db) {
  db.table.tables.clear();
  // A damaged link may lead back to an earlier header; without the guard the walk would go round
  // forever and keep adding entries.
  ChainGuard guard;
  std::int32_t position = ReadHeaderInt32(db, HeaderFirstTableOffset);
  while (IsBlockPosition(position) && !guard.Revisits(position)) {
    TableHeader h;
    // An unreadable header ends the walk, but the entry before it keeps its nonzero next link.
    // ChainEndsCleanly recognises a cut-off list by that.
    if (!LoadTableHeader(db, position, h)) break;
    CatalogEntry e;
    e.name = ReadText(db, h.tableName.reference, h.tableName.storedLength);
    e.position = position;
    e.kind = h.tableKind;
    e.modified = h.modified;
    e.created = h.created;
    e.next = h.nextTable;
    // A negative record count marks a linked table; its column block then holds the link texts
    // instead of columns.
    e.external = h.recordCount < 0 ? 1 : 0;
    db.table.tables.push_back(std::move(e));
    position = h.nextTable;
  }
}

void ReloadSavedQueries(Database& db) {
  db.table.savedQueries.clear();
  Recordset* rs = db.record.savedQueryRecordset;
  if (rs == nullptr) return;
  // Reloading is bookkeeping: it leaves the caller's error as it was.
  const std::int32_t error = db.lastError;
  // The text is copied because field reads and moves on the recordset below may replace it.
  const std::u16string errorText = db.lastErrorText;
  rs->cursor = 0;
  while (MoveNext(*rs) != 0) {
    CatalogEntry e;
    FieldValue v;
    e.name = GetFieldValueByName(*rs, u"Name", v);
    // The cursor value is kept as the entry's position, so that FindSavedQuery can later put the
    // recordset back on this very record.
    e.position = rs->cursor;
    GetFieldValueByName(*rs, u"Create", v);
    e.created = PayloadInt64(v);
    GetFieldValueByName(*rs, u"Modified", v);
    e.modified = PayloadInt64(v);
    GetFieldValueByName(*rs, u"typ", v);
    e.kind = v.value[0];
    db.table.savedQueries.push_back(std::move(e));
  }
  db.lastError = error;
  db.lastErrorText = errorText;
}

// Whether the catalog holds the whole chain: it ends with a next link of 0.
bool ChainEndsCleanly(Database& db) {
  // An empty list can mean that there are no tables or that the first header could not be read;
  // only the link in the file header tells the two apart.
  if (db.table.tables.empty()) return ReadHeaderInt32(db, HeaderFirstTableOffset) == 0;
  // If the chain runs 5000, 7000, 9000 and the header at 9000 is unreadable, the last entry is
  // 7000 with next 9000, so the answer is false. A chain stopped by the guard also ends with a
  // nonzero link.
  return db.table.tables.back().next == 0;
}

// A table whose header or column block cannot describe it: error 16 with
// the table's name, and no position.
std::int32_t Damaged(Database& db, std::u16string_view tableName) {
  SetError(db, ErrTableNotFound, u"beschädigt: " + std::u16string(tableName));
  return 0;
}

// Table and column names: 1 to 255 letters, digits and "_", beginning with a
// letter or "_".
bool IsValidName(std::u16string_view name) { return ValidateName(name, 255, 1, 1, 1, u"_") != 0; }

}  // namespace

// The callbacks hold a reference to db, so the result must not outlive it. The name lists are
// copies, which stay usable when a refresh rebuilds the catalog; they don't refresh it themselves.
NameCatalogs CatalogsOf(Database& db) {
  NameCatalogs catalogs;
  catalogs.refreshCatalog = [&db] { RefreshCatalog(db); };
  catalogs.tableNames = [&db] {
    std::vector<std::u16string> names;
    for (const CatalogEntry& e : db.table.tables) names.push_back(e.name);
    return names;
  };
  catalogs.savedQueryNames = [&db] {
    std::vector<std::u16string> names;
    for (const CatalogEntry& e : db.table.savedQueries) names.push_back(e.name);
    return names;
  };
  return catalogs;
}

// Costs one header read when nothing changed, so lookups can call it every time. The number is
// read before the lists: a change made during the reload carries a higher number and brings
// another reload at a later call.
std::int32_t RefreshCatalog(Database& db) {
  const std::int32_t version = ReadHeaderInt32(db, HeaderCatalogVersionOffset);
  if (version == db.table.catalogVersion) return 0;
  db.table.catalogVersion = version;
  // Another process changed the table set: pages cached before may hold its
  // old headers. Under the lock the cache is current already.
  if (db.file.lockDepth == 0) DropPageCache(db);
  ReloadTables(db);
  ReloadSavedQueries(db);
  return 0;
}

// The lock makes reading and writing one step; otherwise two processes could both read 7 and both
// write 8, and one change would go unnoticed. The number remembered in db is left alone on purpose
// of the reload: the next RefreshCatalog in this process sees a difference too.
std::int32_t BumpCatalogVersion(Database& db) {
  LockDatabase(db);
  WriteHeaderInt32(db, HeaderCatalogVersionOffset, ReadHeaderInt32(db, HeaderCatalogVersionOffset) + 1);
  UnlockDatabase(db);
  return 0;
}

// Returns the position of the table's header. 0 can stand for "not found" because ReloadTables
// takes in no position inside the file header.
std::int32_t FindTable(Database& db, std::u16string_view name) {
  RefreshCatalog(db);
  const std::u16string wanted = platform::ToUpper(name);
  for (const CatalogEntry& e : db.table.tables) {
    if (platform::ToUpper(e.name) == wanted) return e.position;
  }
  return 0;
}

// More than a test: on success the shared saved query recordset stands on the record found, which
// GetSavedQuerySql relies on. The result is -1 or 0, not a position, and the catalog is searched
// as it stands, without a refresh.
std::int32_t FindSavedQuery(Database& db, std::u16string_view name) {
  const CatalogEntry* e = FindSavedQueryEntry(db, name);
  if (e == nullptr || db.record.savedQueryRecordset == nullptr) return 0;
  db.record.savedQueryRecordset->cursor = e->position;
  db.record.savedQueryRecordset->endFlag = 0;
  return -1;
}

// An unknown query and one whose SQL field holds no value both give an empty string. The call
// moves the cursor of the shared recordset.
std::u16string GetSavedQuerySql(Database& db, std::u16string_view name) {
  if (FindSavedQuery(db, name) == 0) return std::u16string();
  FieldValue v;
  std::u16string sql = GetFieldValueByName(*db.record.savedQueryRecordset, u"SQL", v);
  return v.state == StatusPresent ? sql : std::u16string();
}

StatementKind ClassifyStatementText(std::u16string_view text) {
  std::size_t first = 0;
  while (first < text.size() && (text[first] == u' ' || text[first] == u'\t' || text[first] == u'\r' ||
                                 text[first] == u'\n'))
    ++first;
  // Six characters are enough to tell the statements apart; "pivot" has five, so its comparison
  // text includes the blank after it. When the text is all white space, first equals its size,
  // substr gives an empty string and the result is StatementOther.
  const std::u16string head = platform::ToLower(text.substr(first, 6));
  if (head == u"select") return StatementSelect;
  if (head == u"update") return StatementUpdate;
  if (head == u"delete") return StatementDelete;
  if (head == u"pivot ") return StatementPivot;
  if (head == u"insert" || head == u"append") return StatementInsert;
  return StatementOther;
}

// The order decides: a saved query's name comes before a table's, and only a text that is neither
// is judged by its first word. A bare table name counts as a select. A saved query match also
// moves the shared recordset's cursor.
StatementKind GetStatementKind(Database& db, std::u16string_view text) {
  if (FindSavedQuery(db, text) != 0) return FindSavedQueryEntry(db, text)->kind;
  if (FindTable(db, text) != 0) return StatementSelect;
  return ClassifyStatementText(text);
}

std::int32_t ClearLastError(Database& db) {
  db.lastError = 0;
  db.lastErrorText.clear();
  return 0;
}

// The lock is held from the name check to the last write, so no other process can take the name or
// extend the chain in between. Each check runs only while code is 0, and nothing is written until
// all have passed. If AddColumns then fails, its code is returned, but the table itself remains.
std::int32_t CreateTable(Database& db, std::u16string_view name, std::uint8_t kind,
                         std::u16string_view linkPath, std::u16string_view linkTable,
                         std::u16string_view sourceKind, std::u16string_view columnList) {
  LockDatabase(db);
  // Refreshed under the lock, because the name check and the choice of the chain's last table both
  // depend on a current list.
  RefreshCatalog(db);
  std::int32_t code = 0;
  // Both path and table name are needed for a link; with only one of them an ordinary table is
  // created.
  const bool linked = !linkPath.empty() && !linkTable.empty();
  LinkedTableBlock link;
  ColumnBlockBytes linkBytes{};
  if (!IsValidName(name)) {
    code = SetError(db, ErrBadName);
  } else if (CheckNameInUse(CatalogsOf(db), name, CheckTables | CheckSavedQueries | CheckKeywords) !=
             NameFree) {
    code = SetError(db, ErrTableExists);
  } else if (linked) {
    // The link texts must fit their fields before anything is written.
    link.path = ToUtf8(CollapseDatabasePath(db, linkPath));
    link.tableName = ToUtf8(linkTable);
    link.sourceKind = ToUtf8(sourceKind);
    if (!EncodeLinkedTableBlock(link, linkBytes)) {
      // Finds the first text that is too long, to name it in the error. Sizes are those of the
      // UTF-8 form, so a text with umlauts reaches the limit with fewer characters; a size equal
      // to the field already counts as too long.
      const std::u16string_view bad = link.path.size() >= LinkPathField ? linkPath
                                      : link.tableName.size() >= LinkTableField ? linkTable
                                                                                 : sourceKind;
      code = SetError(db, ErrBadName, bad);
    }
  }
  if (code == 0 && !ChainEndsCleanly(db)) {
    // The chain ends in a damaged header: linking a new table behind the
    // last readable one would cut off whatever the damaged link led to.
    code = SetError(db, ErrTableNotLockable, u"Tabellenkette beschädigt");
  }
  if (code == 0) {
    const platform::LocalDateTime now = platform::LocalNow();
    TableHeader h;
    h.created = EncodeDateTime(now.year, now.month, now.day, now.hour, now.minute, now.second);
    h.modified = h.created;
    // Without columns a record consists of its head alone; AddColumns sets the real length.
    h.recordLength = RecordHeadLength(0);
    h.tableKind = kind;
    WriteText(db, name, &h.tableName, false);
    if (linked) {
      h.recordCount = LinkedTableRecordCount;
      h.columnBlock = WritePackedBlock(db, linkBytes, 0);
    }
    std::array<std::uint8_t, TableHeaderSize> bytes{};
    EncodeTableHeader(h, bytes);
    // Name, link block and header are written before any link leads to them, so the chain never
    // points at a table still to be written.
    const std::int32_t position = WriteNewBlock(db, bytes.data(), TableHeaderSize);
    if (!db.table.tables.empty()) {
      TableHeader last;
      if (LoadTableHeader(db, db.table.tables.back().position, last)) {
        // Appending changes one field of the old last header; the rest is stored back as it was
        // just read.
        last.nextTable = position;
        StoreTableHeader(db, db.table.tables.back().position, last);
      }
    } else {
      WriteHeaderInt32(db, HeaderFirstTableOffset, position);
    }
    // Raising the number first is what makes the following refresh reload, so that the new table
    // appears in this process's list as well.
    BumpCatalogVersion(db);
    RefreshCatalog(db);
    if (!columnList.empty()) code = AddColumns(db, name, columnList);
  }
  UnlockDatabase(db);
  return code;
}

namespace {

// One name and type pair from a column list. Once ParseColumnList has returned ErrNone, the type
// lies between 2 and 21.
struct NewColumn {
  std::u16string name;
  FieldType type = 0;
};

// Drops one closing comma, so "a,2,b,3," gives the four fields a, 2, b and 3. An empty list gives
// one empty field. The fields are views into the caller's text and must not outlive it.
std::vector<std::u16string_view> SplitList(std::u16string_view list) {
  std::vector<std::u16string_view> fields;
  if (list.size() >= 2 && list.back() == u',') list.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(u',', start);
    if (comma == std::u16string_view::npos) {
      fields.push_back(list.substr(start));
      break;
    }
    fields.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return fields;
}

// Reads the pairs of the list and checks them; fills `columns` only while
// every pair so far is sound.
ErrorCode ParseColumnList(Database& db, std::u16string_view list, std::vector<NewColumn>& columns) {
  const std::vector<std::u16string_view> fields = SplitList(list);
  ErrorCode code = ErrNone;
  std::vector<std::u16string> seen;
  // Names sit at even indexes, their types one further on, hence the step of 2.
  for (std::size_t i = 0; i < fields.size() && code == 0; i += 2) {
    const std::u16string_view name = fields[i];
    // An empty name ends the list without an error; an empty list therefore yields no columns and
    // ErrNone.
    if (name.empty()) break;
    const std::u16string typeText = i + 1 < fields.size() ? Trim(fields[i + 1]) : std::u16string();
    const std::int64_t type = ParseIntegerText(typeText);
    // Compared in upper case, so "Id" and "ID" count as the same name.
    const std::u16string upper = platform::ToUpper(name);
    if (std::find(seen.begin(), seen.end(), upper) != seen.end()) code = ErrFieldNameTwice;
    if (!IsValidName(name) || CheckNameInUse(CatalogsOf(db), name, CheckKeywords) != NameFree) {
      code = ErrBadName;
      db.lastErrorText = std::u16string(name);
    }
    // The range must hold before the type is used: AddColumns takes it as an index into typeSizes,
    // and the cast below could turn a large number into a valid-looking type. As the last check it
    // also overrides an earlier code for the same pair.
    if (type < 2 || type > 21) code = ErrBadFieldType;
    seen.push_back(upper);
    columns.push_back({std::u16string(name), static_cast<FieldType>(type)});
  }
  return code;
}

}  // namespace

// Takes one of two ways. A table without columns and records gets all columns at once, by writing
// a column block and the header; otherwise AlterColumn inserts them one at a time. The whole list
// is parsed beforehand, so a faulty pair anywhere in it stops the call before the first write.
std::int32_t AddColumns(Database& db, std::u16string_view tableName, std::u16string_view columnList) {
  const std::int32_t position = FindTable(db, tableName);
  if (position == 0) return SetError(db, ErrTableMissing, tableName);
  std::vector<NewColumn> columns;
  const ErrorCode listError = ParseColumnList(db, columnList, columns);
  if (listError != ErrNone) return SetError(db, listError);
  std::int32_t code = 0;

  // Several writes make one change: header and block go together.
  LockDatabase(db);
  TableHeader h;
  ColumnBlockBytes bytes{};
  if (!LoadTableHeader(db, position, h) || !LoadColumnBlock(db, h, bytes)) {
    code = SetError(db, ErrTableMissing, tableName);
  } else if (h.recordCount >= 0 &&
             h.columnCount + static_cast<std::int32_t>(columns.size()) > MaxColumns) {
    // A table holds at most 255 columns; refuse the whole list.
    code = SetError(db, ErrTableNotLockable);
  } else if (h.columnCount == 0 && h.recordCount == 0) {
    ColumnBlock block;
    DecodeColumnBlock(bytes, block);
    const int n = static_cast<int>(columns.size());
    // The head length depends on the column count, so it must be known before the first offset.
    // With a head of H bytes and two columns of 4 and 8 bytes, the offsets become H and H + 4 and
    // the record length H + 12.
    std::int32_t length = RecordHeadLength(n);
    for (int i = 1; i <= n; ++i) {
      // The block counts columns from 1, the vector from 0.
      WriteText(db, columns[i - 1].name, &block.names[i], false);
      block.types[i] = columns[i - 1].type;
      block.offsets[i] = static_cast<std::int16_t>(length);
      length += db.table.typeSizes[columns[i - 1].type];
    }
    h.columnCount = static_cast<std::int16_t>(n);
    h.recordLength = length;
    EncodeColumnBlock(block, bytes);
    // The header takes over the returned block position and is stored last, so it refers to a
    // block that is already written.
    h.columnBlock = WritePackedBlock(db, bytes, h.columnBlock);
    StoreTableHeader(db, position, h);
  } else {
    // A table with columns or records is rewritten once per column, up to
    // the first that fails, whose code is returned.
    for (const NewColumn& c : columns) {
      // After the limit check above a table that can take the column has fewer than 255, so
      // position 255 lies beyond its last column and the insert appends. The list's order is kept,
      // and columns added before a failure stay.
      code = AlterColumn(db, tableName, c.name, c.type, AlterInsert, MaxColumns, true);
      if (code != 0) break;
    }
  }
  UnlockDatabase(db);
  return code;
}

std::int32_t AddColumn(Database& db, std::u16string_view tableName, std::u16string_view columnName,
                       FieldType type, bool showProgress) {
  // Position 0 is below the first column, which makes AlterColumn append.
  return AlterColumn(db, tableName, columnName, type, AlterInsert, 0, showProgress);
}

// Returns the header position, or 0 on failure. An unknown name gives 0 without setting an error
// here, while damage sets one. The header is copied to info before the columns are checked, so
// info may be partly filled when 0 comes back.
std::int32_t ReadTableInfo(Database& db, std::u16string_view tableName, TableInfo& info,
                           bool withAttributes) {
  const std::int32_t position = FindTable(db, tableName);
  if (position == 0) return 0;
  TableHeader h;
  ColumnBlockBytes bytes{};
  if (!LoadTableHeader(db, position, h)) return Damaged(db, tableName);
  const bool blockRead = LoadColumnBlock(db, h, bytes);
  info.header = h;
  if (h.recordCount < 0) {
    LinkedTableBlock link;
    DecodeLinkedTableBlock(bytes, link);
    info.external = 1;
    info.texts[TableInfoCommentText] = u"EXTERN [" + FromUtf8(link.sourceKind.substr(0, 4)) + u"] " +
                                       FromUtf8(link.path) + u" - " + FromUtf8(link.tableName);
    // The file stores only where a linked table lies, not its columns; these have to be taken from
    // the opened source, and the recordset must be closed again.
    Recordset* rs = OpenTableRecordset(db, tableName, tableName, 1, 1);
    if (rs == nullptr) {
      info.texts[TableInfoCommentText] = u"Fehler bei " + info.texts[TableInfoCommentText];
      return 0;
    }
    // Slots 1 to MaxColumns are all that info is filled for, so a source with 300 columns is cut
    // to 255.
    const std::int32_t n = std::min<std::int32_t>(rs->totalColumns, MaxColumns);
    info.header.columnCount = static_cast<std::int16_t>(n);
    for (std::int32_t i = 1; i <= n; ++i) {
      info.texts[i] = rs->columns[i].name;
      info.types[i] = rs->columns[i].type;
    }
    for (std::int32_t i = n + 1; i <= MaxColumns; ++i) info.types[i] = TypeInt32;
    CloseRecordset(rs);
    return position;
  }
  ColumnBlock block;
  DecodeColumnBlock(bytes, block);
  // Must pass before the loop below, which uses the column count as its bound and hands out names,
  // types and offsets from the block.
  if (!blockRead || !ColumnsFitRecord(h, block)) return Damaged(db, tableName);
  for (int i = 1; i <= h.columnCount; ++i) {
    info.texts[i] = ReadText(db, block.names[i].reference, block.names[i].storedLength);
    info.types[i] = block.types[i];
    info.offsets[i] = block.offsets[i];
  }
  // Unused slots get a fixed type, so types from an earlier use of info don't linger; texts and
  // offsets past the last column are not reset.
  for (int i = h.columnCount + 1; i <= MaxColumns; ++i) info.types[i] = TypeInt32;
  if (withAttributes) {
    AttributeBlock attributes;
    if (h.commentBlock != 0) {
      // An unreadable attribute block is not fatal: the user is told, the error stays set, and the
      // table's position is still returned with the columns already read.
      if (!LoadAttributeBlock(db, h.commentBlock, attributes)) {
        SetError(db, ErrDamagedData, u"fehler beim entpacken von comment");
        NotifyUser(u"Fehler", db.lastErrorText);
      } else {
        // Column i has entry i; comments are read from entry 0 on, whereas the defaults below
        // begin at 1.
        for (int i = 0; i <= h.columnCount; ++i) {
          const TextRef ref = attributes.entries[i];
          if (ref.storedLength > 0)
            info.texts[TableInfoColumnComments + i] = ReadText(db, ref.reference, ref.storedLength);
        }
      }
    }
    if (h.defaultBlock != 0) {
      if (!LoadAttributeBlock(db, h.defaultBlock, attributes)) {
        SetError(db, ErrDamagedData, u"fehler beim entpacken von defaultvalue");
        NotifyUser(u"Fehler", db.lastErrorText);
      } else {
        for (int i = 1; i <= h.columnCount; ++i) {
          const TextRef ref = attributes.entries[i];
          if (ref.storedLength > 0)
            info.texts[TableInfoDefaults + i] = ReadText(db, ref.reference, ref.storedLength);
        }
      }
    }
    info.texts[TableInfoNameText] = ReadText(db, h.tableName.reference, h.tableName.storedLength);
  }
  return position;
}
