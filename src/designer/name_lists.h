#pragma once
// Name lists read from the database for the property sheet's drop-down
// cells: the macros with their steps, the stored forms, the fields of a
// record source. Each is a ";"-list (every name followed by ";"; an empty
// list is the empty text); a query that cannot run gives the empty list.

#include <string>
#include <string_view>

struct Database;

// Every macro once by its name, then "name.step" for each of its steps that
// has a SUBNAME, in row order.
std::u16string ListMacroEntries(Database& db);
// The names of the stored forms (TYP 0), in table order.
std::u16string ListFormNames(Database& db);
// The visible columns of a record source (SQL text, table or saved-query
// name); names are qualified by their table when two columns share a name.
std::u16string ListQueryFields(Database& db, std::u16string_view source);
