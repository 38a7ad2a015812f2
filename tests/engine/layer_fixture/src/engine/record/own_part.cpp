// Not built: the record layer asks its stamp of the file layer whether its
// buffer still holds and writes its own part, which the members check lets
// through.
#include "engine/database.h"

void ForgetRecordBufferAfterLock(Database& db) {
  if (!db.record.bufferSeen.Holds(db.file)) db.record.recordCachePos = 0;
}
