#pragma once
// The blocks in use that an entry of the header's free-area pool is checked
// against before it is taken (free_space.cpp). The record layer finds them
// (record/live_blocks.h); free space asks for them through
// `LayerCalls::findLiveBlocks`.
//
// What must stay true:
// 1. A block lies past the file's header and ends at the largest file
//    position at most; an empty or misplaced one is never added.
// 2. Blocks are added first and then sealed once: after Seal the blocks are
//    sorted by position and `endBefore` has one entry per block, the
//    furthest end among it and the blocks before it. Overlaps is asked only
//    of sealed blocks.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/database.h"

// The blocks in use that can be found without walking record chains, and
// the file length: what an entry of the pool must stay clear of.
struct LiveBlocks {
  int64_t fileLength = -1;
  std::vector<FreeArea> blocks;  // sorted by position
  std::vector<int64_t> endBefore;  // endBefore[i]: the furthest end of blocks[0..i]

  void Add(int64_t position, int64_t length) {
    if (position < kFileHeaderSize || length <= 0 || position > kMaxFilePosition) return;
    const int64_t end = std::min<int64_t>(position + length, kMaxFilePosition + 1);
    blocks.push_back({static_cast<int32_t>(position), static_cast<int32_t>(end - position)});
  }

  void Seal() {
    std::sort(blocks.begin(), blocks.end(),
              [](const FreeArea& a, const FreeArea& b) { return a.position < b.position; });
    endBefore.resize(blocks.size());
    int64_t furthest = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      furthest = std::max<int64_t>(furthest, int64_t{blocks[i].position} + blocks[i].length);
      endBefore[i] = furthest;
    }
  }

  bool Overlaps(int64_t position, int64_t length) const {
    // The blocks that begin before the area ends; one of them reaches into
    // it when the furthest end among them lies behind its start.
    const auto after = std::lower_bound(blocks.begin(), blocks.end(), position + length,
                                        [](const FreeArea& b, int64_t end) { return b.position < end; });
    const size_t count = static_cast<size_t>(after - blocks.begin());
    assert(endBefore.size() == blocks.size() && "blocks are sealed before they are asked");
    return count > 0 && endBefore[count - 1] > position;
  }
};
