// The sample-database tool: run into a fresh folder, its file opens with the
// engine and holds the tables, their rows and the saved queries.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/record/recordset.h"
#include "values/date_time.h"
#include "values/field_value.h"
#include "values/utf8.h"

namespace {

// Owns a fresh directory for one test and deletes the whole tree at the end. Each test declares it
// before the database pointer, so on an early return the database object is destroyed first and
// the folder after it.
struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = std::string(VARNIO_TEST_BINARY_DIR) + "/sampleXXXXXX";
    // mkdtemp replaces the six X characters in the string's own buffer, so afterwards pattern
    // holds the real name. On failure path stays empty, which the tests check before they go on.
    path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempFolder() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

// The tool's exit code (-1 when it did not end normally).
int RunTool(const std::string& argument) {
  // The argument is pasted in as it stands: callers put their own single quotes around a path, and
  // an empty string runs the tool without any argument. Output is discarded, as only the exit code
  // counts.
  const std::string command =
      std::string("'") + VARNIO_SAMPLE_TOOL + "' " + argument + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // WEXITSTATUS has a meaning only after a normal exit. A tool the shell cannot find gives 127,
  // which no test mistakes for the 1 of a refused run.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the raw bytes for comparison before and after a run. A file that cannot be opened gives an
// empty vector.
std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The two vectors run parallel: index i in both belongs to column i + 1.
struct Row {
  std::vector<std::u16string> texts;
  std::vector<FieldValue> values;
};

// Every row of a table, each column's value and text.
std::vector<Row> ReadRows(Database& db, std::u16string_view table) {
  std::vector<Row> rows;
  Recordset* rs = OpenTableByName(db, table, u"", 0, 0);
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded here and
  // an empty list returned; the caller's size check then stops the test.
  EXPECT_NE(rs, nullptr) << "table missing";
  if (rs == nullptr) return rows;
  // The first MoveNext leads to the first row, so it has to come before any field is read.
  while (MoveNext(*rs) != 0) {
    Row row;
    for (std::int32_t c = 1; c <= rs->visibleColumns; ++c) {
      FieldValue v;
      // One call delivers both halves: the text is returned, while type, state and payload are
      // written to v.
      row.texts.push_back(GetFieldValue(*rs, c, v));
      row.values.push_back(v);
    }
    rows.push_back(std::move(row));
  }
  CloseRecordset(rs);
  return rows;
}

TEST(SampleDatabase, the_tool_makes_tables_with_rows_and_saved_queries) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  ASSERT_EQ(RunTool("'" + folder.path + "'"), 0);
  const std::string file = folder.path + "/Beispiel.dbs";
  ASSERT_TRUE(std::filesystem::exists(file));

  OpenRefusal refusal;
  std::unique_ptr<Database> db = OpenDatabase(FromUtf8(file), 0, 1, &refusal);
  ASSERT_NE(db, nullptr) << ToUtf8(refusal.text);

  // FindTable returns 0 for a name it does not find.
  for (std::u16string_view name : {u"Kunden", u"Artikel", u"Bestellungen", u"SysQueries"})
    EXPECT_NE(FindTable(*db, name), 0) << ToUtf8(name);

  const std::vector<Row> kunden = ReadRows(*db, u"Kunden");
  // The row counts are asserted, not just expected, because the lines below index into the
  // vectors.
  ASSERT_EQ(kunden.size(), 5u);
  // ID, NAME, ORT, SEIT, UMSATZ, AKTIV, RABATT
  ASSERT_EQ(kunden[0].values.size(), 7u);
  EXPECT_EQ(kunden[0].values[0].type, TypeAutoNumber);
  EXPECT_EQ(PayloadInt32(kunden[0].values[0]), 1);
  EXPECT_EQ(PayloadInt32(kunden[4].values[0]), 5) << "auto-numbers count up";
  EXPECT_EQ(ToUtf8(kunden[0].texts[1]), "Bäckerei Huber");
  EXPECT_EQ(ToUtf8(kunden[2].texts[2]), "München");
  EXPECT_EQ(PayloadInt64(kunden[0].values[3]), EncodeDateTime(2019, 3, 12, 0, 0, 0));
  EXPECT_EQ(PayloadInt64(kunden[2].values[3]), EncodeDateTime(2021, 11, 23, 9, 30, 0));
  EXPECT_EQ(kunden[4].values[3].state, StatusNull) << "an empty text leaves the date empty";
  EXPECT_EQ(kunden[0].values[4].type, TypeFixed2);
  // A Fixed2 payload counts hundredths, so 1523050 stands for 15230.50.
  EXPECT_EQ(PayloadInt64(kunden[0].values[4]), 1523050);
  EXPECT_EQ(PayloadInt8(kunden[2].values[5]), 0);
  EXPECT_EQ(PayloadInt8(kunden[3].values[5]), 1);
  EXPECT_DOUBLE_EQ(PayloadDouble(kunden[3].values[6]), 0.025);

  const std::vector<Row> artikel = ReadRows(*db, u"Artikel");
  ASSERT_EQ(artikel.size(), 6u);
  EXPECT_EQ(PayloadInt32(artikel[1].values[0]), 101);
  EXPECT_EQ(PayloadInt16(artikel[3].values[3]), 300);
  EXPECT_FLOAT_EQ(PayloadFloat(artikel[4].values[4]), 12.5f);
  EXPECT_EQ(ToUtf8(artikel[5].texts[1]), "Leim, wasserfest");

  const std::vector<Row> bestellungen = ReadRows(*db, u"Bestellungen");
  ASSERT_EQ(bestellungen.size(), 7u);
  EXPECT_EQ(PayloadInt64(bestellungen[2].values[4]), EncodeDateTime(2024, 2, 3, 10, 45, 0));
  EXPECT_EQ(ToUtf8(bestellungen[2].texts[5]), "Espresso-Röstung");
  EXPECT_EQ(bestellungen[1].values[5].state, StatusNull);

  RefreshCatalog(*db);
  std::vector<std::string> names;
  for (const CatalogEntry& q : db->table.savedQueries) names.push_back(ToUtf8(q.name));
  // Comparing whole vectors checks the order of the queries as well as their names.
  EXPECT_EQ(names, (std::vector<std::string>{"KundenNachOrt", "AktiveKunden", "GrosseBestellungen",
                                             "UmsatzJeOrt"}));
  for (const CatalogEntry& q : db->table.savedQueries) {
    EXPECT_EQ(q.kind, StatementSelect) << ToUtf8(q.name);
    // The creation time is a constant, not the time of the run, so it can be compared exactly.
    EXPECT_EQ(q.created, EncodeDateTime(2024, 3, 1, 10, 0, 0)) << ToUtf8(q.name);
  }
  // The name is given in lower case on purpose: the lookup has to find KundenNachOrt regardless of
  // case.
  EXPECT_EQ(ToUtf8(GetSavedQuerySql(*db, u"kundennachort")),
            "Select NAME, ORT, UMSATZ from Kunden order by ORT, NAME");
  EXPECT_EQ(GetStatementKind(*db, u"UmsatzJeOrt"), StatementSelect);

  // Two forms (TYP 0), each with its elements told apart by FORMID.
  const std::vector<Row> forms = ReadRows(*db, u"SysForms");
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(ToUtf8(forms[0].texts[2]), "Kunden");
  EXPECT_EQ(ToUtf8(forms[1].texts[2]), "Artikel");
  const std::vector<Row> elements = ReadRows(*db, u"SysFormElements");
  // Three slots let the ids 1 and 2 serve directly as indexes; slot 0 stays unused. The assertion
  // on the id keeps the index in range.
  std::vector<int> perForm(3, 0);
  for (const Row& e : elements) {
    const std::int32_t id = PayloadInt32(e.values[0]);
    ASSERT_TRUE(id == 1 || id == 2) << id;
    ++perForm[static_cast<std::size_t>(id)];
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(ToUtf8(e.texts[2]).rfind("x|", 0), 0u) << "X, Y, W and H lead the properties";
  }
  for (const Row& f : forms) {
    EXPECT_EQ(PayloadInt8(f.values[1]), 0);
    EXPECT_GT(perForm[static_cast<std::size_t>(PayloadInt32(f.values[0]))], 0);
  }
  CloseDatabase(std::move(db), 1);
}

// The user's tables carry kind 0, so that they can be chosen as record
// sources; the system tables keep kind 255 and stay out of that choice.
TEST(SampleDatabase, the_user_tables_have_kind_0_and_the_system_tables_kind_255) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  ASSERT_EQ(RunTool("'" + folder.path + "'"), 0);
  std::unique_ptr<Database> db = OpenDatabase(FromUtf8(folder.path + "/Beispiel.dbs"), 0, 1);
  ASSERT_NE(db, nullptr);
  RefreshCatalog(*db);
  std::vector<std::pair<std::string, int>> kinds;
  for (const CatalogEntry& t : db->table.tables) kinds.emplace_back(ToUtf8(t.name), t.kind);
  // Sorted so that the test does not depend on the catalog's order. The full list is compared, so
  // an extra table fails it just as a missing one does.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, int>>{{"Artikel", 0},
                                                             {"Bestellungen", 0},
                                                             {"Kunden", 0},
                                                             {"SysFormElements", 255},
                                                             {"SysForms", 255},
                                                             {"SysMacroElements", 255},
                                                             {"SysQueries", 255}}));
  CloseDatabase(std::move(db), 1);
}

TEST(SampleDatabase, an_existing_file_is_never_overwritten) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::string file = folder.path + "/Meine.dbs";
  {
    // The inner block closes the stream, so the text is on file before FileBytes reads it.
    std::ofstream out(file, std::ios::binary);
    out << "keine Datenbank, aber meine Daten";
  }
  const std::vector<char> before = FileBytes(file);
  EXPECT_EQ(RunTool("'" + file + "'"), 1);
  EXPECT_EQ(FileBytes(file), before);
  // Given the folder instead of a file, the tool writes Beispiel.dbs beside Meine.dbs, so this
  // first run succeeds.
  ASSERT_EQ(RunTool("'" + folder.path + "'"), 0);
  EXPECT_EQ(RunTool("'" + folder.path + "'"), 1) << "a second run finds Beispiel.dbs";
  EXPECT_EQ(RunTool(""), 1) << "no argument";
}

}  // namespace
