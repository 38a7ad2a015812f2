#pragma once
// Adding and deleting the rows of a Derived recordset (what a query gives
// that still stands on its sources, or a linked table): a new row gets a
// new record in every source, a deleted row takes its records out of their
// sources. The record layer's AppendRecord, InsertRecordValues and
// RemoveRecord hand such a recordset here (`QueryCalls`).
//
// What must stay true:
// - The stored records change only through the sources' own AppendRecord
//   and RemoveRecord, each as kill-safe as for a table; a source in another
//   database (a linked table) is changed under that database's lock.
// - An append that fails in one source takes back the records already
//   added to the sources before it, so no half row is left in the tables.
// - After a delete the row before the removed one is current; without one
//   there is no current row.

#include <cstdint>

#include "engine/record/recordset.h"

struct FieldValueSet;

// The new row (its handle), 0 when nothing was added (`lastError` tells
// why). The caller holds the file lock of the recordset's database.
std::int32_t AppendDerivedRow(Recordset& rs);
// AppendDerivedRow, then the given values written into the new row.
std::int32_t InsertDerivedRowValues(Recordset& rs, const FieldValueSet& values);
// Removes the current row and the source records it stands on. 0. A source
// whose record the row does not name is left as it is: `lastError`
// ErrNoCurrentRecord with "Ursprungsdatensatz konnte nicht gefunden werden",
// told to the user under "FEHLER in DELETE RECORD".
std::int32_t RemoveDerivedRow(Recordset& rs);
