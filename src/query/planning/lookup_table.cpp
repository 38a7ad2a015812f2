/*
 * Lets a column store a key while its readers and writers deal in text. Both directions detach the
 * table around the access to the record, because the record layer would otherwise hand the same
 * column back to these functions. Listing the texts reads no record and follows derived columns to
 * their source.
 */
#include "query/planning/lookup_table.h"

#include "engine/record/field_access.h"
#include "values/convert_value.h"

namespace {

// Gives the column its key type and no table until destroyed.
struct DetachedLookup {
  // The order of these members matters: at is initialised before lookup and type, whose
  // initialisers index the columns with it.
  Recordset& rs;
  std::size_t at;
  std::int32_t lookup;
  FieldType type;
  DetachedLookup(Recordset& r, std::int32_t column, const LookupTable& table)
      : rs(r), at(static_cast<std::size_t>(column)), lookup(r.columns[at].lookup), type(r.columns[at].type) {
    rs.columns[at].lookup = 0;
    rs.columns[at].type = static_cast<FieldType>(table.keyType);
  }
  ~DetachedLookup() {
    rs.columns[at].lookup = lookup;
    rs.columns[at].type = type;
  }
  DetachedLookup(const DetachedLookup&) = delete;
  DetachedLookup& operator=(const DetachedLookup&) = delete;
};

}  // namespace

FieldType SlotType(const Recordset& rs, std::int32_t column) {
  if (const LookupTable* table = ColumnLookup(rs, column)) return static_cast<FieldType>(table->keyType);
  return rs.columns[static_cast<std::size_t>(column)].type;
}

std::u16string ReadLookupText(Recordset& rs, std::int32_t column, FieldValue& value) {
  LookupTable* table = ColumnLookup(rs, column);
  if (table == nullptr) return GetFieldValue(rs, column, value);
  std::u16string shown;
  {
    const DetachedLookup detached(rs, column, *table);
    shown = GetFieldValue(rs, column, value);
  }
  std::int64_t key = 0;
  // A null key or a missing record leaves key at 0, so an entry with key 0 gives its text.
  if (value.state != StatusNull && value.state != StatusNoRecord) {
    FieldValue asKey = value;
    ConvertValue(asKey, TypeInt64, shown);
    key = PayloadInt64(asKey);
  }
  value.type = TypeText;
  for (const LookupEntry& entry : table->entries) {
    if (entry.key == key) return entry.text;
    // Entries ascend by key: with keys 1, 3 and 7, a search for 5 stops at 7 and what the key
    // column read gave is returned.
    if (entry.key > key) break;
  }
  return shown;
}

std::int32_t WriteLookupByText(Recordset& rs, std::int32_t column, FieldValue& value, std::u16string_view text) {
  LookupTable* table = ColumnLookup(rs, column);
  if (table == nullptr) return 0;
  const DetachedLookup detached(rs, column, *table);
  value.type = TypeInt64;
  value.state = StatusPresent;
  SetPayloadInt64(value, 0);
  // The comparison is exact, case included; of several equal texts the one with the lowest key
  // wins.
  for (const LookupEntry& entry : table->entries) {
    if (entry.text == text) {
      SetPayloadInt64(value, entry.key);
      break;
    }
  }
  const std::u16string keyText = ConvertValue(value, static_cast<FieldType>(table->keyType), u"");
  SetFieldValue(rs, column, value, keyText, false);
  return 0;
}

std::u16string GetLookupTexts(Recordset& rs, std::int32_t column) {
  if (column < 1 || column > rs.visibleColumns) return {};
  if (const LookupTable* table = ColumnLookup(rs, column)) {
    std::u16string texts;
    for (const LookupEntry& entry : table->entries) texts += entry.text + u"\n";
    return texts;
  }
  const auto at = static_cast<std::size_t>(column);
  if (rs.kind != Derived || rs.columns[at].type != TypeText || rs.columns[at].formula != 0) return {};
  // Source numbers count from 1, hence the s - 1 below; each step of the recursion goes one
  // recordset down.
  const std::int32_t s = rs.columns[at].source;
  if (s < 1 || static_cast<std::size_t>(s) > rs.derived.sources.size()) return {};
  return GetLookupTexts(*rs.derived.sources[static_cast<std::size_t>(s - 1)], rs.columns[at].sourceColumn);
}
