#pragma once
// `StoreState`: the stored-text layer's part of the database handle.
//
// What must stay true:
// 1. Only the code of store/ writes a member of it.
// 2. The root of the shared-string tree read in a lock section, and what was
//    learnt of the tree from it (depth bound, node memory, texts by hash,
//    the ordered index), are trusted only while `treeRootKnown` holds and the
//    file layer's stamp of kind TreeRoot taken at that read (`rootSeen`)
//    holds; they are forgotten together.
// 3. The ordered index of the nodes is trusted only while `treeReshapes`
//    stands where it stood when the index was opened; `treeReshapes` only
//    grows.
// 4. A kept node text holds while its own stamp of kind SharedText holds.
// 5. The text flags are 0 or -1 as the open reads them from header bytes 33
//    and 34; a caller that sets the compression for a while (any value but
//    0 compresses) puts back the value it replaced.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/file/file_stamp.h"
#include "engine/store/text_order.h"
#include "engine/store/text_store.h"

struct StoreState {
  // ---- Stored texts and the shared-string tree (store/: text_store.cpp) ----
  int8_t compressTexts = 0;         // 0 or -1, from header byte 33
  int8_t directTexts = 0;           // 0 or -1, from header byte 34
  int32_t textTreeChanges = 0;      // insertions plus removals since the last maintenance
  // The root position of header byte 39 as last read, trusted like
  // `knownFileLength`; forgotten also by any write over those bytes.
  int32_t knownTreeRoot = 0;
  // Set when the root is read inside a lock section, and trusted only while
  // the stamp taken then holds.
  bool treeRootKnown = false;
  FileStamp rootSeen;               // TreeRoot, at that read
  int64_t nextTreeMaintenance = 0;  // millisecond clock value
  // The batch of held writes in which the tree was reshaped (a link moved or
  // cut), a stamp of kind HeldBatch: from then until its end no new leaf is
  // hung in ahead of the ordered writes. Never taken: none.
  FileStamp treeReshapedInBatch;
  // Links of the tree moved or cut by this handle (anything but a new leaf
  // hung into an empty place), ever: the ordered index of the nodes is
  // trusted only while it stands where it stood when the index was opened.
  uint64_t treeReshapes = 0;

  // ---- What a lock section learnt of the shared-string tree (store/: text_store.cpp) ----
  // Trusted only while `treeRootKnown` holds: both are forgotten whenever
  // another process may have written.
  int32_t treeDepthBound = -1;      // the tree is at most this deep, -1: unknown
  std::vector<CachedTextNode> treeNodes;  // open addressing by node position
  std::vector<int32_t> usedTreeSlots;      // the slots taken since the last clearing
  // The texts of the slots of `treeNodes`, in chunks that never move (a
  // table that grows carries only the slots along); handed out from the
  // front, given back all at once when the node memory is emptied.
  std::vector<std::unique_ptr<char16_t[]>> treeTextChunks;
  size_t treeTextUnits = 0;                // units handed out since the last clearing
  // Texts of nodes in `treeNodes` by hash, open addressing: {hash, node
  // position}. A hit counts only when the node's kept text equals the text,
  // so an entry of a node forgotten since is a miss. Emptied with the nodes.
  std::vector<std::pair<uint32_t, int32_t>> treeTexts;
  size_t treeTextsUsed = 0;
  // The nodes reached from the root in this section, by text, with their
  // links and depths (text_order.h); trusted like the node memory, and only
  // while `treeReshapes` stands where it stood when it was opened.
  TextOrder treeOrder;
  // The texts of shared-string nodes as last read, by node position (open
  // addressing, made at the first read). An entry holds while its `stamp` of
  // kind SharedText holds (no write, no dropped cache since: the pages it
  // was read from still hold what they held, as if never evicted).
  struct KeptNodeText {
    int32_t node = 0;
    FileStamp stamp;
    std::u16string text;
  };
  std::vector<KeptNodeText> keptNodeTexts;
  // Huffman streams this handle decoded, by their coded bytes: sets of a few
  // slots, a set per hash of the bytes, made at the first decode
  // (text_store.cpp, rule 6).
  struct DecodedStream {
    uint64_t hash = 0;
    uint64_t lastUse = 0;  // 0: a free slot
    std::vector<uint8_t> coded;
    std::u16string text;
  };
  std::vector<DecodedStream> decodedStreams;
  uint64_t decodedStreamUses = 0;   // moves at every use of a kept stream
  int64_t streamDecodes = 0;        // Huffman streams decoded (not found among them), for tests
  int64_t textNodeReads = 0;        // tree nodes looked at, for tests
  int64_t textNodeFileReads = 0;    // of them, read from the file
  int64_t textDecodes = 0;          // stored texts decoded, for tests
  int64_t blobDecodes = 0;          // BLOB contents read (and unpacked), for tests
  int64_t textEncodings = 0;        // texts converted to UTF-8 to be stored, for tests

};

// The text flags of the header (bytes 33 and 34) as the open read them.
inline void TakeTextFlags(StoreState& store, uint8_t compressByte, uint8_t directByte) {
  store.compressTexts = (compressByte & 1) != 0 ? -1 : 0;
  store.directTexts = (directByte & 1) != 0 ? -1 : 0;
}

// Whether texts stored from now on are compressed (0: not); the value it
// replaced is returned, so that a caller may put it back.
inline int8_t UseCompressTexts(StoreState& store, int8_t compress) {
  return std::exchange(store.compressTexts, compress);
}

// Lets the next maintenance of the shared-string tree run although this
// handle changed nothing in it (the open looks at a tree others built).
inline void AskTreeMaintenance(StoreState& store) { store.textTreeChanges = 1; }
