// The message table of the error codes: the codes the engine sets find
// their texts, and an unknown code finds the terminator.

#include "engine/engine_errors.h"

#include <gtest/gtest.h>

namespace {

TEST(DbengineErrors, codes_find_their_messages) {
  struct Case {
    std::int32_t code;
    std::u16string_view text;
  } cases[] = {
      {ErrNoCurrentRecord, u"Kein gültiger Bookmark - Datensatz nicht gefunden"},
      {ErrBadFieldNumber, u"keine gültige Feldnummer"},
      {ErrBadName, u"Name -%EZT%- fehlerhaft"},
      {ErrTableExists, u"Tabelle exisitiert bereits"},
      {ErrTableLocked, u"Tabelle gesperrt"},
      {ErrLinkedTableNotFound, u"Tabelle\\Abfrage nicht gefunden"},
      {116, u"Fehler bei FormelFunktion %EZT%"},
      {ErrNoSavedQuerySql, u"***"},
      {0, u"***"},
  };
  for (const Case& c : cases) EXPECT_TRUE(FindDbengineErrorText(c.code) == c.text) << c.code;
}

TEST(DbengineErrors, table_has_34_messages_and_ends_with_the_terminator) {
  EXPECT_EQ(DbengineErrors.size(), 35u);
  EXPECT_EQ(DbengineErrors.back().code, 0);
  for (std::size_t i = 0; i + 1 < DbengineErrors.size(); ++i) {
    EXPECT_NE(DbengineErrors[i].code, 0);
    if (i > 0) {
      EXPECT_LT(DbengineErrors[i - 1].code, DbengineErrors[i].code) << "in code order";
    }
  }
}

}  // namespace
