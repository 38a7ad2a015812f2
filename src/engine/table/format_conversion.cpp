#include "engine/table/format_conversion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/store/blob.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/le_bytes.h"
#include "engine/store/packed_block.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"
#include "platform/core/case_map.h"
#include "values/number_text.h"

namespace {

// Version 0 table record.
constexpr std::int32_t V0TableSize = 2869;
constexpr std::int32_t V0TypesAt = 37;
constexpr std::int32_t V0RefsAt = 293;
constexpr std::int32_t V0RecordLengthAt = 2341;
constexpr std::int32_t V0OffsetsAt = 2345;
constexpr std::int32_t V0NameAt = 2857;
constexpr std::int32_t V0NextAt = 2865;

// Version 1 and 2 records.
constexpr std::int32_t V1HeadSize = 9;
constexpr std::int32_t V1SlotSize = 9;
constexpr std::int32_t OldNextAt = 4;
constexpr std::int32_t V1DeletedAt = 8;
constexpr std::int32_t V2BitmapAt = 8;
constexpr std::int32_t DroppedHeadBytes = 4;  // the int32 that step 3 drops

// Version 3 tree node; a converted node has these 3 bytes behind it. A
// version 3 node holds there the upper bytes of its right link, and no
// position has them all set.
constexpr std::int32_t V3NodeSize = 18;
constexpr std::uint8_t ConvertedNodeMark = 0xFF;

// The use count of a table header that an unfinished step has converted to
// `version` (1..3). Use counts are never negative but for -1 while a table
// is restructured.
constexpr std::int16_t StepMark(int version) { return static_cast<std::int16_t>(-10 - version); }
constexpr bool IsStepMark(std::int16_t useCount) { return useCount <= StepMark(1) && useCount >= StepMark(3); }

std::u16string Number(std::int64_t n) { return FormatIntegerText(n); }

struct Conversion {
  Database& db;
  int toVersion = 0;                // the version the running step makes
  std::vector<FreeArea> replaced{};  // by the running step
  std::vector<FreeArea> released{};  // by finished steps: free to reuse
};

bool Fail(Conversion& c, const std::u16string& what) {
  SetError(c.db, ErrDamagedData);
  c.db.lastErrorText = u"Formatumwandlung auf Version " + Number(c.toVersion) + u": " + what;
  return false;
}

bool WriteFailed(Conversion& c) {
  if (c.db.lastError == 0) SetError(c.db, ErrFileAccess);
  c.db.lastErrorText = u"Formatumwandlung auf Version " + Number(c.toVersion) +
                       u": Schreiben fehlgeschlagen (" + c.db.lastErrorText + u")";
  return false;
}

// Whether `length` bytes at `position` lie behind the file header and
// inside the file.
bool InFile(Database& db, std::int64_t position, std::int64_t length) {
  const std::int64_t fileLength = DatabaseFileLength(db);
  return position >= kFileHeaderSize && length >= 0 && fileLength >= 0 && position + length <= fileLength;
}

std::int32_t HeaderInt32(Database& db, std::int32_t offset) {
  std::uint8_t bytes[4] = {};
  ReadAt(db, offset, bytes, 4);
  return ReadI32(bytes);
}

std::u16string TableAt(std::int32_t position) { return u"Tabelle an " + Number(position); }

// Walks a chain of table headers from the file header; `visit` gets each
// position and returns the next one, or -1 to stop the walk with failure.
template <typename Visit>
bool ForEachTablePosition(Conversion& c, std::int32_t size, Visit visit) {
  std::unordered_set<std::int32_t> seen;
  std::int32_t position = HeaderInt32(c.db, HeaderFirstTableOffset);
  while (position != 0) {
    if (!InFile(c.db, position, size)) return Fail(c, TableAt(position) + u" liegt nicht in der Datei");
    if (!seen.insert(position).second) return Fail(c, u"die Tabellenkette kehrt zu " + Number(position) + u" zurück");
    const std::int32_t next = visit(position);
    if (next < 0) return false;
    position = next;
  }
  return true;
}

bool AdvanceVersion(Conversion& c) {
  const std::uint8_t version = static_cast<std::uint8_t>(c.toVersion);
  if (WriteAt(c.db, HeaderFormatVersionOffset, &version, 1) == 0) return WriteFailed(c);
  c.released.insert(c.released.end(), c.replaced.begin(), c.replaced.end());
  c.replaced.clear();
  return true;
}

// The area of a stored packed block, for freeing it later; length 0 for none.
FreeArea PackedBlockArea(Database& db, std::int32_t reference, std::int32_t size) {
  if (reference > 0) return {reference, size};
  if (reference < 0 && reference != INT32_MIN) return {-reference, StoredPackedLength(db, -reference, size)};
  return {};
}

// ---- Step 1: version 0 table records become table headers ---------------

// Whether the record at hand had its header written by an earlier, unfinished
// run of this step: the header's mark, and the fields it took from the rest
// of the record, which stays as it was until the step has finished.
bool IsConvertedTableRecord(const std::vector<std::uint8_t>& r) {
  const std::uint8_t* p = r.data();
  return ReadI16(p) == StepMark(1) &&
         std::memcmp(p + TableRecordLengthAt, p + V0RecordLengthAt, 4) == 0 &&
         std::memcmp(p + TableNameAt, p + V0NameAt, 12) == 0 &&
         std::memcmp(p + TableCommentBlockAt, p + V0RefsAt, 8) == 0;
}

std::int32_t ConvertTableRecord(Conversion& c, std::int32_t position) {
  std::vector<std::uint8_t> old(V0TableSize);
  ReadAt(c.db, position, old.data(), V0TableSize);
  const std::uint8_t* p = old.data();
  c.replaced.push_back({position + TableHeaderSize, V0TableSize - TableHeaderSize});
  if (IsConvertedTableRecord(old)) return ReadI32(p + TableNextAt);

  const std::int16_t columns = ReadI16(p + TableColumnCountAt);
  if (columns < 0 || columns > MaxColumns) {
    Fail(c, TableAt(position) + u": " + Number(columns) + u" Spalten");
    return -1;
  }
  ColumnBlockBytes block{};
  for (int i = 0; i < 256; ++i) {
    block[static_cast<std::size_t>(i)] = p[V0TypesAt + i];
    std::memcpy(block.data() + ColumnOffsetsAt + 2 * i, p + V0OffsetsAt + 2 * i, 2);
    if (i > 0) std::memcpy(block.data() + ColumnNamesAt + 8 * i, p + V0RefsAt + 8 * i, TextRefSize);
  }
  std::array<std::uint8_t, TableHeaderSize> header{};
  std::memcpy(header.data(), p, TableRecordLengthAt);  // counters, kind, dates, column count
  WriteI16(header.data(), StepMark(1));
  std::memcpy(header.data() + TableRecordLengthAt, p + V0RecordLengthAt, 4);
  std::memcpy(header.data() + TableNameAt, p + V0NameAt, 12);  // name and next table
  std::memcpy(header.data() + TableCommentBlockAt, p + V0RefsAt, 8);
  const std::int32_t blockRef = WritePackedBlock(c.db, block, 0);
  if (blockRef == 0) {
    WriteFailed(c);
    return -1;
  }
  WriteI32(header.data() + TableColumnBlockAt, blockRef);
  if (WriteAt(c.db, position, header.data(), TableHeaderSize) == 0) {
    WriteFailed(c);
    return -1;
  }
  return ReadI32(p + V0NextAt);
}

bool ConvertTableRecords(Conversion& c) {
  return ForEachTablePosition(c, V0TableSize, [&](std::int32_t at) { return ConvertTableRecord(c, at); });
}

// ---- Steps 2 and 3: records are rewritten into new places ---------------

struct TableAtHand {
  std::int32_t position = 0;
  TableHeader header;
  ColumnBlockBytes blockBytes{};
  ColumnBlock block;
};

bool LoadTable(Conversion& c, std::int32_t position, TableAtHand& t) {
  t.position = position;
  std::array<std::uint8_t, TableHeaderSize> bytes{};
  ReadAt(c.db, position, bytes.data(), TableHeaderSize);
  DecodeTableHeader(bytes, t.header);
  if (t.header.columnCount < 0 || t.header.columnCount > MaxColumns)
    return Fail(c, TableAt(position) + u": " + Number(t.header.columnCount) + u" Spalten");
  if (t.header.recordCount < 0) return true;  // a link: no columns or records of its own
  if (t.header.columnCount > 0 && ReadPackedBlock(c.db, t.header.columnBlock, t.blockBytes) == 0)
    return Fail(c, TableAt(position) + u": Spaltenblock nicht lesbar");
  DecodeColumnBlock(t.blockBytes, t.block);
  for (int i = 1; i <= t.header.columnCount; ++i) {
    const FieldType type = t.block.types[static_cast<std::size_t>(i)];
    if (StoredWidth(type) <= 0)
      return Fail(c, TableAt(position) + u": Spalte " + Number(i) + u" hat den Typ " + Number(type));
  }
  return true;
}

// The positions of the table's record chain, read with records of `length`
// bytes and the next position at `nextAt`.
bool CollectRecords(Conversion& c, const TableAtHand& t, std::int32_t length, std::int32_t nextAt,
                    std::vector<std::int32_t>& out) {
  std::unordered_set<std::int32_t> seen;
  for (std::int32_t at = t.header.firstRecord; at != 0;) {
    if (!InFile(c.db, at, length))
      return Fail(c, TableAt(t.position) + u": Datensatz an " + Number(at) + u" liegt nicht in der Datei");
    if (!seen.insert(at).second)
      return Fail(c, TableAt(t.position) + u": die Satzkette kehrt zu " + Number(at) + u" zurück");
    out.push_back(at);
    std::uint8_t next[4] = {};
    ReadAt(c.db, at + nextAt, next, 4);
    at = ReadI32(next);
  }
  return true;
}

// Writes the new form of every record, one after another at the end of the
// file, chained in the old order with the next position at `nextAt`; then
// the header names them. `build` makes the new record from the old one.
template <typename Build>
bool RewriteTable(Conversion& c, TableAtHand& t, const std::vector<std::int32_t>& records,
                  std::int32_t oldLength, std::int32_t newLength, std::int32_t nextAt, bool newBlock,
                  Build build) {
  TableHeader& h = t.header;
  h.firstRecord = 0;
  h.lastRecord = 0;
  if (!records.empty()) {
    const std::int64_t total = static_cast<std::int64_t>(records.size()) * newLength;
    if (total > kMaxFilePosition) return Fail(c, TableAt(t.position) + u": zu viele Datensätze");
    const std::int32_t base = EndOfFileFor(c.db, static_cast<std::int32_t>(total));
    if (base == 0) return WriteFailed(c);
    std::vector<std::uint8_t> a(RecordBufferSize), b(RecordBufferSize);
    for (std::size_t k = 0; k < records.size(); ++k) {
      std::fill(a.begin(), a.end(), std::uint8_t{0});
      std::fill(b.begin(), b.end(), std::uint8_t{0});
      ReadAt(c.db, records[k], a.data(), oldLength);
      build(a, b);
      const std::int32_t at = base + static_cast<std::int32_t>(k) * newLength;
      WriteI32(b.data() + nextAt, k + 1 < records.size() ? at + newLength : 0);
      if (WriteAt(c.db, at, b.data(), newLength) == 0) return WriteFailed(c);
      c.replaced.push_back({records[k], oldLength});
    }
    h.firstRecord = base;
    h.lastRecord = base + static_cast<std::int32_t>(records.size() - 1) * newLength;
  }
  if (newBlock) {
    EncodeColumnBlock(t.block, t.blockBytes);
    const FreeArea oldBlock = PackedBlockArea(c.db, h.columnBlock, ColumnBlockSize);
    h.columnBlock = WritePackedBlock(c.db, t.blockBytes, 0);
    if (h.columnBlock == 0) return WriteFailed(c);
    if (oldBlock.length > 0) c.replaced.push_back(oldBlock);
  }
  h.recordLength = newLength;
  h.recordCount = static_cast<std::int32_t>(records.size());
  h.useCount = StepMark(c.toVersion);
  std::array<std::uint8_t, TableHeaderSize> bytes{};
  EncodeTableHeader(h, bytes);
  if (WriteAt(c.db, t.position, bytes.data(), TableHeaderSize) == 0) return WriteFailed(c);
  return true;
}

// Step 2: 9-byte slots become values of their types' widths behind a
// presence bitmap. The new layout comes from the column types alone, so a
// table without records gets it as well.
std::int32_t ConvertSlots(Conversion& c, std::int32_t position) {
  TableAtHand t;
  if (!LoadTable(c, position, t)) return -1;
  TableHeader& h = t.header;
  const std::int32_t next = h.nextTable;
  // Without columns the two record forms agree; links have no records.
  if (h.useCount == StepMark(2) || h.recordCount < 0 || h.columnCount == 0) return next;

  const int n = h.columnCount;
  const std::int32_t oldLength = h.recordLength;
  std::array<std::int16_t, 256> oldOffsets = t.block.offsets;
  std::int32_t w = V2BitmapAt + n / 8 + 1;
  for (int i = 1; i <= n; ++i) {
    t.block.offsets[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(w);
    w += StoredWidth(t.block.types[static_cast<std::size_t>(i)]);
  }
  std::vector<std::int32_t> records;
  if (h.firstRecord != 0) {
    if (oldLength < V1HeadSize || oldLength > RecordBufferSize) {
      Fail(c, TableAt(position) + u": Satzlänge " + Number(oldLength));
      return -1;
    }
    for (int i = 1; i <= n; ++i) {
      const std::int32_t at = oldOffsets[static_cast<std::size_t>(i)];
      if (at < V1HeadSize || at + V1SlotSize > oldLength) {
        Fail(c, TableAt(position) + u": Spalte " + Number(i) + u" an " + Number(at) +
                    u" liegt nicht im Datensatz der Länge " + Number(oldLength));
        return -1;
      }
    }
    if (!CollectRecords(c, t, oldLength, OldNextAt, records)) return -1;
  }
  const auto build = [&](const std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& b) {
    std::memcpy(b.data(), a.data(), V2BitmapAt);
    SetRecordHasValue(b, V2BitmapAt, 0, a[V1DeletedAt] == 1);
    for (int i = 1; i <= n; ++i) {
      const std::uint8_t* slot = a.data() + oldOffsets[static_cast<std::size_t>(i)];
      const FieldType type = t.block.types[static_cast<std::size_t>(i)];
      std::memcpy(b.data() + t.block.offsets[static_cast<std::size_t>(i)], slot + 1,
                  static_cast<std::size_t>(StoredWidth(type)));
      SetRecordHasValue(b, V2BitmapAt, i, slot[0] == 1);
    }
  };
  if (!RewriteTable(c, t, records, oldLength, w, OldNextAt, true, build)) return -1;
  return next;
}

// Step 3: the first 4 bytes of every record are dropped. A table without
// records keeps its layout, which fits the shorter head as well.
std::int32_t DropRecordHeads(Conversion& c, std::int32_t position) {
  TableAtHand t;
  if (!LoadTable(c, position, t)) return -1;
  TableHeader& h = t.header;
  const std::int32_t next = h.nextTable;
  if (h.useCount == StepMark(3) || h.recordCount < 0 || h.firstRecord == 0) return next;

  const int n = h.columnCount;
  const std::int32_t oldLength = h.recordLength;
  const std::int32_t newLength = oldLength - DroppedHeadBytes;
  if (newLength < RecordHeadLength(n) || oldLength > RecordBufferSize) {
    Fail(c, TableAt(position) + u": Satzlänge " + Number(oldLength));
    return -1;
  }
  for (int i = 1; i <= n; ++i) {
    const std::size_t column = static_cast<std::size_t>(i);
    const std::int32_t at = t.block.offsets[column] - DroppedHeadBytes;
    if (at < RecordHeadLength(n) || at + StoredWidth(t.block.types[column]) > newLength) {
      Fail(c, TableAt(position) + u": Spalte " + Number(i) + u" an " + Number(t.block.offsets[column]) +
                  u" liegt nicht im Datensatz der Länge " + Number(oldLength));
      return -1;
    }
    t.block.offsets[column] = static_cast<std::int16_t>(at);
  }
  std::vector<std::int32_t> records;
  if (!CollectRecords(c, t, oldLength, OldNextAt, records)) return -1;
  const auto build = [&](const std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& b) {
    std::memcpy(b.data(), a.data() + DroppedHeadBytes, static_cast<std::size_t>(newLength));
  };
  if (!RewriteTable(c, t, records, oldLength, newLength, 0, n > 0, build)) return -1;
  return next;
}

// ---- The end: marks cleared, TYP, version 4 -----------------------------

bool ClearStepMarks(Conversion& c) {
  return ForEachTablePosition(c, TableHeaderSize, [&](std::int32_t at) -> std::int32_t {
    std::array<std::uint8_t, TableHeaderSize> bytes{};
    ReadAt(c.db, at, bytes.data(), TableHeaderSize);
    if (IsStepMark(ReadI16(bytes.data()))) {
      const std::uint8_t zero[UseCountSize] = {};
      if (WriteAt(c.db, at, zero, UseCountSize) == 0) {
        WriteFailed(c);
        return -1;
      }
    }
    return ReadI32(bytes.data() + TableNextAt);
  });
}

bool CompleteSavedQueries(Conversion& c) {
  // The catalog is read afresh: the conversion changed the tables under it.
  c.db.table.catalogVersion = 0;
  if (FindTable(c.db, SysQueriesName) == 0) return true;
  TableInfo info;
  if (ReadTableInfo(c.db, SysQueriesName, info, false) == 0)
    return Fail(c, u"SysQueries ist beschädigt");
  for (int i = 1; i <= info.header.columnCount; ++i) {
    if (platform::ToUpper(info.texts[static_cast<std::size_t>(i)]) == u"TYP") return true;
  }
  return AddSavedQueryTypeColumn(c.db) == 0;
}

// Adjacent areas joined, so that a table's records go back as one area.
std::vector<FreeArea> Joined(std::vector<FreeArea> areas) {
  std::sort(areas.begin(), areas.end(), [](const FreeArea& x, const FreeArea& y) { return x.position < y.position; });
  std::vector<FreeArea> out;
  for (const FreeArea& a : areas) {
    if (a.length <= 0) continue;
    if (!out.empty() && std::int64_t{out.back().position} + out.back().length == a.position) {
      out.back().length += a.length;
    } else {
      out.push_back(a);
    }
  }
  return out;
}

}  // namespace

bool IsConvertibleHeader(std::span<const std::uint8_t> header) {
  return header.size() > static_cast<std::size_t>(HeaderFormatVersionOffset) &&
         ReadU32(header.data() + HeaderMagicOffset) == HeaderMagic &&
         header[HeaderFormatVersionOffset] < CurrentFormatVersion;
}

std::int32_t ConvertStringTreeNodes(Database& db, std::int32_t node) {
  if (node == 0) return 0;
  LockDatabase(db);
  std::int32_t rewritten = 0;
  std::unordered_set<std::int32_t> seen;
  std::vector<std::int32_t> pending{node};
  const auto damaged = [&](const std::u16string& what) {
    SetError(db, ErrDamagedData);
    db.lastErrorText = u"Formatumwandlung auf Version 4: " + what;
    UnlockDatabase(db);
    return -1;
  };
  while (!pending.empty()) {
    const std::int32_t at = pending.back();
    pending.pop_back();
    // A node that no earlier run converted is 18 bytes long; a converted one
    // has its mark in the same bytes.
    if (!InFile(db, at, V3NodeSize)) return damaged(u"Textknoten an " + Number(at) + u" liegt nicht in der Datei");
    if (!seen.insert(at).second) return damaged(u"der Textbaum erreicht den Knoten an " + Number(at) + u" zweimal");
    std::uint8_t bytes[V3NodeSize] = {};
    ReadAt(db, at, bytes, V3NodeSize);
    TextNode converted;
    if (bytes[15] == ConvertedNodeMark && bytes[16] == ConvertedNodeMark && bytes[17] == ConvertedNodeMark) {
      converted = ReadTextNodeBytes(bytes);
    } else {
      converted.left = ReadI32(bytes);
      converted.textPosition = ReadI32(bytes + 4);
      converted.storedLength = static_cast<std::int8_t>(bytes[8]);
      converted.referenceCount = ReadI16(bytes + 12);
      converted.right = ReadI32(bytes + 14);
      std::uint8_t out[V3NodeSize];
      WriteTextNodeBytes(out, converted);
      std::fill(out + TextNodeSize, out + V3NodeSize, ConvertedNodeMark);
      if (WriteAt(db, at, out, V3NodeSize) == 0) {
        db.lastErrorText = u"Formatumwandlung auf Version 4: Schreiben fehlgeschlagen (" + db.lastErrorText + u")";
        UnlockDatabase(db);
        return -1;
      }
      ++rewritten;
    }
    if (converted.right != 0) pending.push_back(converted.right);
    if (converted.left != 0) pending.push_back(converted.left);
  }
  // What the text store learnt of the tree in this section was read in the
  // old form.
  ForgetTreeRoot(db);
  UnlockDatabase(db);
  return rewritten;
}

std::int32_t AddSavedQueryTypeColumn(Database& db) {
  const std::int32_t code = AddColumn(db, SysQueriesName, u"TYP", TypeInt8Alt, true);
  if (code != 0) {
    db.lastError = code;
    db.lastErrorText = u"Spalte TYP für SysQueries nicht angelegt: " + db.lastErrorText;
  }
  return code;
}

bool ConvertOlderFormat(Database& db, int fromVersion) {
  Conversion c{db};
  if (fromVersion < 0 || fromVersion >= CurrentFormatVersion) {
    c.toVersion = fromVersion;
    return Fail(c, u"unbekannte Formatversion " + Number(fromVersion));
  }
  LockDatabase(db);
  bool ok = true;
  for (int version = fromVersion + 1; ok && version <= CurrentFormatVersion; ++version) {
    c.toVersion = version;
    switch (version) {
      case 1: ok = ConvertTableRecords(c); break;
      case 2: ok = ForEachTablePosition(c, TableHeaderSize, [&](std::int32_t at) { return ConvertSlots(c, at); }); break;
      case 3: ok = ForEachTablePosition(c, TableHeaderSize, [&](std::int32_t at) { return DropRecordHeads(c, at); }); break;
      default: ok = ConvertStringTreeNodes(db, HeaderInt32(db, HeaderTextTreeRootOffset)) >= 0; break;
    }
    // The last step's version byte follows the completion below.
    if (ok && version < CurrentFormatVersion) ok = AdvanceVersion(c);
  }
  ok = ok && ClearStepMarks(c) && CompleteSavedQueries(c) && AdvanceVersion(c);
  for (const FreeArea& area : Joined(std::move(c.released))) AddFreeArea(db, area.position, area.length);
  UnlockDatabase(db);
  return ok;
}
