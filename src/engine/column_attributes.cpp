/*
 * Keeps the comments and default texts of a table's columns as blocks of text references named by
 * the table header. Entry i of a block belongs to column i, and entry 0 of the comment block to
 * the table itself. Changes run between LockDatabase and UnlockDatabase: they load a block, alter
 * it in memory, write it as a new block and then store the header. The getters don't touch the
 * blocks themselves but take the texts from the TableInfo that ReadTableInfo fills.
 */
#include "engine/table/column_attributes.h"

#include <algorithm>
#include <vector>

#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/store/packed_block.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"
#include "platform/core/case_map.h"

// Entry i lies at byte TextRefSize * i, the same place EncodeAttributeBlock writes it to; the two
// must change together.
void DecodeAttributeBlock(const AttributeBlockBytes& bytes, AttributeBlock& block) {
  for (int i = 0; i < AttributeEntries; ++i) block.entries[i] = ReadTextRef(bytes.data() + TextRefSize * i);
}

void EncodeAttributeBlock(const AttributeBlock& block, AttributeBlockBytes& bytes) {
  for (int i = 0; i < AttributeEntries; ++i) WriteTextRef(bytes.data() + TextRefSize * i, block.entries[i]);
}

// Reference 0 means that the table has no such block yet and succeeds with an empty one, so a
// first attribute can be set. On false the block is empty too, and the callers then leave the
// header as it is.
bool LoadAttributeBlock(Database& db, std::int32_t reference, AttributeBlock& block) {
  AttributeBlockBytes bytes{};
  block = AttributeBlock{};
  if (reference == 0) return true;
  // INT32_MIN is tested first because its absolute value does not fit in 32 bits. A magnitude
  // below kFileHeaderSize would point into the file header.
  if (reference == INT32_MIN || std::abs(reference) < kFileHeaderSize) return false;
  if (ReadPackedBlock(db, reference, bytes) == 0) return false;
  DecodeAttributeBlock(bytes, block);
  return true;
}

// Deleting column 3 returns the old entry 3 for the caller to free and moves entry 4 to 3, 5 to 4
// and so on; inserting at 3 moves 3 to 4 and leaves 3 empty. Entry 0 never moves.
TextRef ShiftAttributeEntries(AttributeBlock& block, int column, bool insert) {
  auto& e = block.entries;
  TextRef dropped;
  if (column < 1 || column > MaxColumns) return dropped;
  if (insert) {
    // Runs from the top down, so that each entry is copied before it is overwritten.
    for (int i = MaxColumns - 1; i >= column; --i) e[i + 1] = e[i];
    e[column] = TextRef{};
  } else {
    dropped = e[column];
    for (int i = column + 1; i <= MaxColumns; ++i) e[i - 1] = e[i];
    e[MaxColumns] = TextRef{};
  }
  return dropped;
}

namespace {

// Both callers pass 0 as `old` and free the old block themselves once the header is stored. They
// take a result of 0 as a failed write.
std::int32_t StoreAttributeBlock(Database& db, const AttributeBlock& block, std::int32_t old) {
  AttributeBlockBytes bytes{};
  EncodeAttributeBlock(block, bytes);
  return WritePackedBlock(db, bytes, old);
}

// The column whose name matches, 1..columnCount; 0 for none.
int FindColumn(const TableInfo& info, std::u16string_view columnName) {
  const std::u16string wanted = platform::ToUpper(columnName);
  for (int i = 1; i <= info.header.columnCount && i <= MaxColumns; ++i) {
    if (platform::ToUpper(info.texts[i]) == wanted) return i;
  }
  return 0;
}

// Sets one entry of the comment block (entry 0 = the table) or of the
// default-value block, and keeps the block only while an entry is set.
void SetAttribute(Database& db, std::u16string_view tableName, std::u16string_view columnName,
                  std::u16string_view text, bool comment) {
  LockDatabase(db);
  TableInfo info;
  const std::int32_t position = ReadTableInfo(db, tableName, info, false);
  // Stays -1, and nothing is changed, for an unknown or external table, an unknown column, or a
  // default without a column name.
  int entry = -1;
  if (position != 0 && info.external == 0) {
    if (columnName.empty()) {
      if (comment) entry = 0;
    } else {
      const int column = FindColumn(info, columnName);
      if (column != 0) entry = column;
    }
  }
  TableHeader h;
  AttributeBlock block;
  if (entry >= 0 && LoadTableHeader(db, position, h) &&
      LoadAttributeBlock(db, comment ? h.commentBlock : h.defaultBlock, block)) {
    // The new text and the new block are written first, then the header
    // that names the block; the old text and block are freed last, so that
    // a kill leaves the old entry or the new one.
    std::int32_t& reference = comment ? h.commentBlock : h.defaultBlock;
    // `reference` is an alias into `h`, so the old block number must be saved before the new one
    // is assigned.
    const std::int32_t old = reference;
    TextRef& ref = block.entries[entry];
    const TextRef oldText = ref;
    // Cleared first, so that an empty text removes the attribute.
    ref = TextRef{};
    if (!text.empty()) WriteText(db, text, &ref, false);
    const bool anySet = std::any_of(block.entries.begin(), block.entries.begin() + 256,
                                    [](const TextRef& r) { return r.reference != 0; });
    reference = anySet ? StoreAttributeBlock(db, block, 0) : 0;
    if (anySet && reference == 0) {
      FreeText(db, ref.reference, ref.storedLength);  // no block names it
    } else {
      // Both are 0 when an entry is cleared in a table without a block; the header then needs no
      // write.
      if (reference != old) StoreTableHeader(db, position, h);
      FreeText(db, oldText.reference, oldText.storedLength);
      if (old != 0) FreePackedBlock(db, old, AttributeBlockSize);
    }
  }
  UnlockDatabase(db);
}

}  // namespace

