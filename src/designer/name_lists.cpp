// Name lists for the property sheet. The sources are opened as SQL texts;
// nothing here writes to the database.

#include "designer/name_lists.h"

#include "designer/form_table_columns.h"
#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/record/recordset.h"
#include "query/statements/open_query.h"
#include "values/format_value.h"
#include "values/number_text.h"

namespace {

// The text of a column as the list shows it; empty for an absent value.
std::u16string ColumnText(Recordset& rs, std::u16string_view name) {
  FieldValue value;
  const std::u16string text = GetFieldValueByName(rs, name, value);
  return value.state == StatusPresent ? FormatValue(value, text, u"") : std::u16string();
}

// Whether SysForms holds a macro row (TYP 1). Without one the join below
// has no left row and so no row at all; a walk of the table says so for
// far less than the parse, plan and run of the join (the designer asks at
// every start, and most databases hold no macro).
bool HasMacroRow(Database& db) {
  Recordset* rs = OpenQuery(db, SysFormsName, u"", 1, 0);
  if (rs == nullptr) return false;
  bool found = false;
  for (MoveFirst(rs); !found && rs->endFlag == 0 && rs->cursor != 0; MoveNext(*rs)) {
    const std::u16string typ = ColumnText(*rs, u"TYP");
    found = !typ.empty() && ParseIntegerText(typ) == MacroRowType;
  }
  CloseRecordset(rs);
  return found;
}

}  // namespace

std::u16string ListMacroEntries(Database& db) {
  std::u16string list;
  if (!HasMacroRow(db)) return list;
  Recordset* rs = OpenQuery(db, u"",
                            u"Select * from (Select id,name from Sysforms where Typ=1).id join "
                            u"(Select * from SysMacroElements).belong",
                            1, 0);
  if (rs == nullptr) return list;
  std::int64_t previousId = 0;
  for (MoveFirst(rs); rs->endFlag == 0 && rs->cursor != 0; MoveNext(*rs)) {
    const std::u16string name = ColumnText(*rs, u"name");
    const std::u16string subname = ColumnText(*rs, u"subname");
    const std::int64_t id = ParseIntegerText(ColumnText(*rs, u"id"));
    if (id != previousId) list += name + u";";
    if (!subname.empty()) list += name + u"." + subname + u";";
    previousId = id;
  }
  CloseRecordset(rs);
  return list;
}

// The rows are walked in the designer rather than filtered by a WHERE
// clause: the result is the same, and a form name never passes through
// query text.
std::u16string ListFormNames(Database& db) {
  std::u16string list;
  Recordset* rs = OpenQuery(db, SysFormsName, u"", 1, 0);
  if (rs == nullptr) return list;
  for (MoveFirst(rs); rs->endFlag == 0 && rs->cursor != 0; MoveNext(*rs)) {
    const std::u16string typ = ColumnText(*rs, u"TYP");
    if (typ.empty() || ParseIntegerText(typ) != FormRowType) continue;
    list += ColumnText(*rs, u"NAME") + u";";
  }
  CloseRecordset(rs);
  return list;
}

std::u16string ListQueryFields(Database& db, std::u16string_view source) {
  std::u16string list;
  if (source.empty()) return list;
  Recordset* rs = OpenQuery(db, u"", source, 0, 1);
  if (rs == nullptr) return list;
  const bool qualified = FindDuplicateFieldName(*rs) != 0;
  for (std::int32_t c = 1; c <= rs->visibleColumns; ++c)
    list += GetFieldName(*rs, c, qualified) + u";";
  CloseRecordset(rs);
  return list;
}
