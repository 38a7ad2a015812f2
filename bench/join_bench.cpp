// How an equi-join grows with its input: two stored tables of n rows each
// (keys spread so that each row has about one partner), joined once as
// «from P, Q where P.k = Q.k» and once as «from P.k join Q.k», each timed
// at 100,000 and at 1,000,000 rows. Printed: both times and
// time(1M) / time(100k), which stays at or below 12 when the work grows
// like n log n or better. A plain timing run (the best of three).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench_support.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/le_bytes.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"
#include "engine/table/table_opener.h"
#include "platform/core/ui_hooks.h"
#include "query/statements/open_query.h"
#include "query/statements/query_registration.h"

namespace {

std::filesystem::path Folder() { return bench_support::BenchFolder("varnio-join-bench"); }

using bench_support::Mix;
using bench_support::Seconds;

void Fill(Database& db, std::u16string_view table, std::int32_t rows, std::uint32_t salt) {
  CreateTable(db, table, DefaultTableKind, u"", u"", OwnSourceKind, u"k,5,v,5");
  Recordset* rs = OpenTableRecordset(db, table, table, 0, 0);
  FieldValueSet set;
  set.count = 2;
  set.values[1].type = TypeInt32;
  set.values[1].state = StatusPresent;
  set.values[2].type = TypeInt32;
  set.values[2].state = StatusPresent;
  LockDatabase(db);
  for (std::int32_t i = 0; i < rows; ++i) {
    WriteI32(set.values[1].value.data(), static_cast<std::int32_t>(Mix(static_cast<std::uint32_t>(i) ^ salt) %
                                                                  static_cast<std::uint32_t>(rows)));
    WriteI32(set.values[2].value.data(), i);
    InsertRecordValues(*rs, set);
  }
  UnlockDatabase(db);
  CloseRecordset(rs);
}

double BestOfThree(Database& db, const std::u16string& sql) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    std::int32_t count = 0;
    const double s = Seconds([&] {
      Recordset* rs = OpenQuery(db, u"", sql, 0, 0);
      if (rs == nullptr) {
        std::printf("query failed: error %d\n", db.lastError);
        return;
      }
      count = rs->recordCount;
      CloseRecordset(rs);
    });
    if (count <= 0) std::printf("no rows joined\n");
    best = std::min(best, s);
  }
  return best;
}

struct Measure {
  const char* name;
  const char16_t* sql;
  double small = 0;
  double large = 0;
};

}  // namespace

int main() {
  platform::ResetUiHooks();
  RegisterQueryEngine();
  Measure measures[] = {{"WHERE P.k = Q.k", u"select v from P, Q where P.k = Q.k"},
                        {"P.k join Q.k", u"select * from P.k join Q.k"}};
  for (const std::int32_t n : {100000, 1000000}) {
    const std::u16string path = (Folder() / ("j" + std::to_string(n) + ".dbs")).u16string();
    std::unique_ptr<Database> db = CreateDatabase(path, 0, 0);
    Fill(*db, u"P", n, 0x1234u);
    Fill(*db, u"Q", n, 0x9876u);
    for (Measure& m : measures) (n == 100000 ? m.small : m.large) = BestOfThree(*db, m.sql);
    CloseDatabase(std::move(db), 1);
  }
  std::filesystem::remove_all(Folder());

  return bench_support::PrintGrowthTable(measures, 18) ? 0 : 1;
}
