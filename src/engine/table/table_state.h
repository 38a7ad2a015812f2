#pragma once
// `TableState`: the table layer's part of the database handle: the catalog,
// the linked databases and the names of the open database.
//
// What must stay true:
// 1. Only the code of table/ writes a member of it.
// 2. `tables` stands in the order of the catalog's chain, `savedQueries` in
//    the order of SysQueries; they and `catalogVersion` keep the rules of
//    catalog.h.
// 3. `closerThread` keeps the rules of database_open.h: one closer of the
//    linked databases at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/catalog.h"
#include "engine/table/table_opener.h"
#include "platform/core/thread.h"

struct TableState {
  // ---- Open database and catalog (table/: database_open.cpp, catalog.cpp,
  //      table_opener.cpp) ----
  std::vector<LinkedDatabase> linkedDatabases;
  std::vector<CatalogEntry> tables;                    // in chain order
  std::vector<CatalogEntry> savedQueries;              // in SysQueries order
  int32_t catalogVersion = 0;
  std::unique_ptr<platform::Thread> closerThread;      // last closer of linked databases
};
