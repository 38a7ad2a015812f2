// Conversion of files of the older format versions 0 to 3: files laid down
// byte by byte in the older layouts, converted by OpenDatabase (or by the
// conversion on a handle, where the bytes it leaves are looked at), damaged
// input refused, and a writer killed at every write of the conversion
// leaving a file that the next open converts to the end.

#include "engine/table/format_conversion.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/store/blob.h"
#include "engine/store/packed_block.h"
#include "engine/store/text_store.h"
#include "disk_order.h"
#include "kill_child.h"
#include "section_census.h"
#include "values/number_text.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

// A database file being laid down: the header, then blocks appended.
struct FileImage {
  std::vector<uint8_t> bytes = NewHeader();
  explicit FileImage(uint8_t version) { bytes[HeaderFormatVersionOffset] = version; }
  int32_t Append(size_t n) {
    const int32_t at = static_cast<int32_t>(bytes.size());
    bytes.resize(bytes.size() + n, 0);
    return at;
  }
  TextRef Text(const std::string& s) {
    const int32_t at = Append(s.size());
    std::memcpy(bytes.data() + at, s.data(), s.size());
    return {at, static_cast<int32_t>(s.size())};
  }
  uint8_t* At(int32_t p) { return bytes.data() + p; }
  void I16(int32_t p, int16_t v) { WriteI16(At(p), v); }
  void I32(int32_t p, int32_t v) { WriteI32(At(p), v); }
  void Ref(int32_t p, TextRef r) { WriteTextRef(At(p), r); }
};

// A version 1 to 3 table: a header and a raw column block.
struct OldColumn {
  FieldType type;
  int16_t offset;
  std::string name;
};
int32_t AddTable(FileImage& f, const std::string& name, const std::vector<OldColumn>& columns,
                 int32_t recordLength) {
  const int32_t header = f.Append(TableHeaderSize);
  const int32_t block = f.Append(ColumnBlockSize);
  for (size_t i = 0; i < columns.size(); ++i) {
    const int c = static_cast<int>(i) + 1;
    f.bytes[static_cast<size_t>(block + c)] = columns[i].type;
    f.I16(block + ColumnOffsetsAt + 2 * c, columns[i].offset);
    f.Ref(block + ColumnNamesAt + 8 * c, f.Text(columns[i].name));
  }
  f.bytes[static_cast<size_t>(header + 18)] = 255;
  f.I16(header + 35, static_cast<int16_t>(columns.size()));
  f.I32(header + 37, recordLength);
  f.Ref(header + 41, f.Text(name));
  f.I32(header + 61, block);
  // Appended to the chain.
  int32_t link = HeaderFirstTableOffset;
  while (ReadI32(f.At(link)) != 0) link = ReadI32(f.At(link)) + 49;
  f.I32(link, header);
  return header;
}

// Appends records (given whole) to a table whose records have the next
// position at `nextAt`.
void AddRecords(FileImage& f, int32_t table, int32_t nextAt, const std::vector<std::vector<uint8_t>>& records) {
  int32_t previous = 0;
  for (const auto& r : records) {
    const int32_t at = f.Append(r.size());
    std::memcpy(f.At(at), r.data(), r.size());
    if (previous == 0) f.I32(table + 2, at);
    else f.I32(previous + nextAt, at);
    f.I32(table + 6, at);
    previous = at;
  }
  f.I32(table + 14, static_cast<int32_t>(records.size()));
}

std::vector<uint8_t> V1Record(size_t length, std::vector<std::pair<int, std::vector<uint8_t>>> slots) {
  std::vector<uint8_t> r(length, 0);
  WriteI32(r.data(), 0x11111111);  // the int32 that the move to version 3 drops
  for (const auto& [at, bytes] : slots) std::memcpy(r.data() + at, bytes.data(), bytes.size());
  return r;
}

