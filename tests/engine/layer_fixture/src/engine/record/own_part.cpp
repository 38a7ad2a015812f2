// Not built: the record layer reads the file layer's counter and writes its
// own part, which the members check lets through.
#include "engine/database.h"

void ForgetRecordBufferAfterLock(Database& db) {
  if (db.record.lockTakingsSeen != db.file.lockTakings) db.record.recordCachePos = 0;
}
