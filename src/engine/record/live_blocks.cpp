#include "engine/record/live_blocks.h"

#include <cstdint>

#include "engine/database.h"
#include "engine/le_bytes.h"
#include "engine/record/attribute_block.h"
#include "engine/record/recordset.h"
#include "engine/record/table_layout.h"
#include "engine/store/packed_block.h"
#include "engine/store/text_store.h"

namespace {

// A block kept as a packed block reference: raw at a positive position,
// its stored length in front of it at a negative one.
void AddPacked(LiveBlocks& live, Database& db, int32_t reference, int32_t size) {
  if (reference > 0) {
    live.Add(reference, size);
  } else if (reference < 0 && reference != INT32_MIN && -reference >= kFileHeaderSize) {
    const int32_t stored = StoredPackedLength(db, -reference, size);
    live.Add(-reference, stored != 0 ? stored : 2);
  }
}

void AddText(LiveBlocks& live, TextRef text) {
  if (text.reference == 0 || text.storedLength == 0) return;
  if (text.reference > 0) {
    live.Add(text.reference, text.storedLength);
  } else if (text.reference != INT32_MIN) {
    live.Add(-int64_t{text.reference}, TextNodeSize);
  }
}

}  // namespace

// One header read per table of the chain, and a 2-byte length read per
// packed block: the pool is checked without walking any records.
LiveBlocks FindLiveBlocks(Database& db) {
  LiveBlocks live;
  live.fileLength = DatabaseFileLength(db);
  uint8_t word[4] = {0, 0, 0, 0};
  ReadAt(db, HeaderTextTreeRootOffset, word, 4);
  live.Add(ReadI32(word), TextNodeSize);
  ReadAt(db, HeaderFirstTableOffset, word, 4);
  ChainGuard guard;
  for (int32_t position = ReadI32(word); position >= kFileHeaderSize && !guard.Revisits(position);) {
    TableHeader h;
    if (!LoadTableHeader(db, position, h)) break;
    live.Add(position, TableHeaderSize);
    AddText(live, h.tableName);
    AddPacked(live, db, h.columnBlock, ColumnBlockSize);
    AddPacked(live, db, h.commentBlock, AttributeBlockSize);
    AddPacked(live, db, h.defaultBlock, AttributeBlockSize);
    if (h.recordCount >= 0) {
      live.Add(h.firstRecord, h.recordLength);
      live.Add(h.lastRecord, h.recordLength);
    }
    position = h.nextTable;
  }
  live.Seal();
  return live;
}
