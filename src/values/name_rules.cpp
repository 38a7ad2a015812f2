/*
 * Checks a proposed name in two independent steps. ValidateName looks only at the characters and
 * the length, while CheckNameInUse lowers the name once and compares it with the catalogs and the
 * keyword list that the flags select, stopping at the first hit. Both only report a result;
 * nothing is reserved.
 */
#include "values/name_rules.h"

#include "platform/core/case_map.h"
#include "values/sql_keywords.h"

namespace {

// The range test comes first because some characters outside ASCII have an ASCII lower case, such
// as the Kelvin sign, which lowers to "k".
bool IsAsciiLetter(char16_t c) {
  return c < 0x80 && platform::ToLowerChar(c) >= u'a' && platform::ToLowerChar(c) <= u'z';
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool InSet(char16_t c, std::u16string_view set) { return set.find(c) != std::u16string_view::npos; }

bool AnyNamed(const std::function<std::vector<std::u16string>()>& names,
              std::u16string_view lowerName) {
  if (!names) return false;
  for (const std::u16string& n : names())
    if (platform::ToLower(n) == lowerName) return true;
  return false;
}

}  // namespace

int ValidateName(std::u16string_view name, std::int32_t maxLength, std::uint8_t allowLetters,
                 std::uint8_t allowDigits, std::int32_t letterFirst,
                 std::u16string_view extraCharacters) {
  if (name.empty()) return 0;
  // A maxLength of 0 or less sets no limit.
  if (maxLength > 0 && name.size() > static_cast<std::size_t>(maxLength)) return 0;
  if (letterFirst != 0 && !IsAsciiLetter(name[0]) && !InSet(name[0], extraCharacters)) return 0;
  for (char16_t c : name) {
    const bool ok = InSet(c, extraCharacters) || (allowDigits != 0 && IsDigit(c)) ||
                    (allowLetters != 0 && IsAsciiLetter(c));
    if (!ok) return 0;
  }
  return -1;
}

int CheckNameInUse(const NameCatalogs& catalogs, std::u16string_view name, int flags) {
  const std::u16string lower = platform::ToLower(name);
  // Must run before the name lists are read, or a table added by another process could be missed.
  // Keywords need no refresh.
  if ((flags & (CheckTables | CheckSavedQueries)) != 0 && catalogs.refreshCatalog)
    catalogs.refreshCatalog();
  if ((flags & CheckTables) != 0 && AnyNamed(catalogs.tableNames, lower)) return NameIsTable;
  if ((flags & CheckSavedQueries) != 0 && AnyNamed(catalogs.savedQueryNames, lower))
    return NameIsSavedQuery;
  if ((flags & CheckKeywords) != 0) {
    for (const SqlKeyword& keyword : SqlKeywords) {
      if (keyword.word == lower) return NameIsKeyword;
      if (keyword.code == CodeSemicolon) break;  // the walk ends with ";"
    }
  }
  return NameFree;
}