std::int32_t ShiftColumnAttributes(Database& db, std::u16string_view tableName, std::int32_t column,
                                   bool insert) {
  if (column < 1 || column > MaxColumns) return 0;
  LockDatabase(db);
  const std::int32_t position = FindTable(db, tableName);
  TableHeader h;
  if (position != 0 && LoadTableHeader(db, position, h) && h.recordCount >= 0) {
    // New blocks first, then the header; the old blocks and the dropped
    // texts are freed once nothing names them.
    std::vector<TextRef> dropped;
    std::vector<std::int32_t> oldBlocks;
    // The pointers lead into `h`, so a new block number set through them is part of the header
    // stored after the loop.
    for (std::int32_t* reference : {&h.commentBlock, &h.defaultBlock}) {
      AttributeBlock block;
      if (*reference == 0 || !LoadAttributeBlock(db, *reference, block)) continue;
      const TextRef gone = ShiftAttributeEntries(block, column, insert);
      const std::int32_t stored = StoreAttributeBlock(db, block, 0);
      if (stored == 0) continue;
      dropped.push_back(gone);
      oldBlocks.push_back(*reference);
      *reference = stored;
    }
    if (!oldBlocks.empty()) {
      StoreTableHeader(db, position, h);
      for (const TextRef& t : dropped) FreeText(db, t.reference, t.storedLength);
      for (std::int32_t block : oldBlocks) FreePackedBlock(db, block, AttributeBlockSize);
    }
  }
  UnlockDatabase(db);
  return 0;
}

// An empty `columnName` addresses the comment of the table itself. The result is 0 even when
// nothing was found to change.
std::int32_t SetColumnComment(Database& db, std::u16string_view tableName,
                              std::u16string_view columnName, std::u16string_view comment) {
  SetAttribute(db, tableName, columnName, comment, true);
  return 0;
}

std::int32_t SetColumnDefault(Database& db, std::u16string_view tableName,
                              std::u16string_view columnName, std::u16string_view text) {
  SetAttribute(db, tableName, columnName, text, false);
  return 0;
}

std::u16string GetColumnComment(Database& db, std::u16string_view tableName,
                                std::u16string_view columnName) {
  TableInfo info;
  const std::int32_t position = ReadTableInfo(db, tableName, info, true);
  if (columnName.empty()) return info.texts[TableInfoCommentText];
  if (position == 0) return std::u16string();
  const int column = FindColumn(info, columnName);
  // The comment of column 3 is at TableInfoColumnComments + 3.
  return column != 0 ? info.texts[TableInfoColumnComments + column] : std::u16string();
}

std::u16string GetColumnDefault(Database& db, std::u16string_view tableName,
                                std::u16string_view columnName) {
  TableInfo info;
  if (ReadTableInfo(db, tableName, info, true) == 0) return std::u16string();
  const int column = FindColumn(info, columnName);
  return column != 0 ? info.texts[TableInfoDefaults + column] : std::u16string();
}
