#pragma once
// Adding and deleting the records of a table. A record is `recordLength`
// bytes: the int32 next position (0 = last), the presence bitmap (bit 0 the
// deleted bit, bit i column i) and each column's slot; its first 5 bytes are
// its head. Records are chained from `firstRecord` to `lastRecord`.
//
// What must stay true:
// 1. Only a record of the chain is ever unlinked, freed or counted: a cursor
//    that no longer stands on one changes nothing.
// 2. Every step leaves a readable chain: a new record is complete before it
//    is linked; a deleted one is unlinked before its texts, BLOBs, large
//    objects and area are freed.
// 3. A kill between two writes never unlinks a record: records found behind
//    the header's last one (an append killed before its counters) are
//    followed and taken into the counters before the next append or delete,
//    and a delete writes the counters before the link, so that the chain
//    never ends before the header's count.
// 4. While other recordsets have the table open, or when asked, a deleted
//    record keeps its 5-byte head with the deleted bit set.
// 5. `autoNumber` only grows; only the header's first 18 bytes are written.

#include <array>
#include <cstdint>
#include <string>

#include "engine/record/recordset.h"
#include "values/field_value.h"


// The values given to `InsertRecordValues`: entry i for column i (entry 0
// unused), for the columns 1 to `count`; `texts[i]` is the text of a text
// value.
struct FieldValueSet {
  std::array<FieldValue, 256> values;
  std::array<std::u16string, 256> texts;
  std::int32_t count = 0;
};

// Appends a record with its auto-numbers (and default values) to the table
// of the recordset, which then stands on it. Returns the new cursor, 0 when
// nothing was added (`lastError` tells why). The caller holds the file lock.
// A Derived recordset adds a record to each of its sources and a row over
// them (the query engine does, through `QueryCalls`); a Materialized one
// adds nothing and gives 0 with no error. The same holds for InsertRecordValues and RemoveRecord, which
// on a Materialized recordset drops the in-memory row only.
std::int32_t AppendRecord(Recordset& rs);
// Like AppendRecord, with the values of the set and no default values.
std::int32_t InsertRecordValues(Recordset& rs, const FieldValueSet& values);
// Deletes the current record: unlinks it, frees its texts, BLOBs and large
// objects and its area (all of it, or all but its head). Returns 0; errors
// in `lastError`: 2 no current row or no right, 3 already deleted, 4 the
// record is not in the table's chain. The caller holds the file lock.
std::int32_t RemoveRecord(Recordset& rs, std::int32_t keepHeader);

// The same, each under the file lock; DeleteRecord consolidates the free
// list (unforced) afterwards.
std::int32_t AddRecord(Recordset& rs);
std::int32_t DeleteRecord(Recordset& rs, std::int32_t keepHeader);
