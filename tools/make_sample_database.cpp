// Makes a small sample database for trying the designer: three tables with
// rows of several column types (auto-numbers, whole numbers, fixed decimals,
// floats, dates, texts), a few saved queries over them, and two forms in the
// designer's system tables.
//
//   make_sample_database <file.dbs | folder>
//
// Given a folder, the file "Beispiel.dbs" is made in it. An existing file is
// never overwritten: the tool refuses and ends with exit code 1, as it does
// when any step fails; 0 means the whole database was written.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "designer/form_table_columns.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"
#include "platform/core/file.h"
#include "values/utf8.h"

namespace {

// A table of the user's own carries kind 0, which the designer offers as a
// record source; the system tables (SysQueries, the form tables) keep the
// kind they are made with and stay out of that list.
constexpr std::uint8_t UserTableKind = 0;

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

struct SampleElement {
  std::u16string_view type;        // the element type id, as text
  std::u16string_view attributes;  // its property string, X, Y, W and H first
};

struct SampleForm {
  std::u16string_view name;
  std::u16string_view attributes;
  std::u16string_view comment;
  std::initializer_list<SampleElement> elements;  // drawing order, the first at the bottom
};

// Labels (13) and edit fields (4) bound to the columns of the form's record
// source, and a button (11).
const SampleForm kForms[] = {
    {u"Kunden",
     u"w|420|h|220|bg|$a0a0a0|caption|Kunden|edit|1|addnew|1|name|Kunden|rs|Kunden|"
     u"default|FONT|\t$0a$0000Arial",
     u"Ein Kunde je Seite",
     {
         {u"13", u"x|20|y|20|w|100|h|30|fc|$ffffff|bg|$a0a0a0|font|$0c$0000arial|caption|Name|"
                 u"name|lblName"},
         {u"4", u"x|130|y|20|w|260|h|30|fc|$000000|bg|$ffffff|font|$0c$0000arial|enabled|1|"
                u"outline|1|name|edName|rfield|NAME"},
         {u"13", u"x|20|y|60|w|100|h|30|fc|$ffffff|bg|$a0a0a0|font|$0c$0000arial|caption|Ort|"
                 u"name|lblOrt"},
         {u"4", u"x|130|y|60|w|260|h|30|fc|$000000|bg|$ffffff|font|$0c$0000arial|enabled|1|"
                u"outline|1|name|edOrt|rfield|ORT"},
         {u"13", u"x|20|y|100|w|100|h|30|fc|$ffffff|bg|$a0a0a0|font|$0c$0000arial|caption|Umsatz|"
                 u"name|lblUmsatz"},
         {u"4", u"x|130|y|100|w|120|h|30|fc|$000000|bg|$ffffff|font|$0c$0000arial|enabled|1|"
                u"outline|1|name|edUmsatz|rfield|UMSATZ"},
     }},
    {u"Artikel",
     u"w|460|h|180|bg|$c0c0c0|caption|Artikel|edit|1|addnew|1|name|Artikel|rs|Artikel",
     u"Artikelstamm",
     {
         {u"13", u"x|20|y|20|w|120|h|30|fc|$ffffff|bg|$a0a0a0|font|$0c$0000arial|"
                 u"caption|Bezeichnung|name|lblBezeichnung"},
         {u"4", u"x|150|y|20|w|280|h|30|fc|$000000|bg|$ffffff|font|$0c$0000arial|enabled|1|"
                u"outline|1|name|edBezeichnung|rfield|BEZEICHNUNG"},
         {u"13", u"x|20|y|60|w|120|h|30|fc|$ffffff|bg|$a0a0a0|font|$0c$0000arial|caption|Preis|"
                 u"name|lblPreis"},
         {u"4", u"x|150|y|60|w|100|h|30|fc|$000000|bg|$ffffff|font|$0c$0000arial|enabled|1|"
                u"outline|1|name|edPreis|rfield|PREIS"},
         {u"11", u"x|330|y|120|w|100|h|40|font|$0c$0000arial|caption|Weiter|align|1|name|btWeiter"},
     }},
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
    if (CreateTable(*db, table.name, UserTableKind, u"", u"", OwnSourceKind, table.columns) != 0)
      return Fail("cannot create the table " + ToUtf8(table.name), db.get());
    Recordset* rs = OpenTableByName(*db, table.name, u"", 0, 0);
    if (rs == nullptr) return Fail("cannot open the table " + ToUtf8(table.name), db.get());
    for (const auto& row : table.rows)
      if (!AddRow(*rs, row)) return Fail("cannot add a row to " + ToUtf8(table.name), db.get());
    CloseRecordset(rs);
  }

  Recordset* queries = OpenTableByName(*db, SysQueriesName, u"", 0, 0);
  if (queries == nullptr) return Fail("cannot open SysQueries", db.get());
  for (const SampleQuery& q : kQueries) {
    const std::u16string kind = FromUtf8(std::to_string(ClassifyStatementText(q.sql)));
    // Columns of SysQueries: NAME, SQL, CREATE, MODIFIED, COMMENT, TYP.
    if (!AddRow(*queries, {q.name, q.sql, kQueryTime, kQueryTime, q.comment, kind}))
      return Fail("cannot save the query " + ToUtf8(q.name), db.get());
  }
  CloseRecordset(queries);
  for (const FormTableDefinition& table : FormTables)
    if (CreateTable(*db, table.name, DefaultTableKind, u"", u"", OwnSourceKind, table.columns) != 0)
      return Fail("cannot create the table " + ToUtf8(table.name), db.get());
  Recordset* forms = OpenTableByName(*db, SysFormsName, u"", 0, 0);
  Recordset* elements = OpenTableByName(*db, SysFormElementsName, u"", 0, 0);
  if (forms == nullptr || elements == nullptr) return Fail("cannot open the form tables", db.get());
  for (const SampleForm& form : kForms) {
    // Columns of SysForms: ID, TYP, NAME, ATTRIBUTES, CREATE, MODIFIED, COMMENT.
    if (!AddRow(*forms, {u"", u"0", form.name, form.attributes, kQueryTime, kQueryTime, form.comment}))
      return Fail("cannot save the form " + ToUtf8(form.name), db.get());
    FieldValue id;
    GetFieldValue(*forms, 1, id);
    const std::u16string formId = FromUtf8(std::to_string(PayloadInt32(id)));
    for (const SampleElement& element : form.elements)
      if (!AddRow(*elements, {formId, element.type, element.attributes}))
        return Fail("cannot save an element of " + ToUtf8(form.name), db.get());
  }
  CloseRecordset(elements);
  CloseRecordset(forms);

  // Saved queries reach the catalogs of open handles with the next version.
  BumpCatalogVersion(*db);

  if (CloseDatabase(std::move(db), 0) != 0) return Fail("cannot close " + target, nullptr);
  std::printf("%s\n", target.c_str());
  return 0;
}
