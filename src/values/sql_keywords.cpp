/*
 * Answers whether a word is in the keyword table by linear walk.
 */
#include "values/sql_keywords.h"

#include "platform/core/case_map.h"

bool IsSqlKeyword(std::u16string_view word) {
  for (const SqlKeyword& keyword : SqlKeywords) {
    if (platform::EqualsIgnoreCase(word, keyword.word)) return true;
  }
  return false;
}
