#include "engine/layer_calls.h"

#include "engine/file/free_space.h"
#include "engine/record/live_blocks.h"
#include "engine/store/large_object.h"
#include "engine/table/table_opener.h"

namespace {

// Constant-initialised: the entries hold their functions before any
// constructor of the program runs.
constinit LayerCalls layerCalls{
    .findLiveBlocks = &FindLiveBlocks,
    .releaseLinkedSource = &ReleaseLinkedSource,
    .deleteBigData = &DeleteBigData,
};

}  // namespace

const LayerCalls& EngineLayerCalls() { return layerCalls; }

LayerCalls ReplaceEngineLayerCalls(const LayerCalls& calls) {
  const LayerCalls before = layerCalls;
  layerCalls = calls;
  return before;
}