std::vector<uint8_t> Slot(uint8_t flag, int64_t value) {
  std::vector<uint8_t> s(9);
  s[0] = flag;
  WriteI64(s.data() + 1, value);
  return s;
}
std::vector<uint8_t> TextSlot(uint8_t flag, TextRef ref) {
  std::vector<uint8_t> s(9);
  s[0] = flag;
  WriteTextRef(s.data() + 1, ref);
  return s;
}

// The version 0 file of two tables: T1 with columns A (type 5) and B (type
// 10) and two records in the version 1 form, T2 without columns.
struct V0File {
  FileImage f{0};
  int32_t t1 = 0, t2 = 0;
  V0File() {
    t1 = f.Append(2869);
    t2 = f.Append(2869);
    f.I32(HeaderFirstTableOffset, t1);
    // Texts behind the table records, so that their freed rests touch no
    // other free space.
    const TextRef abc = f.Text("abc");
    Fill(t1, "T1", {{5, 9, "A"}, {10, 18, "B"}}, 27, t2);
    Fill(t2, "T2", {}, 9, 0);
    const int32_t r1 = f.Append(27), r2 = f.Append(27);
    auto one = V1Record(27, {{9, Slot(1, 42)}, {18, TextSlot(0, {})}});
    auto two = V1Record(27, {{9, Slot(1, -5)}, {18, TextSlot(1, abc)}});
    WriteI32(one.data() + 4, r2);
    std::memcpy(f.At(r1), one.data(), 27);
    std::memcpy(f.At(r2), two.data(), 27);
    f.I16(t1, 3);  // a use count left by a process that ended without closing
    f.I32(t1 + 2, r1);
    f.I32(t1 + 6, r2);
    f.I32(t1 + 14, 2);
  }
  void Fill(int32_t at, const std::string& name, const std::vector<OldColumn>& columns, int32_t length,
            int32_t next) {
    f.bytes[static_cast<size_t>(at + 18)] = 255;
    f.I32(at + 19, 1000);
    f.I32(at + 27, 2000);
    f.I16(at + 35, static_cast<int16_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
      const int c = static_cast<int>(i) + 1;
      f.bytes[static_cast<size_t>(at + 37 + c)] = columns[i].type;
      f.Ref(at + 293 + 8 * c, f.Text(columns[i].name));
      f.I16(at + 2345 + 2 * c, columns[i].offset);
    }
    f.I32(at + 2341, length);
    f.Ref(at + 2857, f.Text(name));
    f.I32(at + 2865, next);
  }
};

// The version 3 file of the text tree: the root "MODIFIED" and its right
// child "hello", which names table T (one text column N).
struct V3File {
  FileImage f{3};
  int32_t root = 0, child = 0, table = 0;
  explicit V3File(bool withSysQueries = false) {
    const TextRef modified = f.Text("MODIFIED"), hello = f.Text("hello");
    root = f.Append(18);
    child = f.Append(18);
    f.I32(root + 4, modified.reference);
    f.I32(root + 8, 8);
    f.I16(root + 12, -1);
    f.I32(root + 14, child);
    f.I32(child + 4, hello.reference);
    f.I32(child + 8, 5);
    f.I16(child + 12, 1);
    f.I32(HeaderTextTreeRootOffset, root);
    table = AddTable(f, "x", {{10, 5, "N"}}, 13);
    f.Ref(table + 41, {-child, 5});
    if (withSysQueries) {
      AddTable(f, "SysQueries",
               {{10, 5, "NAME"}, {10, 13, "SQL"}, {9, 21, "CREATE"}, {9, 29, "MODIFIED"}, {10, 37, "COMMENT"}},
               45);
    }
  }
};

