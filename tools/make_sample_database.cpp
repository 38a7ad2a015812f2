// Makes a small sample database for trying the designer: three tables with
// rows of several column types (auto-numbers, whole numbers, fixed decimals,
// floats, dates, texts) and a few saved queries over them.
//
//   make_sample_database <file.dbs | folder>
//
// Given a folder, the file "Beispiel.dbs" is made in it. An existing file is
// never overwritten: the tool refuses and ends with exit code 1, as it does
// when any step fails; 0 means the whole database was written.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "engine/catalog.h"
#include "engine/database.h"
#include "engine/database_open.h"
#include "engine/field_access.h"
#include "engine/record_edit.h"
#include "engine/recordset.h"
#include "platform/core/file.h"
#include "values/utf8.h"

namespace {

struct SampleTable {
  std::u16string_view name;
  std::u16string_view columns;  // name, type code, ... as CreateTable reads them
  std::initializer_list<std::initializer_list<std::u16string_view>> rows;  // one text per column
};

// Column types: 12 auto-number, 10 text, 9 date, 14 two decimals, 3 small
// whole number, 8 double, 5 and 4 whole numbers, 7 float. An empty text
// leaves the value empty; an auto-number is given by the table.
const SampleTable kTables[] = {
    {u"Kunden", u"ID,12,NAME,10,ORT,10,SEIT,9,UMSATZ,14,AKTIV,3,RABATT,8",
     {
         {u"", u"Bäckerei Huber", u"München", u"12.03.2019", u"15230.50", u"1", u"0.05"},
         {u"", u"Schreinerei Lang", u"Augsburg", u"01.07.2020", u"8420.00", u"1", u"0"},
         {u"", u"Café am Markt", u"München", u"23.11.2021 09:30", u"3105.75", u"0", u"0.1"},
         {u"", u"Buchhandlung Weiß", u"Regensburg", u"05.02.2018", u"21990.10", u"1", u"0.025"},
         {u"", u"Gärtnerei Moos", u"Landshut", u"", u"0.00", u"0", u""},
     }},
    {u"Artikel", u"NR,5,BEZEICHNUNG,10,PREIS,14,LAGER,4,GEWICHT,7",
     {
         {u"100", u"Mehl Type 550, 25 kg", u"18.90", u"40", u"25"},
         {u"101", u"Eichenbrett 2 m", u"34.50", u"12", u"8.5"},
         {u"102", u"Kaffeebohnen 1 kg", u"14.20", u"85", u"1"},
         {u"103", u"Notizbuch A5", u"4.95", u"300", u"0.25"},
         {u"104", u"Blumenerde 40 l", u"7.80", u"120", u"12.5"},
         {u"105", u"Leim, wasserfest", u"6.40", u"0", u"0.5"},
     }},
    {u"Bestellungen", u"NR,12,KUNDE,5,ARTIKEL,5,MENGE,5,DATUM,9,BEMERKUNG,10",
     {
         {u"", u"1", u"100", u"10", u"02.01.2024 08:15", u"Lieferung vor 7 Uhr"},
         {u"", u"2", u"101", u"4", u"15.01.2024 14:00", u""},
         {u"", u"3", u"102", u"20", u"03.02.2024 10:45", u"Espresso-Röstung"},
         {u"", u"4", u"103", u"150", u"28.02.2024 16:20", u""},
         {u"", u"1", u"100", u"8", u"04.03.2024 07:50", u""},
         {u"", u"5", u"104", u"30", u"11.03.2024 11:05", u"Abholung"},
         {u"", u"2", u"105", u"6", u"18.03.2024 09:00", u""},
     }},
};

struct SampleQuery {
  std::u16string_view name;
  std::u16string_view sql;
  std::u16string_view comment;
};

const SampleQuery kQueries[] = {
    {u"KundenNachOrt", u"Select NAME, ORT, UMSATZ from Kunden order by ORT, NAME",
     u"Alle Kunden, nach Ort sortiert"},
    {u"AktiveKunden", u"Select NAME, ORT from Kunden where AKTIV = 1",
     u"Kunden mit laufenden Bestellungen"},
    {u"GrosseBestellungen",
     u"Select Bestellungen.NR, Kunden.NAME, Artikel.BEZEICHNUNG, Bestellungen.MENGE "
     u"from Bestellungen, Kunden, Artikel where Bestellungen.KUNDE = Kunden.ID and "
     u"Bestellungen.ARTIKEL = Artikel.NR and Bestellungen.MENGE >= 10",
     u"Bestellungen ab 10 Stück"},
    {u"UmsatzJeOrt", u"Select ORT, sum(UMSATZ) from Kunden group by ORT",
     u"Umsatz aller Kunden eines Ortes"},
};

// The time the saved queries are stamped with, so that every run makes the
// same rows.
constexpr std::u16string_view kQueryTime = u"01.03.2024 10:00:00";

int Fail(const std::string& what, const Database* db) {
  std::fprintf(stderr, "make_sample_database: %s", what.c_str());
  if (db != nullptr && db->lastError != 0)
    std::fprintf(stderr, " (Fehler %d %s)", db->lastError, ToUtf8(db->lastErrorText).c_str());
  std::fprintf(stderr, "\n");
  return 1;
}

// Appends a row and writes each non-empty text into its column.
bool AddRow(Recordset& rs, std::initializer_list<std::u16string_view> texts) {
  Database& db = *rs.database;
  db.lastError = 0;
  if (AddRecord(rs) == 0 || db.lastError != 0) return false;
  std::int32_t column = 0;
  for (std::u16string_view text : texts) {
    ++column;
    if (text.empty()) continue;
    FieldValue value;
    SetFieldValue(rs, column, value, text, false);
    if (db.lastError != 0) return false;
  }
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_database <file.dbs | folder>\n");
    return 1;
  }
  std::string target = argv[1];
  if (IsFolder(target)) target += (target.back() == '/' ? "" : "/") + std::string("Beispiel.dbs");
  const std::u16string path = FromUtf8(target);
  if (platform::FileExists(path)) return Fail(target + " exists already; it is left as it is", nullptr);

