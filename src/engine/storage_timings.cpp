// The one set of storage intervals of the process (see storage_timings.h).

#include "engine/file/storage_timings.h"

namespace {
StorageTimings currentTimings;
}

const StorageTimings& GetStorageTimings() { return currentTimings; }

void SetStorageTimings(const StorageTimings& timings) { currentTimings = timings; }
