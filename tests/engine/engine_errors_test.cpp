// The message table of the error codes: the codes the engine sets find
// their texts, and an unknown code finds the terminator.

#include "engine/engine_errors.h"

#include <gtest/gtest.h>

namespace {

// Looks up a sample of codes, not the whole table. ErrNoSavedQuerySql is expected to give the same
// u"***" as code 0, so that text alone does not tell a caller which code was set.
TEST(DbengineErrors, codes_find_their_messages) {
  struct Case {
    // A plain integer rather than ErrorCode, so that the bare numbers 116 and 0 can stand beside
    // the named codes.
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
  // EXPECT_TRUE prints neither text on a mismatch; the streamed code is what identifies the
  // failing case.
  for (const Case& c : cases) EXPECT_TRUE(FindDbengineErrorText(c.code) == c.text) << c.code;
}

TEST(DbengineErrors, table_has_34_messages_and_ends_with_the_terminator) {
  // 34 messages plus the terminator; a new message has to raise this number.
  EXPECT_EQ(DbengineErrors.size(), 35u);
  EXPECT_EQ(DbengineErrors.back().code, 0);
  // Stops before the last entry: with 35 entries i runs from 0 to 33. The terminator's 0 would
  // fail both checks below.
  for (std::size_t i = 0; i + 1 < DbengineErrors.size(); ++i) {
    EXPECT_NE(DbengineErrors[i].code, 0);
    // The first entry has no predecessor, and i - 1 would wrap around at 0.
    if (i > 0) {
      // Strictly less, so a code listed twice fails just like two entries in the wrong order.
      EXPECT_LT(DbengineErrors[i - 1].code, DbengineErrors[i].code) << "in code order";
    }
  }
}

// Callers and stored results compare the numbers: a name may change, its
// number never.
TEST(DbengineErrors, codes_keep_their_numbers) {
  // The numbers are written out as literals, so inserting or moving an enumerator that shifts
  // later values fails here. Gaps such as 5 to 7 or 23 to 30 are part of what is pinned. A code
  // missing from this list goes unchecked.
  struct Case {
    ErrorCode code;
    std::int32_t number;
  } cases[] = {
      {ErrCannotAdd, 1},           {ErrCannotEdit, 2},          {ErrAlreadyDeleted, 3},
      {ErrNoCurrentRecord, 4},     {ErrBadFieldNumber, 5},      {ErrNoSavedQuerySql, 7},
      {ErrBadFieldType, 10},       {ErrBadName, 11},            {ErrTableExists, 12},
      {ErrTableMissing, 13},       {ErrTableNotLockable, 14},   {ErrFieldNameTwice, 15},
      {ErrTableNotFound, 16},      {ErrTableLocked, 17},        {ErrFieldNotFound, 18},
      {ErrLinkedDatabaseNotFound, 19}, {ErrLinkedTableNotFound, 20}, {ErrUnionColumnCount, 21},
      {ErrUnionColumnType, 22},    {ErrNameInUse, 23},          {ErrActionQueryRefused, 30},
      {ErrFileAccess, 90},         {ErrPositionTooLarge, 91},   {ErrNoDatabaseFile, 92},
      {ErrDamagedData, 93},        {ErrRowChanged, 94},         {ErrFormatVersion, 95},      {ErrNoUserSlot, 96},
      {ErrNoDrawingOutput, 97},    {ErrLayerCallMissing, 98},   {ErrNotSingleUser, 99},      {ErrClauseOrder, 100},
      {ErrMalformedClause, 101},   {ErrNoSqlText, 102},         {ErrQueryTableNotFound, 103},
      {ErrNoFromSection, 104},     {ErrFromSection, 105},       {ErrNoSelectSection, 106},
      {ErrJoinKeyTypes, 107},      {ErrLikeParameter, 108},     {ErrTextBound, 109},
      {ErrBoundCount, 110},        {ErrBlobCondition, 111},     {ErrGroupColumnHasFunction, 112},
      {ErrOutOfMemory, 113},       {ErrComputedColumnInRow, 114}, {ErrPivotAggregate, 115},
      {ErrComputedFormula, 116},   {ErrQueryNesting, 117},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorNumber(c.code), c.number);
}

}  // namespace
