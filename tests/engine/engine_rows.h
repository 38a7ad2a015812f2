#pragma once
// The rows that the load and crash tests write: a table whose every row is
// known from its writer and id, so that a reader can tell an intact row from
// a damaged one without a second copy of the data.
//
// Columns: NR auto-number, W writer, ID, S5 (a shared 5-byte text), S40 and
// S200 (longer texts, compressed when the database compresses), BL (a 1 KB
// BLOB for every fourth id, compressible for every third of those), LO (a
// large object for some ids). A row's BLOB and large object are compressed
// on the way in, and its texts when it is written with compression on: each
// of those costs milliseconds under the sanitizers, so only some rows have
// them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/database.h"
#include "field_values.h"
#include "engine/record/field_access.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"

namespace engine_rows {

inline constexpr std::u16string_view TableName = u"Rows";
inline constexpr std::u16string_view Columns = u"NR,12,W,5,ID,5,S5,10,S40,10,S200,10,BL,11,LO,21";
enum Column { NR = 1, W, ID, S5, S40, S200, BL, LO };

inline std::u16string Digits(int64_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

inline std::u16string FillTo(std::u16string text, size_t length, std::u16string_view filler) {
  for (size_t i = 0; text.size() < length; ++i) text.push_back(filler[i % filler.size()]);
  text.resize(length);
  return text;
}

inline std::u16string ShortText(int w, int id) {
  return FillTo(u"k" + Digits((id * 7 + w) % 53), 5, u"0");
}
inline std::u16string MediumText(int w, int id) {
  return FillTo(u"Zeile " + Digits(w) + u"/" + Digits(id) + u" ", 40, u"eine kleine Menge ");
}
inline std::u16string LongText(int w, int id) {
  return FillTo(u"Lange Zeile " + Digits(w) + u"/" + Digits(id) + u": ", 200,
                u"der Text wiederholt sich, damit er sich packen laesst; ");
}
inline bool HasBlob(int id) { return id % 4 == 1; }
inline std::vector<uint8_t> BlobBytes(int w, int id) {
  std::vector<uint8_t> bytes(1024);
  uint32_t x = static_cast<uint32_t>(w * 100003 + id * 7919 + 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = id % 12 == 9 ? static_cast<uint8_t>(w + id) : static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}
inline bool HasLargeObject(int id) { return id % 20 == 7; }
inline std::vector<uint8_t> ObjectBytes(int w, int id) {
  std::vector<uint8_t> bytes(3000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * (w + 3) + id) % 251);
  return bytes;
}

// Adds the row (w, id) under one lock, through AppendRecord and
// SetFieldValue, or through InsertRecordValues. Returns its position, 0 on
// failure.
inline int32_t AddRow(Recordset& rs, int w, int id, bool withValueSet) {
  Database& db = *rs.database;
  db.lastError = 0;
  if (LockDatabase(db) != 0) return 0;
  int32_t at = 0;
  if (withValueSet) {
    auto set = std::make_unique<FieldValueSet>();
    set->count = LO;
    set->values[W] = Int32Value(w);
    set->values[ID] = Int32Value(id);
    for (int c : {S5, S40, S200}) {
      set->values[c].type = TypeText;
      set->values[c].state = StatusPresent;
    }
    set->texts[S5] = ShortText(w, id);
    set->texts[S40] = MediumText(w, id);
    set->texts[S200] = LongText(w, id);
    if (HasBlob(id)) set->values[BL] = DataValue(TypeBlob, BlobBytes(w, id));
    if (HasLargeObject(id)) set->values[LO] = DataValue(TypeLargeObject, ObjectBytes(w, id));
    at = InsertRecordValues(rs, *set);
  } else {
    at = AppendRecord(rs);
    if (at != 0) {
      FieldValue v = Int32Value(w);
      SetFieldValue(rs, W, v, u"", false);
      v = Int32Value(id);
      SetFieldValue(rs, ID, v, u"", false);
      FieldValue t;
      t.type = TypeText;
      SetFieldValue(rs, S5, t, ShortText(w, id), false);
      SetFieldValue(rs, S40, t, MediumText(w, id), false);
      SetFieldValue(rs, S200, t, LongText(w, id), false);
      if (HasBlob(id)) {
        FieldValue b = DataValue(TypeBlob, BlobBytes(w, id));
        SetFieldValue(rs, BL, b, u"", false);
      }
      if (HasLargeObject(id)) {
        FieldValue o = DataValue(TypeLargeObject, ObjectBytes(w, id));
        SetFieldValue(rs, LO, o, u"", false);
      }
    }
  }
  UnlockDatabase(db);
  return db.lastError == 0 ? at : 0;
}

struct RowRead {
  int32_t nr = 0;
  int32_t w = -1;
  int32_t id = -1;
  bool intact = false;
};

// Reads the current row and compares every value with what (W, ID) says.
inline RowRead ReadRow(Recordset& rs) {
  RowRead row;
  FieldValue v;
  GetFieldValue(rs, NR, v);
  row.nr = PayloadInt32(v);
  GetFieldValue(rs, W, v);
  row.w = v.state == StatusPresent ? PayloadInt32(v) : -1;
  GetFieldValue(rs, ID, v);
  row.id = v.state == StatusPresent ? PayloadInt32(v) : -1;
  if (row.w < 0 || row.id < 0) return row;
  bool ok = GetFieldValue(rs, S5, v) == ShortText(row.w, row.id);
  ok = ok && GetFieldValue(rs, S40, v) == MediumText(row.w, row.id);
  ok = ok && GetFieldValue(rs, S200, v) == LongText(row.w, row.id);
  FieldValue b;
  GetFieldValue(rs, BL, b);
  ok = ok && (HasBlob(row.id) ? b.data == BlobBytes(row.w, row.id) : b.state == StatusNull);
  FieldValue o;
  GetFieldValue(rs, LO, o);
  if (HasLargeObject(row.id)) {
    ok = ok && o.data == ObjectBytes(row.w, row.id);
  } else {
    ok = ok && o.state == StatusNull;
  }
  row.intact = ok;
  return row;
}

}  // namespace engine_rows
