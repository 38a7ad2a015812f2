// Not built: the members check of engine.Layers must fail on this file, a
// lock of the file layer that empties the record layer's buffer itself
// (the write that the record layer's FileStamp of the lock stands in for).
#include "engine/database.h"

void TakeLockAndForgetRecords(Database& db) {
  ++db.file.lockDepth;
  // db.record.recordCachePos in a comment is no access.
  db.record.recordCachePos = 0;
}
