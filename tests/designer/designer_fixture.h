#pragma once
// A running windowing layer under the test harness, and databases with forms
// laid down row by row through the storage engine.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "designer/form_store.h"
#include "designer/form_table_columns.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/field_access.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"
#include "platform/core/clock.h"
#include "platform/gui/controls.h"
#include "platform/gui/gui_app.h"
#include "platform/gui/test_harness.h"
#include "platform/gui/windows.h"
#include "query/statements/open_query.h"
#include "values/format_value.h"
#include "values/number_text.h"
#include "values/parse_value.h"
#include "values/utf8.h"

namespace designer_test {

inline std::u16string TestDatabasePath(const std::string& name) {
  const std::string path = std::string(VARNIO_TEST_BINARY_DIR) + "/" + name + ".dbs";
  std::remove(path.c_str());
  std::remove((path.substr(0, path.size() - 4) + ".dbd").c_str());
  return FromUtf8(path);
}

// One stored row, column by column; an empty text leaves a column empty.
inline void AddRow(Recordset& rs, const std::vector<std::pair<std::u16string, std::u16string>>& texts) {
  ASSERT_NE(AddRecord(rs), 0) << rs.database->lastError;
  for (const auto& [column, text] : texts) {
    if (text.empty()) continue;
    FieldValue value;
    SetFieldValueByName(rs, column, value, text);
    ASSERT_EQ(rs.database->lastError, 0) << ToUtf8(column);
  }
}

inline void AddBlob(Recordset& rs, const std::vector<std::uint8_t>& bytes) {
  FieldValue value;
  value.type = TypeBlob;
  value.state = StatusPresent;
  value.data = bytes;
  value.dataSize = static_cast<std::uint32_t>(bytes.size());
  SetFieldValueByName(rs, u"BLOB", value, u"");
}

// A stored table read back: one map of column texts per row, in table order.
struct StoredRow {
  std::int32_t cursor = 0;
  std::vector<std::u16string> texts;  // by column number, entry 0 unused
  std::vector<FieldValue> values;
};
inline std::vector<StoredRow> ReadTable(Database& db, std::u16string_view table) {
  std::vector<StoredRow> rows;
  Recordset* rs = OpenQuery(db, table, u"", 0, 0);
  if (rs == nullptr) return rows;
  for (MoveFirst(rs); rs->endFlag == 0 && rs->cursor != 0; MoveNext(*rs)) {
    StoredRow row;
    row.cursor = rs->cursor;
    row.texts.resize(static_cast<std::size_t>(rs->totalColumns) + 1);
    row.values.resize(row.texts.size());
    for (std::int32_t c = 1; c <= rs->totalColumns; ++c) {
      FieldValue& v = row.values[static_cast<std::size_t>(c)];
      const std::u16string text = GetFieldValue(*rs, c, v);
      row.texts[static_cast<std::size_t>(c)] = v.state == StatusPresent ? FormatValue(v, text, u"") : u"";
    }
    rows.push_back(std::move(row));
  }
  CloseRecordset(rs);
  return rows;
}

// Columns of SysForms and SysFormElements by number.
enum FormColumn { FormId = 1, FormTyp, FormName, FormAttributes, FormCreate, FormModified, FormComment };
enum ElementColumn { ElementFormId = 1, ElementTyp, ElementAttributes, ElementBlob };

class DesignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::InitGui());
    platform::harness::HarnessOptions options;
    options.timeLimitMs = 240000;  // a hang guard only: far above any run on a busy machine
    options.onFailure = [](const std::string& m) { ADD_FAILURE() << m; };
    platform::harness::StartHarness(std::move(options));
    platform::UseManualLocalTime({2024, 5, 17, 9, 30, 15});
  }
  void TearDown() override {
    platform::harness::StopHarness();
    platform::ShutdownGui();
    platform::UseRealLocalTime();
  }
};

}  // namespace designer_test