// Every row of a table as texts, "null" for a missing value.
std::vector<std::vector<std::u16string>> Rows(Database& db, std::u16string_view table) {
  std::vector<std::vector<std::u16string>> rows;
  Recordset* rs = OpenTable(db, table);
  if (rs == nullptr) return rows;
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
    std::vector<std::u16string> row;
    for (int32_t i = 1; i <= rs->totalColumns; ++i) {
      FieldValue v;
      const std::u16string text = GetFieldValue(*rs, i, v);
      std::u16string shown = text;
      switch (GetFieldType(*rs, i)) {
        case TypeInt8:
        case TypeInt8Alt: shown = FormatIntegerText(static_cast<int8_t>(v.value[0])); break;
        case TypeInt32: shown = FormatIntegerText(PayloadInt32(v)); break;
        case TypeInt64: shown = FormatIntegerText(PayloadInt64(v)); break;
        default: break;
      }
      row.push_back(v.state == StatusPresent ? shown : u"null");
    }
    rows.push_back(row);
  }
  CloseRecordset(rs);
  return rows;
}

struct Layout {
  int16_t columns = 0;
  int32_t recordLength = 0;
  std::vector<int16_t> offsets;
  std::vector<int> types;
  int32_t records = 0;
};

Layout LayoutOf(Database& db, int32_t position) {
  Layout l;
  TableHeader h;
  std::array<uint8_t, TableHeaderSize> bytes{};
  ReadAt(db, position, bytes.data(), TableHeaderSize);
  DecodeTableHeader(bytes, h);
  ColumnBlockBytes block{};
  EXPECT_EQ(ReadPackedBlock(db, h.columnBlock, block), 1);
  l.columns = h.columnCount;
  l.recordLength = h.recordLength;
  l.records = h.recordCount;
  for (int i = 1; i <= h.columnCount; ++i) {
    l.offsets.push_back(ReadI16(block.data() + ColumnOffsetsAt + 2 * i));
    l.types.push_back(block[static_cast<size_t>(i)]);
  }
  return l;
}

struct FormatConversionTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("old.dbs");
  void SetUp() override { platform::ResetUiHooks(); }

  // A handle on the file as OpenDatabase holds it when it converts.
  std::unique_ptr<Database> Handle() {
    auto db = OpenHandle(path, 64);
    db->table.typeSizes = TypeSizes;
    return db;
  }
  uint8_t VersionByte() { return ReadWholeFile(path)[HeaderFormatVersionOffset]; }
};

bool HasArea(const Database& db, int32_t position, int32_t length) {
  for (const FreeArea& a : db.file.freeAreas)
    if (a.position == position && a.length == length) return true;
  return false;
}

TEST_F(FormatConversionTest, version_0_tables_get_headers_in_place_column_blocks_and_freed_rests) {
  V0File v0;
  WriteWholeFile(path, v0.f.bytes);
  auto db = Handle();
  LockDatabase(*db);
  ASSERT_TRUE(ConvertOlderFormat(*db, 0)) << db->lastError << " " << std::string(db->lastErrorText.begin(), db->lastErrorText.end());
  UnlockDatabase(*db);
  EXPECT_EQ(ReadWholeFile(path)[HeaderFormatVersionOffset], 4);

  const Layout t1 = LayoutOf(*db, v0.t1);
  EXPECT_EQ(t1.columns, 2);
  EXPECT_EQ(t1.types, (std::vector<int>{5, 10}));
  EXPECT_EQ(t1.offsets, (std::vector<int16_t>{5, 9}));
  EXPECT_EQ(t1.recordLength, 17);
  EXPECT_EQ(t1.records, 2);
  const Layout t2 = LayoutOf(*db, v0.t2);
  EXPECT_EQ(t2.columns, 0);
  EXPECT_EQ(t2.recordLength, 9) << "a table without columns or records keeps its length";
  EXPECT_TRUE(HasArea(*db, v0.t1 + 65, 2804));
  EXPECT_TRUE(HasArea(*db, v0.t2 + 65, 2804));
  EXPECT_EQ(LoadUseCount(*db, v0.t1), 0) << "the marks of the steps are cleared";
  RefreshCatalog(*db);
  ASSERT_EQ(db->table.tables.size(), 2u);
  EXPECT_EQ(db->table.tables[0].name, u"T1");
  EXPECT_EQ(db->table.tables[0].position, v0.t1) << "the header stays where the table record was";
  EXPECT_EQ(db->table.tables[1].name, u"T2");
  EXPECT_EQ(db->table.tables[1].position, v0.t2);
  EXPECT_EQ(db->table.tables[0].created, 2000);
  EXPECT_EQ(db->table.tables[0].modified, 1000);
}

