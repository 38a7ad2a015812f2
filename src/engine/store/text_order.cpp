// The ordered index of the shared-string tree's nodes (text_order.h has its
// layout).
//
// What must stay true:
// 1. The entries, block after block and inside a block in the order of its
//    `sorted` indices, stand in the order of their texts; `firstKeys[b]` is
//    the key of block b's first entry in that order.
// 2. A block holds 1 to `kTextOrderBlockEntries` entries; an insertion that
//    fills it past that splits it into two halves at once.
// 3. `count` is the number of entries of all blocks.
// 4. Blocks live in the index's slabs and are given back with them, unmade;
//    a clearing keeps the heap's first slab for the next filling.

#include "engine/store/text_order.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <type_traits>

#include "platform/core/page_memory.h"

TextKey KeyOfText(std::u16string_view text) {
  TextKey key;
  for (std::size_t i = 0; i < 4 && i < text.size(); ++i) key.head |= std::uint64_t{text[i]} << (48 - 16 * i);
  for (std::size_t i = 4; i < 8 && i < text.size(); ++i) key.tail |= std::uint64_t{text[i]} << (48 - 16 * (i - 4));
  return key;
}

namespace {

static_assert(std::is_trivially_destructible_v<TextOrderBlock>, "blocks are given back with their slabs, unmade");

constexpr std::size_t kFirstSlabBlocks = 16;
constexpr std::size_t kMappedSlabBytes = platform::kHugePageBytes;

std::size_t BlocksIn(const TextOrderSlab& slab) { return slab.bytes / sizeof(TextOrderBlock); }

void FreeSlab(TextOrderSlab& slab) {
  if (slab.mapped)
    platform::UnmapPageMemory(slab.memory, slab.bytes);
  else
    ::operator delete(slab.memory, std::align_val_t{alignof(TextOrderBlock)});
  slab = TextOrderSlab{};
}

// Room for one more block: the next one of the last slab, else a new slab.
TextOrderBlock* NewBlock(TextOrder& order) {
  if (order.slabs.empty() || order.slabBlocksUsed == BlocksIn(order.slabs.back())) {
    // The list has room for the slab before the slab is taken: a list that
    // cannot grow then loses nothing.
    if (order.slabs.size() == order.slabs.capacity()) order.slabs.reserve(2 * order.slabs.size() + 1);
    TextOrderSlab slab;
    if (order.slabs.empty()) {
      slab.bytes = kFirstSlabBlocks * sizeof(TextOrderBlock);
    } else {
      slab.bytes = kMappedSlabBytes;
      slab.memory = platform::MapPageMemory(slab.bytes);
      slab.mapped = slab.memory != nullptr;
    }
    // Where the system gives no block, the heap does (or throws, as any
    // allocation of the index would).
    if (slab.memory == nullptr)
      slab.memory = static_cast<std::uint8_t*>(::operator new(slab.bytes, std::align_val_t{alignof(TextOrderBlock)}));
    order.slabs.push_back(slab);
    order.slabBlocksUsed = 0;
  }
  std::uint8_t* at = order.slabs.back().memory + order.slabBlocksUsed * sizeof(TextOrderBlock);
  ++order.slabBlocksUsed;
  return new (at) TextOrderBlock();
}

}  // namespace

TextOrder::~TextOrder() {
  for (TextOrderSlab& slab : slabs) FreeSlab(slab);
}

void ClearTextOrder(TextOrder& order) {
  order.blocks.clear();
  order.firstKeys.clear();
  order.count = 0;
  order.open = false;
  // The heap's slab stays for the next filling; the system's go back.
  while (order.slabs.size() > 1) {
    FreeSlab(order.slabs.back());
    order.slabs.pop_back();
  }
  order.slabBlocksUsed = 0;
}

namespace {

int CompareKeys(std::uint64_t head, std::uint64_t tail, const TextKey& key) {
  if (head != key.head) return head < key.head ? -1 : 1;
  if (tail != key.tail) return tail < key.tail ? -1 : 1;
  return 0;
}

// The entry's text against `text` (whose key is `key`); `ok` false when a
// tie could not be settled.
int CompareEntry(const OrderedTextEntry& entry, std::u16string_view text, const TextKey& key, TieCompare tie,
                 void* context, bool& ok) {
  const int byKey = CompareKeys(entry.head, entry.tail, key);
  if (byKey != 0) return byKey;
  // Texts without a U+0000 whose keys agree differ only past their eighth
  // unit; both that short, they are the same text.
  if (entry.length <= 8 && text.size() <= 8) return entry.length < static_cast<int>(text.size()) ? -1 : (entry.length > static_cast<int>(text.size()) ? 1 : 0);
  return tie(context, entry, text, ok);
}

// The entry at place `rank` of a block's order.
OrderedTextEntry& EntryAt(TextOrderBlock& block, std::size_t rank) { return block.entries[block.sorted[rank]]; }

// Makes `block` hold the `count` entries at `entries`, given in the order of
// their texts.
TextOrderBlock* FillBlock(TextOrderBlock* block, const OrderedTextEntry* entries, std::size_t count) {
  std::copy(entries, entries + count, block->entries.begin());
  block->count = static_cast<std::uint8_t>(count);
  for (std::size_t i = 0; i < count; ++i) block->sorted[i] = static_cast<std::uint8_t>(i);
  return block;
}

}  // namespace

