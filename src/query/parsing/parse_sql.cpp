#include "query/parsing/parse_sql.h"

#include <algorithm>

#include "query/parsing/clause_matcher.h"
#include "query/parsing/condition_clause.h"
#include "query/parsing/from_clause.h"
#include "query/parsing/group_order_clause.h"
#include "query/parsing/select_list.h"
#include "query/parsing/sql_tokenizer.h"

namespace {

// The deepest nesting of "(" and "{" in the text, passing over what is quoted:
// double quotes and brackets quote everywhere, an apostrophe only inside a
// parenthesis (outside, the splitter refuses it anyway).
std::int32_t NestingDepth(std::u16string_view sql) {
  std::int32_t depth = 0;
  std::int32_t deepest = 0;
  char16_t closer = 0;  // the character that ends the quote we are in
  for (const char16_t c : sql) {
    if (closer != 0) {
      if (c == closer) closer = 0;
    } else if (c == u'"') {
      closer = u'"';
    } else if (c == u'[') {
      closer = u']';
    } else if (c == u'\'' && depth > 0) {
      closer = u'\'';
    } else if (c == u'(' || c == u'{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == u')' || c == u'}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::int32_t ParseSql(std::u16string_view sql, ParsedQuery& query) {
  if (NestingDepth(sql) > MaxSqlNesting) return ParseTokenizeError;
  TokenList list;
  if (TokenizeSql(sql, list, ClauseNone, 1) != TokenizeOk) return ParseTokenizeError;

  std::int32_t result = ParseOk;
  if (ParseFromClause(list, query) == 0) {
    const bool oneToken = list.tokens.size() == 3;
    if (oneToken && list.tokens[0].clause == ClauseNone && list.tokens[0].code == CodeWord) {
      FromItem item;
      item.source = UnquoteName(list.tokens[0].text);
      item.alias = item.source;
      query.from.clear();
      query.from.push_back(std::move(item));
      return ParseBareName;
    }
    // A statement without sources («select», «select all») is no query.
    result = ParseFromError;
  }
  if (result == ParseOk && ParseSelectList(list, query) == 0) result = ParseSelectError;
  if (result == ParseOk && ParseGroupBy(list, query) == 0) result = ParseGroupByError;
  if (result == ParseOk && ParseHaving(list, query) == 0) result = ParseHavingError;
  if (result == ParseOk && ParseWhere(list, query) == 0) result = ParseWhereError;
  if (result == ParseOk && ParseOrderBy(list, query) == 0) result = ParseOrderByError;

  for (FromItem& item : query.from) {
    if (item.alias.empty()) item.alias = std::u16string(sql);
  }
  return result;
}