TEST_F(FormatConversionTest, version_0_file_opens_converted_with_its_values_and_sys_queries) {
  WriteWholeFile(path, V0File().f.bytes);
  OpenRefusal refusal;
  auto db = OpenDatabase(path, 0, 1, &refusal);
  ASSERT_TRUE(db != nullptr) << refusal.code;
  EXPECT_EQ(Rows(*db, u"T1"), (std::vector<std::vector<std::u16string>>{{u"42", u"null"}, {u"-5", u"abc"}}));
  ASSERT_EQ(db->table.tables.size(), 3u);
  EXPECT_EQ(db->table.tables[2].name, u"SysQueries");
  EXPECT_EQ(LayoutOf(*db, db->table.tables[2].position).columns, 6);
  CloseDatabase(std::move(db), 1);
  EXPECT_EQ(VersionByte(), 4);
}

TEST_F(FormatConversionTest, version_1_slots_become_typed_values_and_an_empty_table_gets_its_own_layout) {
  FileImage f(1);
  // T: int32, int8, int64 in 9-byte slots; E: no records, after T, with a
  // record length of its own that no conversion may keep.
  const int32_t t = AddTable(f, "T", {{5, 9, "A"}, {3, 18, "B"}, {6, 27, "C"}}, 36);
  std::vector<uint8_t> a = Slot(1, 0);
  const uint8_t kept[8] = {0x2A, 0, 0, 0, 0x99, 0x99, 0x99, 0x99};
  std::memcpy(a.data() + 1, kept, 8);
  AddRecords(f, t, 4,
             {V1Record(36, {{9, a}, {18, Slot(2, 7)}, {27, Slot(1, 1234567890123)}}),
              V1Record(36, {{9, Slot(0, 9)}, {18, Slot(1, -3)}, {27, Slot(0, 5)}})});
  const int32_t e = AddTable(f, "E", {{5, 9, "X"}, {10, 18, "Y"}}, 27);
  WriteWholeFile(path, f.bytes);

  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  EXPECT_EQ(Rows(*db, u"T"), (std::vector<std::vector<std::u16string>>{
                                 {u"42", u"null", u"1234567890123"}, {u"null", u"-3", u"null"}}))
      << "type 5 keeps the first 4 of its 8 bytes; a flag of 2 is no value";
  const Layout lt = LayoutOf(*db, t);
  EXPECT_EQ(lt.offsets, (std::vector<int16_t>{5, 9, 10}));
  EXPECT_EQ(lt.recordLength, 18);
  // The empty table's layout comes from its types (the head of version 2,
  // kept by the step to version 3 as it has no records), not from its old
  // slots or from the table converted before it.
  const Layout le = LayoutOf(*db, e);
  EXPECT_EQ(le.offsets, (std::vector<int16_t>{9, 13}));
  EXPECT_EQ(le.recordLength, 21);
  Recordset* rs = OpenTable(*db, u"E");
  ASSERT_TRUE(rs != nullptr);
  FieldValueSet set;
  set.count = 2;
  set.values[1] = Int32Value(77);
  LockDatabase(*db);
  EXPECT_NE(InsertRecordValues(*rs, set), 0);
  UnlockDatabase(*db);
  CloseRecordset(rs);
  EXPECT_EQ(Rows(*db, u"E"), (std::vector<std::vector<std::u16string>>{{u"77", u"null"}}));
  CloseDatabase(std::move(db), 1);
}