  std::unique_ptr<Database> db = CreateDatabase(path, 0, 0);
  if (db == nullptr) return Fail("cannot create " + target, nullptr);

  for (const SampleTable& table : kTables) {
    if (CreateTable(*db, table.name, DefaultTableKind, u"", u"", OwnSourceKind, table.columns) != 0)
      return Fail("cannot create the table " + ToUtf8(table.name), db.get());
    Recordset* rs = OpenQuery(*db, table.name, u"", 0, 0, false);
    if (rs == nullptr) return Fail("cannot open the table " + ToUtf8(table.name), db.get());
    for (const auto& row : table.rows)
      if (!AddRow(*rs, row)) return Fail("cannot add a row to " + ToUtf8(table.name), db.get());
    CloseRecordset(rs);
  }

  Recordset* queries = OpenQuery(*db, SysQueriesName, u"", 0, 0, false);
  if (queries == nullptr) return Fail("cannot open SysQueries", db.get());
  for (const SampleQuery& q : kQueries) {
    const std::u16string kind = FromUtf8(std::to_string(ClassifyStatementText(q.sql)));
    // Columns of SysQueries: NAME, SQL, CREATE, MODIFIED, COMMENT, TYP.
    if (!AddRow(*queries, {q.name, q.sql, kQueryTime, kQueryTime, q.comment, kind}))
      return Fail("cannot save the query " + ToUtf8(q.name), db.get());
  }
  CloseRecordset(queries);
  // Saved queries reach the catalogs of open handles with the next version.
  BumpCatalogVersion(*db);

  if (CloseDatabase(std::move(db), 0) != 0) return Fail("cannot close " + target, nullptr);
  std::printf("%s\n", target.c_str());
  return 0;
}
