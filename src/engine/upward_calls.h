#pragma once
// The calls the engine makes into the libraries above it. The engine cannot
// link the query engine or the formula language (they are built on it), so
// each of them fills its entries here by one registration call that the
// program's start and every test program make before they open a database.
//
// What must stay true:
// 1. An entry that was never filled is null; the engine then fails the
//    operation that needed it with a clear `lastError` and never reports a
//    success it did not have.
// 2. Filling is done once at start, before any other thread runs; the
//    entries are read afterwards without a lock.
// 3. The notice hook is the one way a person hears from the engine: the
//    engine leaves what went wrong in `lastError` and its text first, then
//    hands the words to the hook, which the program fills with its message
//    box. No engine file shows anything itself.
// 4. An unfilled notice hook shows nothing and says so: the notice gives
//    `NotShown`, a question counts as not agreed to. Nothing is logged in
//    its place; the report stays in `lastError`.

#include <cstdint>
#include <string>
#include <string_view>

#include "values/field_value.h"

struct Database;
struct Recordset;
struct FieldValueSet;

struct QueryCalls {
  // Runs the saved query of that name under the alias, for a name that
  // `OpenTableRecordset` finds among no tables (a linked table may name a
  // saved query of its database). None on failure, with `lastError` set.
  Recordset* (*openSavedQuery)(Database& db, std::u16string_view alias, std::u16string_view name,
                               std::int32_t loadRows, std::int32_t structureOnly) = nullptr;
  // The rows of a Derived recordset (a query's result over its sources, a
  // linked table) are added and removed through their sources by the query
  // engine; the record layer's AppendRecord, InsertRecordValues and
  // RemoveRecord hand such a recordset here.
  std::int32_t (*appendDerivedRow)(Recordset& rs) = nullptr;
  std::int32_t (*insertDerivedRowValues)(Recordset& rs, const FieldValueSet& values) = nullptr;
  std::int32_t (*removeDerivedRow)(Recordset& rs) = nullptr;
  // The reads and writes of a LOOKUP column, whose key-to-text table the
  // query engine made (engine/record/lookup_column.h).
  std::u16string (*readLookupText)(Recordset& rs, std::int32_t column, FieldValue& value) = nullptr;
  std::int32_t (*writeLookupByText)(Recordset& rs, std::int32_t column, FieldValue& value,
                                    std::u16string_view text) = nullptr;
};

struct FormulaCalls {
  // Evaluates an expression text (a column's default value) for a column
  // type (0: any); the value goes into `out`, its text is returned.
  std::u16string (*evaluateExpressionText)(std::u16string_view text, FieldType columnType,
                                           FieldValue& out) = nullptr;
  // Evaluates the formula of a computed column of a Derived recordset on its
  // current row: value bytes, state (0 when the evaluation failed) and the
  // column's type into `value`; a text result's text is returned.
  std::u16string (*evaluateComputedColumn)(Recordset& rs, std::int32_t column, FieldValue& value) = nullptr;
};

// A notice tells (OK) or asks (Yes or No).
enum class NoticeKind { Message, Question };
enum class NoticeAnswer { NotShown, Seen, Yes, No };

struct NoticeCalls {
  // Shows the title and text to the user, at once, on the calling thread's
  // terms (the program decides what a worker thread's notice does), and
  // gives the answer: `Seen` for a message, `Yes` or `No` for a question,
  // `NotShown` when it showed nothing.
  NoticeAnswer (*notify)(std::u16string_view title, std::u16string_view text, NoticeKind kind) = nullptr;
};

void RegisterQueryCalls(const QueryCalls& calls);
void RegisterFormulaCalls(const FormulaCalls& calls);
const QueryCalls& RegisteredQueryCalls();
const FormulaCalls& RegisteredFormulaCalls();
void RegisterNoticeCalls(const NoticeCalls& calls);
const NoticeCalls& RegisteredNoticeCalls();

// Hands a notice to the registered hook; `NotShown` when none is filled.
NoticeAnswer NotifyUser(std::u16string_view title, std::u16string_view text,
                        NoticeKind kind = NoticeKind::Message);
// A Yes/No question: true only when the user answered Yes.
bool AskUser(std::u16string_view title, std::u16string_view text);