TEST_F(FormatConversionTest, version_2_records_lose_their_first_4_bytes_also_without_columns) {
  FileImage f(2);
  const int32_t t = AddTable(f, "T", {{5, 9, "A"}}, 13);
  std::vector<uint8_t> r1(13, 0), r2(13, 0);
  WriteI32(r1.data(), 0x77777777);
  r1[8] = 0x02;  // column 1 has a value
  WriteI32(r1.data() + 9, 4711);
  WriteI32(r2.data(), 0x66666666);
  AddRecords(f, t, 4, {r1, r2});
  // Z has records but no columns: its records must lose the 4 bytes too, or
  // their next positions are read from the dropped int32.
  const int32_t z = AddTable(f, "Z", {}, 9);
  std::vector<uint8_t> z1(9, 0), z2(9, 0);
  WriteI32(z1.data(), 0x55555555);
  WriteI32(z2.data(), 0x44444444);
  AddRecords(f, z, 4, {z1, z2});
  // Without records a table is left as it is.
  const int32_t e = AddTable(f, "E", {{5, 9, "X"}}, 13);
  WriteWholeFile(path, f.bytes);

  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  EXPECT_EQ(Rows(*db, u"T"), (std::vector<std::vector<std::u16string>>{{u"4711"}, {u"null"}}));
  EXPECT_EQ(LayoutOf(*db, t).offsets, (std::vector<int16_t>{5}));
  EXPECT_EQ(LayoutOf(*db, t).recordLength, 9);
  EXPECT_EQ(Rows(*db, u"Z").size(), 2u);
  EXPECT_EQ(LayoutOf(*db, z).recordLength, 5);
  EXPECT_EQ(LayoutOf(*db, e).offsets, (std::vector<int16_t>{9}));
  EXPECT_EQ(LayoutOf(*db, e).recordLength, 13);
  CloseDatabase(std::move(db), 1);
}

TEST_F(FormatConversionTest, version_3_tree_nodes_become_15_byte_nodes_in_place) {
  V3File v3;
  WriteWholeFile(path, v3.f.bytes);
  auto db = Handle();
  LockDatabase(*db);
  ASSERT_TRUE(ConvertOlderFormat(*db, 3));
  UnlockDatabase(*db);
  const std::vector<uint8_t> file = ReadWholeFile(path);
  const uint8_t* node = file.data() + v3.child;
  EXPECT_EQ(ReadI32(node), 0) << "left";
  EXPECT_EQ(ReadI32(node + 4), ReadI32(v3.f.At(v3.child + 4))) << "text position";
  EXPECT_EQ(node[8], 5) << "length";
  EXPECT_EQ(ReadI16(node + 9), 1) << "count";
  EXPECT_EQ(ReadI32(node + 11), 0) << "right";
  EXPECT_EQ(ReadI32(file.data() + v3.root + 11), v3.child) << "the root's right link";
  EXPECT_EQ(ReadI16(file.data() + v3.root + 9), -1);
  EXPECT_EQ(ReadText(*db, -v3.child, 5), u"hello");
  EXPECT_EQ(file[HeaderFormatVersionOffset], 4);

  // Run again over converted nodes (as after a kill), nothing changes.
  EXPECT_EQ(ConvertStringTreeNodes(*db, v3.root), 0);
  EXPECT_EQ(ReadWholeFile(path), file);
}

TEST_F(FormatConversionTest, version_3_file_opens_and_reads_its_shared_text) {
  WriteWholeFile(path, V3File().f.bytes);
  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  ASSERT_EQ(db->table.tables.size(), 2u);
  EXPECT_EQ(db->table.tables[0].name, u"hello");
  CloseDatabase(std::move(db), 1);
}

TEST_F(FormatConversionTest, version_3_file_without_a_tree_converts_no_node) {
  FileImage f(3);
  AddTable(f, "T", {{5, 5, "A"}}, 9);
  WriteWholeFile(path, f.bytes);
  auto db = Handle();
  EXPECT_EQ(ConvertStringTreeNodes(*db, 0), 0);
  LockDatabase(*db);
  ASSERT_TRUE(ConvertOlderFormat(*db, 3));
  UnlockDatabase(*db);
  std::vector<uint8_t> expected = f.bytes;
  expected[HeaderFormatVersionOffset] = 4;
  std::vector<uint8_t> file = ReadWholeFile(path);
  // The lock bytes tell who held the lock last; nothing else may change.
  std::fill(file.begin() + kHeaderLockOwner, file.begin() + kHeaderWaitRequest + 1, 0);
  EXPECT_EQ(file, expected);
}

