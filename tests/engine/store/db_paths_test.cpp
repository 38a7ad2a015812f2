/*
 * Checks both directions of a stored path: a path below the database's folder is shortened to an @
 * form, and that form is expanded again, with backslashes turned into slashes and names matched to
 * their case on disk. No database is opened; the tests set only db.file.folder, which ends with a
 * slash.
 */
#include "engine/store/db_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/database.h"
#include "values/utf8.h"

namespace {

TEST(DatabasePath, collapses_paths_inside_the_folder_and_keeps_their_case) {
  Database db;
  db.file.folder = u"/data/Firma/";
  struct Case { std::u16string path, stored; const char* why; };
  // A path is shortened only when the folder matches in exact case and a name follows it, so the
  // bare folder stays whole instead of becoming a lone @.
  const Case cases[] = {
      {u"/data/Firma/Kunden.dbs", u"@Kunden.dbs", "a file in the folder"},
      {u"  /data/Firma/Kunden.dbs ", u"@Kunden.dbs", "blanks around the path"},
      {u"/data/Firma/archiv/Alt.dbs", u"@archiv/Alt.dbs", "a file below the folder"},
      {u"/data/firma/Kunden.dbs", u"/data/firma/Kunden.dbs", "another folder by case on this system"},
      {u"/data/Firma/", u"/data/Firma/", "the folder itself"},
      {u"/other/Kunden.dbs", u"/other/Kunden.dbs", "outside the folder"},
      {u"", u"", "empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(CollapseDatabasePath(db, c.path), c.stored) << c.why;
}

TEST(DatabasePath, expands_the_at_sign_to_the_folder) {
  Database db;
  db.file.folder = u"/nowhere-varnio/";
  EXPECT_EQ(ExpandDatabasePath(db, u"@x.dbs"), u"/nowhere-varnio/x.dbs");
  EXPECT_EQ(ExpandDatabasePath(db, u"/abs/y.dbs"), u"/abs/y.dbs");
  EXPECT_EQ(ExpandDatabasePath(db, u"@sub\\Z.DBS"), u"/nowhere-varnio/sub/Z.DBS");
}

TEST(DatabasePath, finds_a_windows_path_without_regard_to_case) {
  auto dir = std::filesystem::temp_directory_path() / ("varnio-paths-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "Archiv");
  std::ofstream(dir / "Archiv" / "kunden.dbs") << "x";
  std::ofstream(dir / "Exact.dbs") << "x";
  Database db;
  db.file.folder = FromUtf8((dir.string() + "/"));
  std::u16string base = db.file.folder;
  // Each part takes its spelling on disk: ARCHIV becomes Archiv, Kunden.DBS becomes kunden.dbs.
  EXPECT_EQ(ExpandDatabasePath(db, u"@ARCHIV\\Kunden.DBS"), base + u"Archiv/kunden.dbs");
  EXPECT_EQ(ExpandDatabasePath(db, u"@Exact.dbs"), base + u"Exact.dbs");
  // Archiv exists, yet with the file missing even that part stays as written.
  EXPECT_EQ(ExpandDatabasePath(db, u"@archiv\\fehlt.dbs"), base + u"archiv/fehlt.dbs");  // nothing matches
  std::filesystem::remove_all(dir);
}

}  // namespace
