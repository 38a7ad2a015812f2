#pragma once
// Shared helpers of the record tests: a new database in a fresh folder with
// tables made through the catalog, recordsets on them, and looks at the file
// and the free list.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/table/catalog.h"
#include "engine/database.h"
#include "field_values.h"
#include "engine/table/database_open.h"
#include "engine/engine_errors.h"
#include "engine/record/field_access.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"
#include "engine/record/table_layout.h"
#include "platform/core/ui_hooks.h"
#include "storage_fixture.h"

namespace record_test {

using namespace storage_test;

inline Recordset* OpenTable(Database& db, std::u16string_view name) {
  return OpenTableByName(db, name, u"", 0, 0);
}

inline std::vector<uint8_t> BytesAt(Database& db, int32_t position, int32_t length) {
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  ReadAt(db, position, bytes.data(), length);
  return bytes;
}

inline TableHeader HeaderOf(Database& db, std::u16string_view table) {
  TableHeader h;
  EXPECT_TRUE(LoadTableHeader(db, FindTable(db, table), h));
  return h;
}

// Whether one free area holds all of [position, position + length).
inline bool IsFree(const Database& db, int64_t position, int64_t length) {
  for (const FreeArea& a : db.file.freeAreas) {
    if (a.position <= position && position + length <= int64_t{a.position} + a.length) return true;
  }
  return false;
}

// Whether any free area touches a byte of [position, position + length).
inline bool AnyFree(const Database& db, int64_t position, int64_t length) {
  for (const FreeArea& a : db.file.freeAreas) {
    if (a.position < position + length && position < int64_t{a.position} + a.length) return true;
  }
  return false;
}

struct RecordTestBase : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("records.dbs");
  std::unique_ptr<Database> db;

  void SetUp() override {
    platform::ResetUiHooks();
    db = CreateDatabase(path, 0, 0);
    ASSERT_TRUE(db != nullptr);
  }
  void TearDown() override {
    if (db) CloseDatabase(std::move(db), 1);
    StorageTestBase::TearDown();
  }
  void MakeTable(std::u16string_view name, std::u16string_view columns) {
    ASSERT_EQ(CreateTable(*db, name, DefaultTableKind, u"", u"", OwnSourceKind, columns), 0)
        << "lastError " << db->lastError;
  }
};

}  // namespace record_test