TextOrderPlace LocateText(TextOrder& order, std::u16string_view text, const TextKey& key, TieCompare tie,
                          void* context) {
  TextOrderPlace place;
  if (order.blocks.empty()) return place;
  bool ok = true;
  // The last block whose first entry is at most the text (the first block
  // when the text is smaller than all).
  std::size_t lo = 1, hi = order.blocks.size();
  bool asked = false;
  while (lo < hi) {
    // The few blocks left to choose from are asked for while the keys,
    // which lie close together, decide between them.
    if (!asked && hi - lo <= 8) {
      for (std::size_t k = lo - 1; k < hi; ++k) __builtin_prefetch(order.blocks[k]);
      asked = true;
    }
    const std::size_t mid = (lo + hi) / 2;
    const TextKey& first = order.firstKeys[mid];
    int c = CompareKeys(first.head, first.tail, key);
    if (c == 0) c = CompareEntry(EntryAt(*order.blocks[mid], 0), text, key, tie, context, ok);
    if (!ok) {
      place.failed = true;
      return place;
    }
    if (c <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  const std::size_t b = lo - 1;
  TextOrderBlock& block = *order.blocks[b];
  // The first entry of the block that is not smaller than the text.
  std::size_t from = 0, to = block.count;
  while (from < to) {
    const std::size_t mid = (from + to) / 2;
    // The entries lie in the order they came, so each step of the search
    // lands on a line of its own; the two that the next step may look at
    // are asked for now, and arrive while this one is compared.
    if (mid > from) __builtin_prefetch(&EntryAt(block, (from + mid) / 2));
    if (mid + 1 < to) __builtin_prefetch(&EntryAt(block, (mid + 1 + to) / 2));
    const int c = CompareEntry(EntryAt(block, mid), text, key, tie, context, ok);
    if (!ok) {
      place.failed = true;
      return place;
    }
    if (c < 0) {
      from = mid + 1;
    } else if (c == 0) {
      place.equal = &EntryAt(block, mid);
      place.block = b;
      place.index = mid;
      return place;
    } else {
      to = mid;
    }
  }
  place.block = b;
  place.index = from;
  if (from > 0)
    place.before = &EntryAt(block, from - 1);
  else if (b > 0)
    place.before = &EntryAt(*order.blocks[b - 1], order.blocks[b - 1]->count - 1u);
  if (from < block.count)
    place.after = &EntryAt(block, from);
  else if (b + 1 < order.blocks.size())
    place.after = &EntryAt(*order.blocks[b + 1], 0);
  return place;
}

void InsertAtPlace(TextOrder& order, const TextOrderPlace& place, const OrderedTextEntry& entry) {
  if (order.blocks.empty()) {
    order.blocks.push_back(FillBlock(NewBlock(order), &entry, 1));
    order.firstKeys.push_back({entry.head, entry.tail});
    order.count = 1;
    return;
  }
  TextOrderBlock& block = *order.blocks[place.block];
  const std::size_t n = block.count;
  block.entries[n] = entry;
  block.count = static_cast<std::uint8_t>(n + 1);
  std::copy_backward(block.sorted.begin() + static_cast<std::ptrdiff_t>(place.index),
                     block.sorted.begin() + static_cast<std::ptrdiff_t>(n),
                     block.sorted.begin() + static_cast<std::ptrdiff_t>(n + 1));
  block.sorted[place.index] = static_cast<std::uint8_t>(n);
  if (place.index == 0) order.firstKeys[place.block] = {entry.head, entry.tail};
  ++order.count;
  assert(place.index < block.count && order.firstKeys.size() == order.blocks.size() &&
         "an entry goes to a place of its block, and every block has its first key");
  if (block.count <= kTextOrderBlockEntries) return;
  // A full block is split in halves, each with its entries in order.
  const std::size_t total = block.count;
  const std::size_t half = total / 2;
  std::array<OrderedTextEntry, kTextOrderBlockEntries + 1> inOrder;
  for (std::size_t rank = 0; rank < total; ++rank) inOrder[rank] = EntryAt(block, rank);
  const TextKey upperKey{inOrder[half].head, inOrder[half].tail};
  // The lower half stays in the block, the upper one takes a new block.
  TextOrderBlock* upper = FillBlock(NewBlock(order), inOrder.data() + half, total - half);
  FillBlock(&block, inOrder.data(), half);
  order.blocks.insert(order.blocks.begin() + static_cast<std::ptrdiff_t>(place.block + 1), upper);
  order.firstKeys.insert(order.firstKeys.begin() + static_cast<std::ptrdiff_t>(place.block + 1), upperKey);
  assert(block.count >= 1 && upper->count >= 1 && block.count + upper->count == total &&
         "a split leaves two halves that hold every entry");
}
