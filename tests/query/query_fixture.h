#pragma once
// A database in a fresh folder for the query tests: tables made through
// the catalog, rows added through a table cursor, queries run through
// OpenQuery, and results read back as one line of text per row.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../engine/storage_fixture.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/le_bytes.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"
#include "engine/record/table_layout.h"
#include "platform/core/ui_hooks.h"
#include "query/statements/open_query.h"
#include "values/utf8.h"

namespace query_test {

using storage_test::TempFolder;

// A saved query added to the SysQueries of `d`; the next catalog refresh
// sees it.
inline void SaveQueryIn(Database& d, std::u16string_view name, std::u16string_view sql) {
  Recordset* sys = d.record.savedQueryRecordset;
  ASSERT_TRUE(sys != nullptr);
  FieldValueSet set;
  set.count = 2;
  set.values[1].type = TypeText;
  set.values[1].state = StatusPresent;
  set.texts[1] = std::u16string(name);
  set.values[2].type = TypeText;
  set.values[2].state = StatusPresent;
  set.texts[2] = std::u16string(sql);
  LockDatabase(d);
  ASSERT_NE(InsertRecordValues(*sys, set), 0) << "lastError " << d.lastError;
  UnlockDatabase(d);
  BumpCatalogVersion(d);
}

// A cell of a row to add: an int32, a text, or NULL.
struct Null {};
using Cell = std::variant<std::int32_t, std::u16string, Null>;

inline std::string CellText(const FieldValue& v, const std::u16string& text) {
  if (v.state != StatusPresent) return "null";
  const std::uint8_t* p = v.value.data();
  switch (v.type) {
    case TypeText: return ToUtf8(text);
    case TypeInt8:
    case TypeInt8Alt: return std::to_string(static_cast<std::int8_t>(p[0]));
    case TypeInt16: return std::to_string(ReadI16(p));
    case TypeInt32:
    case TypeAutoNumber: return std::to_string(ReadI32(p));
    default: return std::to_string(ReadI64(p));
  }
}

// The visible columns of every row, "a|b|c" each, from the first row on.
inline std::vector<std::string> RowsOf(Recordset& rs) {
  std::vector<std::string> rows;
  rs.cursor = 0;
  while (MoveNext(rs) != 0) {
    std::string line;
    for (std::int32_t c = 1; c <= rs.visibleColumns; ++c) {
      FieldValue v;
      const std::u16string text = GetFieldValue(rs, c, v);
      if (c > 1) line += "|";
      line += CellText(v, text);
    }
    rows.push_back(line);
  }
  return rows;
}

inline std::vector<std::string> NamesOf(const Recordset& rs) {
  std::vector<std::string> names;
  for (std::int32_t c = 1; c <= rs.visibleColumns; ++c) names.push_back(ToUtf8(rs.columns[static_cast<std::size_t>(c)].name));
  return names;
}

inline void AddRow(Database& db, std::u16string_view table, const std::vector<Cell>& cells) {
  Recordset* rs = OpenTableRecordset(db, table, table, 0, 0);
  ASSERT_TRUE(rs != nullptr) << "lastError " << db.lastError;
  FieldValueSet set;
  set.count = static_cast<std::int32_t>(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    FieldValue& v = set.values[i + 1];
    if (const auto* n = std::get_if<std::int32_t>(&cells[i])) {
      v.type = rs->columns[i + 1].type;
      v.state = StatusPresent;
      WriteI64(v.value.data(), *n);
    } else if (const auto* t = std::get_if<std::u16string>(&cells[i])) {
      v.type = TypeText;
      v.state = StatusPresent;
      set.texts[i + 1] = *t;
    } else {
      v.type = rs->columns[i + 1].type;
      v.state = StatusNull;
    }
  }
  LockDatabase(db);
  EXPECT_NE(InsertRecordValues(*rs, set), 0) << "lastError " << db.lastError;
  UnlockDatabase(db);
  CloseRecordset(rs);
}

// Whether a refusal says why: an error code, and a text for it: the code's
// message, or the detail where the code has no message of its own.
inline bool RefusalSaysWhy(const Database& db) {
  if (db.lastError == 0) return false;
  return FindDbengineErrorText(db.lastError) != DbengineErrors.back().text || !db.lastErrorText.empty();
}

struct QueryTest : ::testing::Test {
  TempFolder folder;
  std::u16string path = folder.File("query.dbs");
  std::unique_ptr<Database> db;

  void SetUp() override {
    platform::ResetUiHooks();
    db = CreateDatabase(path, 0, 0);
    ASSERT_TRUE(db != nullptr);
  }
  void TearDown() override {
    if (db) {
      EXPECT_EQ(OpenCount(), 1u) << "only SysQueries stays open";
      CloseDatabase(std::move(db), 1);
    }
  }
  std::size_t OpenCount() const { return db->record.recordsets.size(); }
  void MakeTable(std::u16string_view name, std::u16string_view columns) {
    ASSERT_EQ(CreateTable(*db, name, DefaultTableKind, u"", u"", OwnSourceKind, columns), 0)
        << "lastError " << db->lastError;
  }
  void Add(std::u16string_view table, const std::vector<Cell>& cells) { AddRow(*db, table, cells); }
  Recordset* Query(std::u16string_view sql, std::int32_t materialize = 0, std::int32_t structureOnly = 0) {
    return OpenQuery(*db, u"", sql, materialize, structureOnly);
  }
  // The rows of a query, which is closed again; a failure is reported.
  std::vector<std::string> Run(std::u16string_view sql) {
    Recordset* rs = Query(sql);
    EXPECT_TRUE(rs != nullptr) << ToUtf8(sql) << ": lastError " << db->lastError << " " << ToUtf8(db->lastErrorText);
    if (rs == nullptr) return {};
    std::vector<std::string> rows = RowsOf(*rs);
    CloseRecordset(rs);
    return rows;
  }
  // A query that must fail with `code`, leaving the recordset list as it was.
  void ExpectFails(std::u16string_view sql, std::int32_t code) {
    const std::size_t before = OpenCount();
    Recordset* rs = Query(sql);
    EXPECT_TRUE(rs == nullptr) << ToUtf8(sql);
    EXPECT_EQ(db->lastError, code) << ToUtf8(sql) << ": " << ToUtf8(db->lastErrorText);
    EXPECT_EQ(OpenCount(), before) << ToUtf8(sql) << ": the recordset list changed";
    if (rs != nullptr) CloseRecordset(rs);
  }
  // A saved query added to SysQueries.
  void SaveQuery(std::u16string_view name, std::u16string_view sql) {
    SaveQueryIn(*db, name, sql);
    RefreshCatalog(*db);
  }
  std::vector<std::uint8_t> UseCountBytes(std::u16string_view table) {
    std::vector<std::uint8_t> bytes(2);
    ReadAt(*db, FindTable(*db, table), bytes.data(), 2);
    return bytes;
  }
};

}  // namespace query_test
