#pragma once
// The string pool of a Materialized recordset: every text of its rows is
// held once, and a text slot of a row holds the text's pool id (int32)
// followed by its length in characters (int32).
//
// What must stay true:
// 1. An entry's `refCount` is the number of row slots that hold its id; an
//    entry whose count falls to 0 is removed at once and its id may be given
//    to a later text.
// 2. A text is found by a hash of its content, so interning costs the same
//    however large the pool is; the order of the entries is never observable.
// 3. A column with a LOOKUP table holds a key, not a pool id, and is never
//    released here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/record/recordset.h"

// The pool id of `text`, its count raised by one (a new entry starts at 1).
std::int32_t InternString(Recordset& rs, std::u16string_view text);
// The text of a pool id; the empty text for an id that is not in use.
const std::u16string& PooledText(const Recordset& rs, std::int32_t id);
// The number of texts in the pool, and the references to one text (0 when
// it is not there).
std::int32_t PoolEntryCount(const Recordset& rs);
std::int32_t PooledReferences(const Recordset& rs, std::u16string_view text);
// Lowers the count of one id, removing the entry at 0.
void ReleaseString(Recordset& rs, std::int32_t id);
// With `flag` set, on a Materialized recordset that stands on a row: every
// present text column 1..totalColumns without a LOOKUP table releases its
// entry. Returns 0.
std::int32_t ReleaseRowStrings(Recordset& rs, std::int32_t flag);
// The same for a given row of a Materialized recordset.
void ReleaseStringsOfRow(Recordset& rs, RowHandle row);
// Writes a present text into a Materialized row's slot of `column`,
// interned, with its presence bit. False when the slot does not fit.
bool StoreRowText(Recordset& rs, std::span<std::uint8_t> row, std::int32_t column, std::u16string_view text);
