#pragma once
// Readable dumps of token lists and parse results, so that table-driven tests
// can state whole results in one line and show them when they differ.
//
// Tokens: (code,clause,"text") separated by blanks.
// Query: "distinct", "top=N", then from{...} select{...} group{...}
// order{...} having{...} where{...} for the lists that hold items, items
// separated by "; ":
//   from item    kind:source as alias, or kind:left.key~right.key as alias
//   select item  kind:table.field as alias (empty parts left out)
//   condition    table.field op "value" c=connector d=depth, or ) c= d= for a
//                closing item

#include <string>
#include <string_view>

#include "query/parsing/parsed_query.h"

std::string Utf8(std::u16string_view text);
std::string DumpTokens(const TokenList& list);
std::string DumpQuery(const ParsedQuery& query);
