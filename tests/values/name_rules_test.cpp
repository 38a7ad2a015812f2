/*
 * Tests ValidateName, which judges the characters and length of a name and returns -1 for valid
 * and 0 for invalid, and CheckNameInUse, which looks a name up among tables, saved queries and
 * keywords without regard to case. The catalogs reach CheckNameInUse as callbacks, so TestCatalog
 * can serve them from plain vectors and count the refreshes. When a name is both a table and a
 * keyword, the table is reported.
 */
#include "values/name_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Allows up to 255 letters, digits and underscores, with no digit in first place.
int ValidTableName(std::u16string_view name) { return ValidateName(name, 255, 1, 1, 1, u"_"); }

TEST(ValidateName, table_and_column_names) {
  const struct {
    std::u16string name;
    int expected;
  } cases[] = {
      {u"_x1", -1},
      {u"Kunden", -1},
      {u"A", -1},
      {u"1x", 0},
      {u"a-b", 0},
      {u"a b", 0},
      {u"\u00C4rger", 0},
      {u"K\u00E4se", 0},
      {u"\u0130x", 0},  // folds to an ASCII letter, but is none
      {u"", 0},
      {std::u16string(255, u'a'), -1},
      {std::u16string(256, u'a'), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidTableName(c.name), c.expected) << Narrow(c.name);
}

TEST(ValidateName, flags_choose_the_allowed_characters) {
  // The arguments after the name are the maximum length, whether a letter or an extra character
  // must come first, whether digits are allowed, whether letters are, and the extra characters.
  EXPECT_EQ(ValidateName(u"123", 0, 0, 1, 0, u""), -1) << "digits only, no length limit";
  EXPECT_EQ(ValidateName(u"a12", 0, 0, 1, 0, u""), 0) << "letters not allowed";
  EXPECT_EQ(ValidateName(u"_a", 0, 1, 0, 1, u""), 0) << "letter first without extra characters";
  EXPECT_EQ(ValidateName(u"-a", 0, 1, 0, 1, u"-"), -1) << "extra character first";
  EXPECT_EQ(ValidateName(std::u16string(300, u'a'), 0, 1, 0, 1, u""), -1) << "maxLength 0 is no limit";
  EXPECT_EQ(ValidateName(u"abc", 2, 1, 0, 1, u""), 0) << "longer than maxLength";
}

// A stand-in for the storage engine's catalogs.
struct TestCatalog {
  std::vector<std::u16string> tables;
  std::vector<std::u16string> savedQueries;
  int refreshes = 0;

  NameCatalogs View() {
    // The lambdas capture this, so a view sees later changes to the vectors and must not outlive
    // the catalog.
    return NameCatalogs{[this] { ++refreshes; }, [this] { return tables; },
                        [this] { return savedQueries; }};
  }
};

TEST(CheckNameInUse, finds_tables_saved_queries_and_keywords) {
  TestCatalog catalog;
  catalog.tables = {u"Kunden", u"SysQueries"};
  catalog.savedQueries = {u"Offene Posten", u"kundenliste"};
  const NameCatalogs view = catalog.View();

  // The flags are bits: 1 searches the tables, 2 the saved queries and 4 the keywords. So kunden
  // with 4 is free although a table has that name, and select with 3 is free although it is a
  // keyword.
  const struct {
    std::u16string name;
    int flags;
    int expected;
  } cases[] = {
      {u"kunden", 7, NameIsTable},
      {u"KUNDEN", 1, NameIsTable},
      {u"kunden", 4, NameFree},
      {u"KundenListe", 7, NameIsSavedQuery},
      {u"KundenListe", 1, NameFree},
      {u"SELECT", 4, NameIsKeyword},
      {u"select", 3, NameFree},
      {u"leftjoin", 7, NameIsKeyword},
      {u"Count", 4, NameIsKeyword},
      {u"between", 4, NameIsKeyword},
      {u"lookup", 4, NameIsKeyword},
      {u"Artikel", 7, NameFree},
      {u"kunde", 7, NameFree},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckNameInUse(view, c.name, c.flags), c.expected) << Narrow(c.name) << " flags " << c.flags;
}

TEST(CheckNameInUse, a_table_wins_over_a_keyword_of_the_same_name) {
  TestCatalog catalog;
  catalog.tables = {u"Select"};
  EXPECT_EQ(CheckNameInUse(catalog.View(), u"select", 7), NameIsTable);
}

TEST(CheckNameInUse, refreshes_the_catalogs_only_when_it_reads_them) {
  TestCatalog catalog;
  const NameCatalogs view = catalog.View();
  // Keywords need no catalog, so flag 4 causes no refresh, while each of the next two calls causes
  // one.
  CheckNameInUse(view, u"x", 4);
  EXPECT_EQ(catalog.refreshes, 0);
  CheckNameInUse(view, u"x", 1);
  CheckNameInUse(view, u"x", 2);
  EXPECT_EQ(catalog.refreshes, 2);
  catalog.tables = {u"x"};  // another process created it meanwhile
  EXPECT_EQ(CheckNameInUse(view, u"X", 7), NameIsTable);
}

TEST(CheckNameInUse, empty_catalog_members_stand_for_empty_catalogs) {
  EXPECT_EQ(CheckNameInUse(NameCatalogs{}, u"kunden", 7), NameFree);
  EXPECT_EQ(CheckNameInUse(NameCatalogs{}, u"where", 7), NameIsKeyword);
}

}  // namespace
