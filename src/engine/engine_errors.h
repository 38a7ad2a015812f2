#pragma once
// The error codes that engine and query operations leave in a Database's
// `lastError`, and the German message table that gives each code its meaning.
// "%EZT%" in a message marks where the detail text (`lastErrorText`) belongs.
// No operation shows these messages; the table documents the codes and keeps
// the texts as the program has always carried them.

#include <array>
#include <cstdint>
#include <string_view>

// Codes set by storage-engine operations.
inline constexpr std::int32_t ErrCannotAdd = 1;           // recordset allows no additions
inline constexpr std::int32_t ErrCannotEdit = 2;          // no edits, or no current row to delete
inline constexpr std::int32_t ErrAlreadyDeleted = 3;      // record's deleted bit already set
inline constexpr std::int32_t ErrNoCurrentRecord = 4;
inline constexpr std::int32_t ErrBadFieldNumber = 5;
inline constexpr std::int32_t ErrNoSavedQuerySql = 7;
inline constexpr std::int32_t ErrBadFieldType = 10;
inline constexpr std::int32_t ErrBadName = 11;
inline constexpr std::int32_t ErrTableExists = 12;
inline constexpr std::int32_t ErrTableMissing = 13;
inline constexpr std::int32_t ErrTableNotLockable = 14;
inline constexpr std::int32_t ErrFieldNameTwice = 15;
inline constexpr std::int32_t ErrTableNotFound = 16;
inline constexpr std::int32_t ErrTableLocked = 17;
inline constexpr std::int32_t ErrFieldNotFound = 18;
inline constexpr std::int32_t ErrLinkedDatabaseNotFound = 19;
inline constexpr std::int32_t ErrLinkedTableNotFound = 20;
// Codes above 99 belong to the query engine.
inline constexpr std::int32_t ErrQueryTableNotFound = 103;

struct DbengineError {
  std::int16_t code;
  std::u16string_view text;
};

// Ends with the entry of code 0, text "***".
inline constexpr std::array<DbengineError, 35> DbengineErrors = {{
    {4, u"Kein gültiger Bookmark - Datensatz nicht gefunden"},
    {5, u"keine gültige Feldnummer"},
    {10, u"ungültiger Feldtyp"},
    {11, u"Name -%EZT%- fehlerhaft"},
    {12, u"Tabelle exisitiert bereits"},
    {13, u"Tabelle existitert nicht"},
    {14, u"Tabelle konnte nicht gesperrt werden"},
    {15, u"Feldname schon vorhanden"},
    {16, u"Tabelle nicht gefunden"},
    {17, u"Tabelle gesperrt"},
    {18, u"Feld nicht gefunden %EZT%"},
    {19, u"Eingebunde Datenbank nicht gefunden %EZT%"},
    {20, u"Tabelle\\Abfrage nicht gefunden"},
    {21, u"Union Abfrage unterschiedliche Feldanzahl"},
    {22, u"Union Abfrage unterschiedliche Feldtypen"},
    {23, u"Name -%EZT%- schon benutzt"},
    {30, u"Hier keine Aktionsabfragen erlaubt"},
    {100, u"Reihenfolge des SQL Befehls nicht korrekt"},
    {101, u"Klammerfehler in SQL Befehl"},
    {102, u"Keine Daten im SQL Befehl"},
    {103, u"Fehler Tabelle %EZT% nicht gefunden"},
    {104, u"Keine FROM Section im SQL Befehl"},
    {105, u"Fehler in FROM Section"},
    {106, u"Select Section nicht gefunden"},
    {107, u"Unterschiedliche Datentypen bei JOIN"},
    {108, u"Falscher Parameter bei Like - %EZT%"},
    {109, u"Falscher Feldtyp für Bedingung"},
    {110, u"Falsche anzahl von Parametern"},
    {111, u"BLOB Feld nicht in Where oder Having Clausel erlaubt"},
    {112, u"Fehler Feld nachdem gruppiert werden sollte hat bereits eine Funktion"},
    {113, u"Nicht genügend Speicher"},
    {114, u"Kann berechnetes Feld nicht in Abfrage benutzen, bitte SQL um weitere Ebene erweitern"},
    {115, u"Kann Aggrgatsfunktion für PIVOT nicht finden"},
    {116, u"Fehler bei FormelFunktion %EZT%"},
    {0, u"***"},
}};

// The message of a code as the table holds it ("%EZT%" not replaced); the
// terminator's "***" for a code the table does not know.
std::u16string_view FindDbengineErrorText(std::int32_t code);
