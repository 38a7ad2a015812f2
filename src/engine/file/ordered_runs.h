#pragma once
// Runs of the ordered writes of a release that may go to the file as one
// write: a run of deletes rewrites one 4-byte link per record, most of them
// in a few pages, and one write per page is far cheaper than one per link.
//
// Ordered writes i..j join into one write of the bytes [start, end) as the
// page cache holds them when all of these hold:
// - they all lie in one page and have the same length (the writes of one
//   change, a link and then the counters, stay single steps);
// - no segment i+1..j has rewrites (those must go between the writes);
// - no ordered write after j and no rewrite of a segment after i touches
//   [start, end): then the bytes between the writes are in the file as the
//   cache holds them, and the one write leaves the file exactly as writing
//   i..j one by one would, so a kill before or after it finds a state the
//   one-by-one order passes through.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/database.h"

struct OrderedRun {
  size_t last = 0;    // the last ordered write of the run (its first one is the index)
  int64_t start = 0;  // the bytes the run writes
  int64_t end = 0;
};

// For each ordered write of `batch` that begins a run of two or more, the
// run; `runs[i].last == i` for a write that goes alone. `rewrites[s]` are
// the snapshots rewritten in segment s (written just before ordered write s).
std::vector<OrderedRun> PlanOrderedRuns(const HeldWrites& batch,
                                        const std::vector<std::vector<const HeldSnapshot*>>& rewrites);