TEST_F(FormatConversionTest, a_deep_tree_is_converted_without_recursion) {
  FileImage f(3);
  const TextRef text = f.Text("a");
  constexpr int Nodes = 200000;
  const int32_t first = f.Append(static_cast<size_t>(18) * Nodes);
  for (int i = 0; i < Nodes; ++i) {
    const int32_t at = first + 18 * i;
    f.I32(at + 4, text.reference);
    f.I32(at + 8, 1);
    f.I16(at + 12, 1);
    f.I32(at + 14, i + 1 < Nodes ? at + 18 : 0);
  }
  f.I32(HeaderTextTreeRootOffset, first);
  WriteWholeFile(path, f.bytes);
  auto db = Handle();
  EXPECT_EQ(ConvertStringTreeNodes(*db, first), Nodes);
  const int32_t last = first + 18 * (Nodes - 1);
  std::uint8_t node[15];
  ReadAt(*db, first + 18 * (Nodes - 2), node, 15);
  EXPECT_EQ(ReadI32(node + 11), last);
}

// Damaged input stops the conversion with ErrDamagedData before the damaged
// table is written, and the version byte stays where the last finished step
// left it: the file is refused as often as it is opened.
TEST_F(FormatConversionTest, damaged_input_is_refused_with_the_version_byte_kept) {
  struct Case {
    const char* why;
    uint8_t version;
    std::function<void(FileImage&, int32_t table, int32_t record)> damage;
  };
  const Case cases[] = {
      {"record length over the record buffer", 1, [](FileImage& f, int32_t t, int32_t) { f.I32(t + 37, 5000); }},
      {"offset beyond the record", 1,
       [](FileImage& f, int32_t t, int32_t) { f.I16(ReadI32(f.At(t + 61)) + ColumnOffsetsAt + 2, 22); }},
      {"record chain back to itself", 1, [](FileImage& f, int32_t, int32_t r) { f.I32(r + 4, r); }},
      {"record outside the file", 1, [](FileImage& f, int32_t t, int32_t) { f.I32(t + 2, 0x7FFFFF00); }},
      {"table chain cycle", 1, [](FileImage& f, int32_t t, int32_t) { f.I32(t + 49, t); }},
      {"unknown column type", 1, [](FileImage& f, int32_t t, int32_t) { f.bytes[ReadI32(f.At(t + 61)) + 1] = 40; }},
      {"version 2 offset before the head", 2,
       [](FileImage& f, int32_t t, int32_t) { f.I16(ReadI32(f.At(t + 61)) + ColumnOffsetsAt + 2, 6); }},
      {"version 0 column count", 0, nullptr},
      {"tree cycle", 3, nullptr},
      {"tree link outside the file", 3, nullptr},
  };
  for (const Case& c : cases) {
    FileImage f(c.version);
    if (c.version == 0) {
      V0File v0;
      v0.f.I16(v0.t2 + 35, 300);
      f = v0.f;
    } else if (c.version == 3) {
      V3File v3;
      v3.f.I32(v3.child + 14, std::string(c.why) == "tree cycle" ? v3.root : 0x7FFFFF00);
      f = v3.f;
    } else {
      const int32_t t = AddTable(f, "T", {{5, 9, "A"}}, c.version == 1 ? 18 : 13);
      AddRecords(f, t, 4, {std::vector<uint8_t>(c.version == 1 ? 18 : 13, 0)});
      c.damage(f, t, ReadI32(f.At(t + 2)));
    }
    WriteWholeFile(path, f.bytes);
    for (int attempt = 1; attempt <= 2; ++attempt) {
      OpenRefusal refusal;
      EXPECT_TRUE(OpenDatabase(path, 0, 1, &refusal) == nullptr) << c.why;
      EXPECT_EQ(refusal.code, ErrDamagedData) << c.why;
      EXPECT_NE(refusal.text.find(u"Formatumwandlung"), std::u16string::npos) << c.why;
      const std::vector<uint8_t> file = ReadWholeFile(path);
      EXPECT_EQ(file[HeaderFormatVersionOffset], c.version) << c.why;
      EXPECT_EQ(ReadU64(file.data() + kHeaderUserMask), 0u) << c.why << ": the refused open is not registered";
    }
  }
}

