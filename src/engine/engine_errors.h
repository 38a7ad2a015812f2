#pragma once
// The error codes that engine and query operations leave in a Database's
// `lastError`, and the German message table that gives each code its meaning.
// "%EZT%" in a message marks where the detail text (`lastErrorText`) belongs.
// No operation shows these messages; the table documents the codes and keeps
// the texts as the program has always carried them.
//
// What must stay true:
// 1. Every code has one name, here and nowhere else; code outside this file
//    names a code, never writes its number.
// 2. The numbers are what callers read from `lastError` (an int32) and compare
//    with: an `ErrorCode` converts to that number where it is stored, and a
//    number becomes a code only here.
// 3. A code is set through `SetError`, which leaves it in `lastError`.

#include <array>
#include <cstdint>
#include <string_view>

struct Database;

// Codes 1 to 30 belong to the storage engine and the catalog, 90 to 99 to
// the file and the calls across layers, 100 and above to the query engine.
enum ErrorCode : std::int32_t {
  ErrNone = 0,
  ErrCannotAdd = 1,          // recordset allows no additions
  ErrCannotEdit = 2,         // no edits, or no current row to delete
  ErrAlreadyDeleted = 3,     // record's deleted bit already set
  ErrNoCurrentRecord = 4,
  ErrBadFieldNumber = 5,
  ErrNoSavedQuerySql = 7,
  ErrBadFieldType = 10,
  ErrBadName = 11,
  ErrTableExists = 12,
  ErrTableMissing = 13,
  ErrTableNotLockable = 14,
  ErrFieldNameTwice = 15,
  ErrTableNotFound = 16,     // also: a FROM item of a query did not open
  ErrTableLocked = 17,
  ErrFieldNotFound = 18,     // also: an output column of a query was not made
  ErrLinkedDatabaseNotFound = 19,
  ErrLinkedTableNotFound = 20,
  ErrUnionColumnCount = 21,
  ErrUnionColumnType = 22,
  ErrNameInUse = 23,
  ErrActionQueryRefused = 30,
  // The message table has no entry for 90 to 99.
  ErrFileAccess = 90,        // the file could not be read or written
  ErrPositionTooLarge = 91,  // the block would pass 2^31 - 1
  ErrNoDatabaseFile = 92,    // the handle has no open file
  // What the file holds cannot be what it should be: a BLOB or large object
  // whose stored form cannot be read, a damaged entry of the free-area table.
  ErrDamagedData = 93,
  // A value of a row read without the lock that another process changed
  // after the row's first read, when what it held outside the record (a
  // text, a BLOB) is no longer stored: it is not given from a later version.
  ErrRowChanged = 94,
  ErrFormatVersion = 95,     // a format version that cannot be converted
  ErrNoUserSlot = 96,        // all 64 user slots taken
  // There is no drawing output to draw on (the windowing layer did not fill
  // the drawing hooks).
  ErrNoDrawingOutput = 97,
  ErrLayerCallMissing = 98,  // a lower layer needed a call that was not passed in
  // A function that needs the file to itself (the free-area scan) was asked
  // for while this process is not its only user: another one is registered,
  // held the lock last or waits for it.
  ErrNotSingleUser = 99,
  ErrClauseOrder = 100,
  ErrMalformedClause = 101,
  ErrNoSqlText = 102,
  ErrQueryTableNotFound = 103,  // also: a bare name that is no table or query
  ErrNoFromSection = 104,
  ErrFromSection = 105,
  ErrNoSelectSection = 106,
  ErrJoinKeyTypes = 107,
  ErrLikeParameter = 108,
  ErrTextBound = 109,        // a text bound shorter than its two quotes and a character
  ErrBoundCount = 110,       // BETWEEN without exactly two bounds
  ErrBlobCondition = 111,
  ErrGroupColumnHasFunction = 112,
  ErrOutOfMemory = 113,
  // A computed column read where only stored columns can be read: in row
  // mode by a formula, or by a source test of the query engine.
  ErrComputedColumnInRow = 114,
  ErrPivotAggregate = 115,
  // A formula could not be compiled, or a computed column or default value
  // met no registered formula language.
  ErrComputedFormula = 116,
  ErrQueryNesting = 117,     // queries, saved queries and links nested too deep
};

