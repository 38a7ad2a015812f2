#pragma once
// Joining two sources on a key into one recordset of the FROM clause.

#include <cstdint>
#include <string_view>

#include "engine/record/recordset.h"

struct Database;

// Kind: 21 inner, 22 left outer, 23 right outer. None on failure, with
// `lastError` set and no recordset left in the database's list.
Recordset* JoinRecordsets(Database& db, std::int32_t kind, std::u16string_view leftSource,
                          std::u16string_view rightSource, std::u16string_view leftKey,
                          std::u16string_view rightKey, std::u16string_view alias, std::int32_t structureOnly);
