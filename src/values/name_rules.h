#pragma once
// Rules for the names of tables and columns: which characters a name may
// hold, and whether a new name is already taken by a table, a saved query or
// an SQL keyword. The catalogs belong to the storage engine; the name check
// reaches them through `NameCatalogs`, which the engine fills for its
// `Database`.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// -1 valid, 0 invalid. Every caller of the system passes
// (name, 255, 1, 1, 1, "_"): 1 to 255 ASCII letters, digits and "_",
// beginning with a letter or "_".
int ValidateName(std::u16string_view name, std::int32_t maxLength, std::uint8_t allowLetters,
                 std::uint8_t allowDigits, std::int32_t letterFirst,
                 std::u16string_view extraCharacters);

// What the name check needs of a database's catalogs. An empty member stands
// for an empty catalog (or, for the refresh, nothing to reload).
struct NameCatalogs {
  // Reloads both catalogs when another process changed them.
  std::function<void()> refreshCatalog;
  std::function<std::vector<std::u16string>()> tableNames;
  std::function<std::vector<std::u16string>()> savedQueryNames;
};

inline constexpr int CheckTables = 1;
inline constexpr int CheckSavedQueries = 2;
inline constexpr int CheckKeywords = 4;

inline constexpr int NameFree = 0;
inline constexpr int NameIsTable = 1;
inline constexpr int NameIsSavedQuery = 2;
inline constexpr int NameIsKeyword = 4;

// 0 free, 1 a table has the name, 2 a saved query has it, 4 it is an SQL
// keyword; the flags choose what is checked (creating a table passes 7,
// adding a column 4). Names compare without regard to case.
int CheckNameInUse(const NameCatalogs& catalogs, std::u16string_view name, int flags);