// The number of a code as `lastError` holds it.
constexpr std::int32_t ErrorNumber(ErrorCode code) { return static_cast<std::int32_t>(code); }

// Leaves `code` in `lastError` (the detail text as it was) and returns it.
ErrorCode SetError(Database& db, ErrorCode code);
// Leaves `code` in `lastError` and `text` in `lastErrorText`; returns the code.
ErrorCode SetError(Database& db, ErrorCode code, std::u16string_view text);

struct DbengineError {
  std::int16_t code;
  std::u16string_view text;
};

// Ends with the entry of code 0, text "***".
inline constexpr std::array<DbengineError, 35> DbengineErrors = {{
    {ErrNoCurrentRecord, u"Kein gültiger Bookmark - Datensatz nicht gefunden"},
    {ErrBadFieldNumber, u"keine gültige Feldnummer"},
    {ErrBadFieldType, u"ungültiger Feldtyp"},
    {ErrBadName, u"Name -%EZT%- fehlerhaft"},
    {ErrTableExists, u"Tabelle exisitiert bereits"},
    {ErrTableMissing, u"Tabelle existitert nicht"},
    {ErrTableNotLockable, u"Tabelle konnte nicht gesperrt werden"},
    {ErrFieldNameTwice, u"Feldname schon vorhanden"},
    {ErrTableNotFound, u"Tabelle nicht gefunden"},
    {ErrTableLocked, u"Tabelle gesperrt"},
    {ErrFieldNotFound, u"Feld nicht gefunden %EZT%"},
    {ErrLinkedDatabaseNotFound, u"Eingebunde Datenbank nicht gefunden %EZT%"},
    {ErrLinkedTableNotFound, u"Tabelle\\Abfrage nicht gefunden"},
    {ErrUnionColumnCount, u"Union Abfrage unterschiedliche Feldanzahl"},
    {ErrUnionColumnType, u"Union Abfrage unterschiedliche Feldtypen"},
    {ErrNameInUse, u"Name -%EZT%- schon benutzt"},
    {ErrActionQueryRefused, u"Hier keine Aktionsabfragen erlaubt"},
    {ErrClauseOrder, u"Reihenfolge des SQL Befehls nicht korrekt"},
    {ErrMalformedClause, u"Klammerfehler in SQL Befehl"},
    {ErrNoSqlText, u"Keine Daten im SQL Befehl"},
    {ErrQueryTableNotFound, u"Fehler Tabelle %EZT% nicht gefunden"},
    {ErrNoFromSection, u"Keine FROM Section im SQL Befehl"},
    {ErrFromSection, u"Fehler in FROM Section"},
    {ErrNoSelectSection, u"Select Section nicht gefunden"},
    {ErrJoinKeyTypes, u"Unterschiedliche Datentypen bei JOIN"},
    {ErrLikeParameter, u"Falscher Parameter bei Like - %EZT%"},
    {ErrTextBound, u"Falscher Feldtyp für Bedingung"},
    {ErrBoundCount, u"Falsche anzahl von Parametern"},
    {ErrBlobCondition, u"BLOB Feld nicht in Where oder Having Clausel erlaubt"},
    {ErrGroupColumnHasFunction, u"Fehler Feld nachdem gruppiert werden sollte hat bereits eine Funktion"},
    {ErrOutOfMemory, u"Nicht genügend Speicher"},
    {ErrComputedColumnInRow, u"Kann berechnetes Feld nicht in Abfrage benutzen, bitte SQL um weitere Ebene erweitern"},
    {ErrPivotAggregate, u"Kann Aggrgatsfunktion für PIVOT nicht finden"},
    {ErrComputedFormula, u"Fehler bei FormelFunktion %EZT%"},
    {ErrNone, u"***"},
}};

// The message of a code as the table holds it ("%EZT%" not replaced); the
// terminator's "***" for a code the table does not know.
std::u16string_view FindDbengineErrorText(std::int32_t code);