TEST_F(FormatConversionTest, an_older_file_open_in_another_process_is_refused_untouched) {
  const std::vector<uint8_t> bytes = V3File().f.bytes;
  WriteWholeFile(path, bytes);
  auto holder = platform::OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
  ASSERT_TRUE(holder != nullptr);
  OpenRefusal refusal;
  EXPECT_TRUE(OpenDatabase(path, 0, 1, &refusal) == nullptr);
  EXPECT_EQ(refusal.code, ErrFormatVersion);
  EXPECT_EQ(refusal.text, u"Formatversion 3");
  EXPECT_EQ(ReadWholeFile(path), bytes);
  holder.reset();
  auto db = OpenDatabase(path, 0, 1);
  EXPECT_TRUE(db != nullptr) << "opened alone it is converted";
  if (db) CloseDatabase(std::move(db), 1);
  EXPECT_EQ(VersionByte(), 4);
}

// A converted file's saved-query table gets its TYP column behind the
// others, and only then does the version byte say 4.
TEST_F(FormatConversionTest, sys_queries_gets_typ_at_offset_45) {
  WriteWholeFile(path, V3File(true).f.bytes);
  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  const int32_t at = FindTable(*db, u"SysQueries");
  ASSERT_NE(at, 0);
  const Layout l = LayoutOf(*db, at);
  EXPECT_EQ(l.columns, 6);
  EXPECT_EQ(l.types.back(), 3);
  EXPECT_EQ(l.offsets.back(), 45);
  EXPECT_EQ(l.recordLength, 46);
  CloseDatabase(std::move(db), 1);
  EXPECT_EQ(VersionByte(), 4);
}

// ---- Killed during the conversion ---------------------------------------

