#pragma once
// The ordered index of shared-string tree nodes: the nodes a lock section
// reached from the root, sorted by their texts, each with its links and its
// depth. Because every node's ancestors are in it, the last of them that a
// search from the root would pass is the deeper of the new text's two
// neighbours in the index, so a new text's place is found by two binary
// searches in memory instead of a walk through 20 or 30 nodes (text_store.cpp
// keeps it true and says when it may be used).
//
// Blocks of at most `kTextOrderBlockEntries` entries, in the order of their
// texts from block to block, with the first key of each block beside them.
// Inside a block the entries stay where they came and a list of their
// indices gives their order: a search touches a few kilobytes, an insertion
// writes one entry and moves at most a block's indices of one byte each
// where it moved whole entries (a bulk append's inserts then touch a few
// cache lines each instead of some thirty).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

struct OrderedTextEntry {
  std::uint64_t head = 0;     // code units 0..3 of the text, the first in the top bits
  std::uint64_t tail = 0;     // code units 4..7
  std::int32_t position = 0;  // the node
  std::int32_t left = 0;      // its links as this handle last read or wrote them
  std::int32_t right = 0;
  std::int16_t depth = 0;     // the root is at depth 1
  std::int8_t length = 0;     // code units of the text (at most 31)
};

// The eight code units a text's entry keeps, padded with 0: keys compare as
// the texts do, unless both texts share their first eight units.
struct TextKey {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
};
TextKey KeyOfText(std::u16string_view text);

// Where a text belongs: the entries before and after it (nullptr at either
// end), or the entry that holds it. The pointers and the place stand until
// the next insertion.
struct TextOrderPlace {
  OrderedTextEntry* before = nullptr;
  OrderedTextEntry* after = nullptr;
  OrderedTextEntry* equal = nullptr;
  std::size_t block = 0;
  std::size_t index = 0;  // in the block's order
  bool failed = false;  // a tie could not be settled (a node's text unreadable)
};

inline constexpr std::size_t kTextOrderBlockEntries = 128;  // at most 255: an index is one byte

// One allocation: the count and the order first, the entries behind them,
// so that a search reaches an entry through the block's own address and
// not through a second pointer to memory of their own.
struct TextOrderBlock {
  std::uint8_t count = 0;  // entries in use
  std::array<std::uint8_t, kTextOrderBlockEntries + 1> sorted{};  // indices into `entries`, by text
  std::array<OrderedTextEntry, kTextOrderBlockEntries + 1> entries;  // as they came, room for one more than the most
};

// Memory the blocks are cut from, front to back. The first slab is a small
// one from the heap and stays when the index is emptied, so that a lock
// section that meets a few texts costs no request to the system; the
// others are 2 MB each, taken from the system and offered for huge pages:
// the index of a million texts then fills some 20 of them, one fault each,
// where blocks from the heap took a fault per 4 KB and missed the address
// translation cache at nearly every search.
struct TextOrderSlab {
  std::uint8_t* memory = nullptr;
  std::size_t bytes = 0;
  bool mapped = false;  // from the system, else from the heap
};

struct TextOrder {
  std::vector<TextOrderBlock*> blocks;  // in `slabs`
  std::vector<TextKey> firstKeys;  // of each block's first entry
  std::size_t count = 0;
  bool open = false;               // trusted (text_store.cpp says when)
  std::uint64_t reshapesSeen = 0;  // StoreState::treeReshapes when it was opened
  std::vector<TextOrderSlab> slabs;
  std::size_t slabBlocksUsed = 0;  // blocks handed out of the last slab

  TextOrder() = default;
  TextOrder(const TextOrder&) = delete;
  TextOrder& operator=(const TextOrder&) = delete;
  ~TextOrder();
};

// Empties the index; it is not trusted until opened again.
void ClearTextOrder(TextOrder& order);

// The comparison of an entry's text with `text` when their keys are equal
// and one of them is longer than eight units: < 0, 0, > 0 as the entry's
// text is smaller, equal or greater; `ok` false when the entry's text could
// not be read.
using TieCompare = int (*)(void* context, const OrderedTextEntry& entry, std::u16string_view text, bool& ok);

TextOrderPlace LocateText(TextOrder& order, std::u16string_view text, const TextKey& key, TieCompare tie,
                          void* context);

// Inserts `entry` at the place a LocateText of its text found, no insertion
// made since.
void InsertAtPlace(TextOrder& order, const TextOrderPlace& place, const OrderedTextEntry& entry);
