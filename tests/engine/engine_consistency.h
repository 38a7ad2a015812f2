#pragma once
// Whole-file checks of a database that this process has to itself: every
// table walks and reads without error, every shared-string node counts
// exactly the references that the file holds to it, and no free area
// overlaps a byte that the database reaches (by the scan's usage bitmap).
// The census reads the structures raw, apart from the recordset road, so
// that it does not share the faults of the code under test.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/table/catalog.h"
#include "engine/table/column_attributes.h"
#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/table/free_area_scan.h"
#include "engine/record/recordset.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"

namespace engine_check {

// Calls `visit(position, record bytes)` for every record of the table's
// chain; false when the chain is damaged (a position that is no record, or
// a cycle).
template <typename Visit>
bool ForEachStoredRecord(Database& db, const TableHeader& h, Visit visit) {
  std::set<int32_t> seen;
  std::vector<uint8_t> record(static_cast<size_t>(h.recordLength));
  for (int32_t at = h.firstRecord; at != 0;) {
    if (at < kFileHeaderSize || !seen.insert(at).second) return false;
    ReadAt(db, at, record.data(), h.recordLength);
    visit(at, record);
    at = ReadI32(record.data());
  }
  return true;
}

inline void CountRef(std::map<int32_t, int>& census, TextRef ref) {
  if (ref.reference < 0 && ref.storedLength != 0) census[-ref.reference] += 1;
}

// Every shared-string node's count equals the references found in table
// headers, column blocks, attribute blocks and records. After a crash a
// count may be too high (the text is then never freed), never too low:
// `allowSurplus` accepts the first. A kill inside the removal of a node with
// two subtrees may leave a subtree outside the tree: `allowDetached` accepts
// references to such nodes when the node is whole (its text reads, its
// count covers the references).
inline void ExpectTextNodeCountsMatch(Database& db, bool allowSurplus = false, bool allowDetached = false) {
  RefreshCatalog(db);
  std::map<int32_t, int> census;
  for (const CatalogEntry& e : db.table.tables) {
    TableHeader h;
    ASSERT_TRUE(LoadTableHeader(db, e.position, h));
    CountRef(census, h.tableName);
    ColumnBlockBytes bytes{};
    ASSERT_TRUE(LoadColumnBlock(db, h, bytes));
    if (h.recordCount < 0) continue;
    ColumnBlock block;
    DecodeColumnBlock(bytes, block);
    for (int i = 1; i <= h.columnCount; ++i) CountRef(census, block.names[i]);
    for (int32_t ref : {h.commentBlock, h.defaultBlock}) {
      AttributeBlock attributes;
      if (ref == 0) continue;
      ASSERT_TRUE(LoadAttributeBlock(db, ref, attributes));
      for (const TextRef& t : attributes.entries) CountRef(census, t);
    }
    const bool walked = ForEachStoredRecord(db, h, [&](int32_t, const std::vector<uint8_t>& r) {
      for (int i = 1; i <= h.columnCount; ++i) {
        if (block.types[i] == TypeText && RecordHasValue(r, RecordBitmapAt, i))
          CountRef(census, ReadTextRef(r.data() + block.offsets[i]));
      }
    });
    EXPECT_TRUE(walked) << "chain of " << std::string(e.name.begin(), e.name.end());
  }

  uint8_t rootBytes[4];
  ReadAt(db, HeaderTextTreeRootOffset, rootBytes, 4);
  std::map<int32_t, TextNode> nodes;
  std::vector<int32_t> pending;
  if (ReadI32(rootBytes) != 0) pending.push_back(ReadI32(rootBytes));
  while (!pending.empty()) {
    const int32_t at = pending.back();
    pending.pop_back();
    ASSERT_GE(at, kFileHeaderSize);
    ASSERT_TRUE(nodes.find(at) == nodes.end()) << "node " << at << " reached twice";
    uint8_t raw[TextNodeSize];
    ReadAt(db, at, raw, TextNodeSize);
    const TextNode node = ReadTextNodeBytes(raw);
    nodes[at] = node;
    if (node.left != 0) pending.push_back(node.left);
    if (node.right != 0) pending.push_back(node.right);
  }
  for (const auto& [at, count] : census) {
    if (nodes.count(at) == 1) continue;
    if (!allowDetached) {
      ADD_FAILURE() << "reference to node " << at << " outside the tree";
      continue;
    }
    uint8_t raw[TextNodeSize];
    ReadAt(db, at, raw, TextNodeSize);
    const TextNode node = ReadTextNodeBytes(raw);
    EXPECT_GE(at, kFileHeaderSize);
    EXPECT_GT(node.storedLength, 0) << "detached node " << at;
    EXPECT_GE(node.textPosition, kFileHeaderSize) << "detached node " << at;
    if (node.referenceCount != -1) {
      EXPECT_GE(node.referenceCount, count) << "count of detached node " << at;
    }
  }
  for (const auto& [at, node] : nodes) {
    if (node.referenceCount == -1) continue;
    const auto found = census.find(at);
    const std::u16string text = ReadText(db, -at, node.storedLength);
    const int references = found == census.end() ? 0 : found->second;
    if (allowSurplus) {
      EXPECT_GE(node.referenceCount, references)
          << "count of node " << at << " '" << std::string(text.begin(), text.end()) << "'";
    } else {
      EXPECT_EQ(node.referenceCount, references)
          << "count of node " << at << " '" << std::string(text.begin(), text.end()) << "'";
    }
  }
}

// No free area overlaps another or a reachable byte. Takes the header pool
// into the list (BuildUsageBitmap does), so the pool is checked too.
inline void ExpectFreeAreasUnreachable(Database& db) {
  const std::vector<uint8_t> bitmap = BuildUsageBitmap(db);
  ASSERT_FALSE(bitmap.empty()) << "bitmap refused, lastError " << db.lastError;
  std::vector<FreeArea> areas = db.file.freeAreas;
  std::sort(areas.begin(), areas.end(),
            [](const FreeArea& a, const FreeArea& b) { return a.position < b.position; });
  int64_t end = 0;
  for (const FreeArea& a : areas) {
    EXPECT_GE(a.position, end) << "free areas overlap at " << a.position;
    end = std::max<int64_t>(end, int64_t{a.position} + a.length);
    for (int64_t n = a.position; n < int64_t{a.position} + a.length; ++n) {
      if (GetBit(bitmap, n) != 0) {
        ADD_FAILURE() << "free area {" << a.position << ", " << a.length << "} holds reachable byte " << n;
        break;
      }
    }
  }
}

// Every byte behind the header that nothing reaches lies in a free area (so
// nothing is lost), given that ExpectFreeAreasUnreachable holds.
inline void ExpectNoLeakedSpace(Database& db) {
  const std::vector<uint8_t> bitmap = BuildUsageBitmap(db);
  ASSERT_FALSE(bitmap.empty());
  const int64_t length = platform::FileLength(*db.file.descriptor);
  int64_t unreachable = 0;
  for (int64_t n = kFileHeaderSize; n < length; ++n) unreachable += GetBit(bitmap, n) == 0 ? 1 : 0;
  int64_t listed = 0;
  for (const FreeArea& a : db.file.freeAreas) listed += a.length;
  EXPECT_EQ(listed, unreachable) << "bytes in free areas against bytes nothing reaches";
}

// Walks every stored table through a recordset and reads every value;
// returns, per table, the header's count minus the rows walked.
inline std::map<std::u16string, int32_t> WalkEveryTable(Database& db) {
  std::map<std::u16string, int32_t> differences;
  RefreshCatalog(db);
  const std::vector<CatalogEntry> tables = db.table.tables;
  for (const CatalogEntry& e : tables) {
    if (e.external != 0) continue;
    Recordset* rs = OpenTableByName(db, e.name, u"", 0, 0);
    EXPECT_TRUE(rs != nullptr) << "table opens, lastError " << db.lastError;
    if (rs == nullptr) continue;
    int32_t rows = 0;
    for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      ++rows;
      for (int32_t i = 1; i <= rs->visibleColumns; ++i) {
        FieldValue v;
        GetFieldValue(*rs, i, v);
        EXPECT_NE(v.state, StatusNoRecord) << "row at " << c << " reads as deleted";
      }
    }
    TableHeader h;
    LoadTableHeader(db, e.position, h);
    differences[e.name] = h.recordCount - rows;
    CloseRecordset(rs);
  }
  return differences;
}

}  // namespace engine_check
