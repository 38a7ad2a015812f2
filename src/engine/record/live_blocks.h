#pragma once
// The blocks in use that can be found without walking record chains: each
// table's header, name, column and attribute blocks, first and last record,
// and the root of the shared-string tree. Free space checks an entry of the
// header's pool against them (the file layer asks through
// `LayerCalls::findLiveBlocks`).

#include "engine/file/free_space.h"

struct Database;

// One header read per table of the chain, and a 2-byte length read per
// packed block; the chain walk ends at a header that cannot be read or one
// seen before.
LiveBlocks FindLiveBlocks(Database& db);