// Opens and closes the database in a child that is killed before the
// chosen write; the number of writes of a whole run otherwise.
int RunOpenChild(const std::u16string& path, kill_child::KillPlan kill) {
  int ends[2];
  if (pipe(ends) != 0) return -2;
  const pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    close(ends[0]);
    kill_child::plan = kill;
    kill_child::writesSeen = 0;
    SetBeforeWriteHook(kill_child::KillBeforeWrite);
    auto db = OpenDatabase(path, 0, 1);
    if (!db) _exit(250);
    CloseDatabase(std::move(db), 1);
    SetBeforeWriteHook(nullptr);
    const int64_t writes = kill_child::writesSeen;
    _exit(write(ends[1], &writes, sizeof writes) == static_cast<ssize_t>(sizeof writes) ? 0 : 252);
  }
  close(ends[1]);
  int64_t writes = -1;
  const bool heard = read(ends[0], &writes, sizeof writes) == static_cast<ssize_t>(sizeof writes);
  close(ends[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -2;
  // Only the first opener converts: the child's handle must be gone too.
  if (!storage_test::WaitUntilNoHandleIsOpen(path)) {
    ADD_FAILURE() << "the child's handle outlives it";
    return -2;
  }
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL ? -1 : -2;
  if (WEXITSTATUS(status) != 0 || !heard) return -2;
  return static_cast<int>(writes);
}

TEST_F(FormatConversionTest, a_kill_at_any_write_leaves_a_file_the_next_open_converts_to_the_end) {
  StartManualClock();
  // Version 0 with T1 and T2, plus a version 3 tree for the last step.
  V0File v0;
  const TextRef modified = v0.f.Text("MODIFIED");
  const int32_t root = v0.f.Append(18);
  v0.f.I32(root + 4, modified.reference);
  v0.f.I32(root + 8, 8);
  v0.f.I16(root + 12, -1);
  const TextRef hello = v0.f.Text("hello");
  const int32_t child = v0.f.Append(18);
  v0.f.I32(child + 4, hello.reference);
  v0.f.I32(child + 8, 5);
  v0.f.I16(child + 12, 1);
  v0.f.I32(root + 14, child);
  v0.f.I32(HeaderTextTreeRootOffset, root);
  v0.f.Ref(v0.t2 + 2857, {-child, 5});  // T2 is named "hello" through the tree
  const std::u16string base = folder.File("base.dbs");
  WriteWholeFile(base, v0.f.bytes);

  int copies = 0;
  const int writes = RunOpenChild(kill_child::CopyOf(folder, base, copies), {});
  ASSERT_GT(writes, 10);
  for (int k = 1; k <= writes; ++k) {
    const std::u16string copy = kill_child::CopyOf(folder, base, copies);
    ASSERT_EQ(RunOpenChild(copy, {k, -1, 0}), -1) << "killed before write " << k;
    OpenRefusal refusal;
    auto db = OpenDatabase(copy, 0, 1, &refusal);
    ASSERT_TRUE(db != nullptr) << "after a kill before write " << k << ": " << refusal.code;
    EXPECT_EQ(Rows(*db, u"T1"), (std::vector<std::vector<std::u16string>>{{u"42", u"null"}, {u"-5", u"abc"}}))
        << "write " << k;
    const Layout t1 = LayoutOf(*db, v0.t1);
    EXPECT_EQ(t1.offsets, (std::vector<int16_t>{5, 9})) << "write " << k;
    EXPECT_EQ(t1.recordLength, 17) << "write " << k;
    ASSERT_EQ(db->table.tables.size(), 3u) << "write " << k;
    EXPECT_EQ(db->table.tables[1].name, u"hello") << "write " << k;
    EXPECT_EQ(db->table.tables[2].name, u"SysQueries") << "write " << k;
    for (const CatalogEntry& e : db->table.tables) {
      EXPECT_EQ(LoadUseCount(*db, e.position), e.name == u"SysQueries" ? 1 : 0) << "write " << k;
    }
    {
      SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
      section_census::ExpectWhole(*db);
    }
    CloseDatabase(std::move(db), 1);
    const std::vector<uint8_t> file = ReadWholeFile(copy);
    EXPECT_EQ(file[HeaderFormatVersionOffset], 4) << "write " << k;
    platform::DeleteFileByName(copy);
  }
}

// The conversion is one lock section of the open: every overwrite of the
// old file's bytes waits for the journal's sync, and the converted file is
// on the disk before the journal goes, so that a cut leaves the old file
// (written back by the next open) or the new one whole.
TEST_F(FormatConversionTest, the_conversion_keeps_the_order_on_disk) {
  for (const uint8_t version : {0, 3}) {
    SCOPED_TRACE(static_cast<int>(version));
    if (version == 0) {
      WriteWholeFile(path, V0File().f.bytes);
    } else {
      WriteWholeFile(path, V3File().f.bytes);
    }
    const int64_t start = platform::FileSizeByName(path);
    disk_order::Watch watch;
    auto db = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(db != nullptr);
    const std::vector<disk_order::Event> events = watch.Take();
    const disk_order::Verdict v = disk_order::Check(events, disk_order::Files(path), start);
    EXPECT_TRUE(v.faults.empty()) << v.Faults();
    EXPECT_EQ(VersionByte(), 4);
    std::printf("[ syncs    ] open converting version %d: %d (journal %d, database %d, folder %d)\n", version,
                v.Syncs(), v.journalSyncs, v.databaseSyncs, v.folderSyncs);
    CloseDatabase(std::move(db), 1);
    platform::DeleteFileByName(path + u"-journal");
  }
}

}  // namespace
