// The Huffman coder of stored texts: the start tables, the tree, the
// adaptive rule and the bit streams (huffman.h gives the stream).
//
// What must stay true:
// 1. Coder and decoder build the same tree from the same weights, with the
//    same tie-breaks, and rebuild it at the same points: AdaptAfterByte is
//    the one rule both apply after every byte.
// 2. A built tree of n leaves has n - 1 inner nodes; every node but the root
//    has a parent, and an inner node weighs what its two children weigh.
// 3. `leaves[b]` names byte b's leaf, or -1 where b weighs 0 or lies outside
//    the symbol range; the escape leaf is there exactly when the range is
//    narrower than 0..255.
// 4. A bit writer never writes past its output: once it is full it fails
//    and every later bit is dropped.
// 5. A coder is used by one thread: the four variants of a text each have
//    their own. The two start trees are built once and only read after.

#include "engine/store/huffman.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "platform/core/thread.h"

namespace {

struct SymbolWeight {
  std::uint8_t symbol;
  std::int32_t weight;
};

// {symbol, weight} pairs; every symbol not listed weighs 0. Each table ends
// with the pair {0, 255}; the leaf range 32..126 is the same for both.
constexpr SymbolWeight StartTableA[] = {
    {'a', 6}, {'b', 5}, {'c', 5}, {'d', 5}, {'e', 9}, {'f', 5}, {'g', 5}, {'h', 5},
    {'i', 7}, {'j', 5}, {'k', 5}, {'l', 5}, {'m', 5}, {'n', 5}, {'o', 6}, {'p', 5},
    {'q', 3}, {'r', 5}, {'s', 5}, {'t', 5}, {'u', 6}, {'v', 5}, {'w', 5}, {'x', 2},
    {'y', 5}, {'z', 5},
    {'!', 2}, {'$', 2}, {'&', 2}, {'@', 2}, {'(', 2}, {')', 2}, {'*', 2}, {'+', 2},
    {',', 2}, {'-', 2}, {'.', 2}, {'/', 2},
    {'0', 2}, {'1', 2}, {'2', 2}, {'3', 2}, {'4', 2}, {'5', 2}, {'6', 2}, {'7', 2},
    {'8', 2}, {'9', 2},
    {'A', 2}, {'B', 2}, {'C', 2}, {'D', 2}, {'E', 4}, {'F', 2}, {'G', 2}, {'H', 2},
    {'I', 2}, {'J', 2}, {'K', 2}, {'L', 2}, {'M', 2}, {'N', 2}, {'O', 2}, {'P', 2},
    {'Q', 2}, {'R', 2}, {'S', 2}, {'T', 2}, {'U', 2}, {'V', 2}, {'W', 2}, {'X', 0},
    {'Y', 2}, {'Z', 2},
    {0, 255},
};

constexpr SymbolWeight StartTableB[] = {
    {'a', 6}, {'b', 5}, {'c', 5}, {'d', 5}, {'e', 9}, {'f', 5}, {'g', 5}, {'h', 5},
    {'i', 7}, {'j', 5}, {'k', 5}, {'l', 5}, {'m', 5}, {'n', 5}, {'o', 6}, {'p', 5},
    {'q', 3}, {'r', 5}, {'s', 5}, {'t', 5}, {'u', 6}, {'v', 5}, {'w', 5}, {'x', 2},
    {'y', 5}, {'z', 5},
    {' ', 1},
    {0, 255},
};

constexpr int StartTableMinSymbol = 32;
constexpr int StartTableMaxSymbol = 126;

// Past this the threshold of the adaptive rule is never reached again
// (no text is longer), so it stops doubling instead of overflowing.
constexpr int ThresholdNever = HuffmanMaxLength;

struct BitWriter {
  std::span<std::uint8_t> out;
  std::size_t bytePos = 0;
  int bitPos = 0;
  bool failed = false;

  void Put(int bit) {
    if (failed) return;
    assert(bytePos < out.size() && "a bit writer writes only inside its output");
    if (bit) out[bytePos] = static_cast<std::uint8_t>(out[bytePos] | (1u << bitPos));
    if (++bitPos == 8) {
      bitPos = 0;
      ++bytePos;
      if (bytePos >= out.size()) failed = true;
    }
  }
  int Size() const { return static_cast<int>(bytePos) + (bitPos > 0 ? 1 : 0); }
};

struct BitReader {
  std::span<const std::uint8_t> in;
  std::size_t bytePos = 0;
  int bitPos = 0;

  // -1 when the input is used up.
  int Get() {
    if (bytePos >= in.size()) return -1;
    int bit = (in[bytePos] >> bitPos) & 1;
    if (++bitPos == 8) {
      bitPos = 0;
      ++bytePos;
    }
    return bit;
  }
};

// The adaptive rule, applied identically after every coded or decoded byte.
void AdaptAfterByte(HuffmanCoder& coder, std::uint8_t byte, int& counter, int& threshold) {
  ++coder.weights[byte];
  ++counter;
  if (counter == threshold || coder.weights[byte] == 2) {
    if (threshold <= ThresholdNever) threshold *= 2;
    BuildHuffmanTree(coder);
  }
}

void EmitCode(const HuffmanCoder& coder, int leaf, BitWriter& writer) {
  std::uint8_t bits[512];
  int count = 0;
  for (int n = leaf; coder.nodes[n].parent >= 0 && count < 512; n = coder.nodes[n].parent) {
    const HuffmanNode& parent = coder.nodes[coder.nodes[n].parent];
    bits[count++] = parent.right == n ? 1 : 0;
  }
  while (count > 0) writer.Put(bits[--count]);
}

}  // namespace

void LoadStartTable(HuffmanCoder& coder, int flags) {
  coder.weights.fill(0);
  std::span<const SymbolWeight> table =
      (flags & 2) ? std::span<const SymbolWeight>(StartTableB) : std::span<const SymbolWeight>(StartTableA);
  for (const SymbolWeight& entry : table) coder.weights[entry.symbol] = entry.weight;
  coder.minSymbol = StartTableMinSymbol;
  coder.maxSymbol = StartTableMaxSymbol;
}

namespace {

// Sorts leaf keys, (weight, rank) with the leaves in rank order: while the
// weights are small (short texts, the start tables), by counting them, which
// keeps the rank order within a weight; else by comparing.
void SortLeafKeys(std::span<std::uint64_t> keys) {
  constexpr std::uint32_t CountedWeights = 512;
  std::uint32_t heaviest = 0;
  for (std::uint64_t key : keys) heaviest = std::max(heaviest, static_cast<std::uint32_t>(key >> 32) ^ 0x80000000u);
  if (heaviest >= CountedWeights) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  std::array<std::uint16_t, CountedWeights + 1> start{};
  for (std::uint64_t key : keys) ++start[(static_cast<std::uint32_t>(key >> 32) ^ 0x80000000u) + 1];
  for (std::uint32_t w = 1; w <= heaviest + 1; ++w) start[w] = static_cast<std::uint16_t>(start[w] + start[w - 1]);
  std::array<std::uint64_t, 258> sorted;
  for (std::uint64_t key : keys) sorted[start[static_cast<std::uint32_t>(key >> 32) ^ 0x80000000u]++] = key;
  std::copy(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(keys.size()), keys.begin());
}

}  // namespace

// Each merge takes the two lightest entries of the work list, among equal
// weights the one placed first, and the merged node takes the place of the
// second of them. Places only ever keep their order, so a node's place is a
// rank that never changes, and an entry is ordered by (weight, rank).
//
// The adaptive coder rebuilds the tree often, so the build keeps two queues
// in place of one ordered list: the leaves sorted once by (weight, rank), and
// the merged nodes in the order they are made. The merged nodes come out
// already in order: every entry taken is heavier (or, at equal weight,
// placed later) than the one taken before it, so a merged node (weight a + b,
// the rank of b) is ordered after the one made before it (weights are counts,
// never below 0). The lighter of the
// two queues' fronts is therefore always the lightest entry of the list.
void BuildHuffmanTree(HuffmanCoder& coder) {
  coder.leaves.fill(-1);
  coder.escapeLeaf = -1;
  coder.root = -1;
  // (weight, rank) in one number that orders as the pair does; a leaf's
  // rank is its node index, a merged node's the rank of its second entry.
  auto keyOf = [](std::int32_t weight, std::uint32_t rank) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(weight) ^ 0x80000000u) << 32) | rank;
  };
  constexpr std::uint32_t NodeBits = 0xFFFF;  // below the key's rank: the node index
  std::array<std::uint64_t, 258> leafQueue;
  int leafCount = 0;
  for (int symbol = coder.minSymbol; symbol <= coder.maxSymbol; ++symbol) {
    if (symbol < 0 || symbol > 255 || coder.weights[symbol] == 0) continue;
    coder.leaves[symbol] = leafCount;
    leafQueue[static_cast<std::size_t>(leafCount)] = keyOf(coder.weights[symbol], static_cast<std::uint32_t>(leafCount));
    ++leafCount;
  }
  const bool escape = coder.minSymbol > 0 || coder.maxSymbol < 255;
  if (escape) {
    coder.escapeLeaf = leafCount;
    leafQueue[static_cast<std::size_t>(leafCount)] = keyOf(0, static_cast<std::uint32_t>(leafCount));
    ++leafCount;
  }
  const int nodeCount = leafCount > 0 ? 2 * leafCount - 1 : 0;
  coder.nodes.assign(static_cast<std::size_t>(nodeCount), HuffmanNode{});
  for (int symbol = coder.minSymbol; symbol <= coder.maxSymbol; ++symbol) {
    if (symbol < 0 || symbol > 255 || coder.leaves[symbol] < 0) continue;
    HuffmanNode& leaf = coder.nodes[static_cast<std::size_t>(coder.leaves[symbol])];
    leaf.weight = coder.weights[symbol];
    leaf.isLeaf = -1;
    leaf.symbol = static_cast<std::int16_t>(symbol);
  }
  if (escape) {
    HuffmanNode& leaf = coder.nodes[static_cast<std::size_t>(coder.escapeLeaf)];
    leaf.isLeaf = -1;
    leaf.symbol = HuffmanEscapeSymbol;
  }
  if (leafCount == 0) return;
  SortLeafKeys(std::span<std::uint64_t>(leafQueue.data(), static_cast<std::size_t>(leafCount)));

  // A merged node's key holds its rank; its index is kept beside it.
  struct Merged {
    std::uint64_t key;
    int node;
  };
  std::array<Merged, 258> mergedQueue;
  int leafNext = 0, mergedNext = 0, mergedEnd = 0;
  auto take = [&](std::uint64_t& key) {
    if (mergedNext < mergedEnd &&
        (leafNext == leafCount || mergedQueue[static_cast<std::size_t>(mergedNext)].key < leafQueue[static_cast<std::size_t>(leafNext)])) {
      const Merged& m = mergedQueue[static_cast<std::size_t>(mergedNext++)];
      key = m.key;
      return m.node;
    }
    key = leafQueue[static_cast<std::size_t>(leafNext++)];
    return static_cast<int>(key & NodeBits);
  };
  int next = leafCount;
  for (int merges = leafCount - 1; merges > 0; --merges) {
    std::uint64_t keyA = 0, keyB = 0;
    const int a = take(keyA);
    const int b = take(keyB);
    HuffmanNode& inner = coder.nodes[static_cast<std::size_t>(next)];
    inner.weight = coder.nodes[static_cast<std::size_t>(a)].weight + coder.nodes[static_cast<std::size_t>(b)].weight;
    inner.left = a;
    inner.right = b;
    for (int child : {a, b}) {
      coder.nodes[static_cast<std::size_t>(child)].parent = next;
      coder.nodes[static_cast<std::size_t>(child)].isRoot = 0;
    }
    mergedQueue[static_cast<std::size_t>(mergedEnd++)] = {keyOf(inner.weight, static_cast<std::uint32_t>(keyB)), next};
    ++next;
  }
  coder.root = nodeCount - 1;
  assert(next == nodeCount && coder.nodes[static_cast<std::size_t>(coder.root)].parent == -1 &&
         "n leaves make n - 1 inner nodes under one root");
}

namespace {

// Every text is coded and decoded from the tree of one of the two start
// tables, so each is built once and copied: a copy is the tree a build from
// the same weights makes. The copy goes into room for the largest tree, which
// an adaptive coder's later builds then reuse.
HuffmanCoder MakeStartCoder(int flags) {
  HuffmanCoder coder;
  LoadStartTable(coder, flags);
  BuildHuffmanTree(coder);
  return coder;
}

void StartFromTable(HuffmanCoder& coder, int flags) {
  static const HuffmanCoder tableA = MakeStartCoder(0);
  static const HuffmanCoder tableB = MakeStartCoder(2);
  coder.nodes.reserve(2 * 257 - 1);  // 256 bytes and the escape leaf
  coder = (flags & 2) ? tableB : tableA;
}

}  // namespace

void CompressTextWorker(CompressBlock& block) {
  block.resultSize = 0;
  const std::size_t length = block.source.size();
  if (length < HuffmanMinLength || length > HuffmanMaxLength || block.destination.size() < 10) return;
  int flags = (block.flags < 0 || block.flags > 3) ? 0 : block.flags;
  bool adaptive = (flags & 1) != 0;

  std::fill(block.destination.begin(), block.destination.end(), std::uint8_t{0});
  BitWriter writer{block.destination};
  if (length < 128) {
    block.destination[0] = static_cast<std::uint8_t>(length | 0x80);
    writer.bytePos = 1;
  } else {
    block.destination[0] = static_cast<std::uint8_t>(length / 256);
    block.destination[1] = static_cast<std::uint8_t>(length % 256);
    writer.bytePos = 2;
  }
  block.destination[writer.bytePos] = static_cast<std::uint8_t>(flags);
  writer.bitPos = 2;

  HuffmanCoder coder;
  StartFromTable(coder, flags);
  int counter = 0, threshold = 4;

  for (std::uint8_t byte : block.source) {
    int leaf = coder.leaves[byte];
    if (leaf >= 0) {
      EmitCode(coder, leaf, writer);
    } else {
      EmitCode(coder, coder.escapeLeaf, writer);
      for (int bit = 0; bit < 8; ++bit) writer.Put((byte >> bit) & 1);
    }
    if (writer.failed) return;
    if (adaptive) AdaptAfterByte(coder, byte, counter, threshold);
  }
  block.resultSize = writer.Size();
}

int CompressText(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination) {
  if (source.size() < HuffmanMinLength || source.size() > HuffmanMaxLength || destination.size() < 10)
    return 0;

  // Starting a thread costs more than coding a short text: below this size
  // the four variants are coded one after another here. Each variant is coded
  // on its own either way, so the choice and the stream stay the same.
  constexpr std::size_t CodeInlineBelow = 2048;
  const bool inlineCoding = source.size() < CodeInlineBelow;

  // Started in this order; the choice among equal sizes follows another.
  constexpr int StartOrder[4] = {1, 3, 2, 0};
  constexpr int ChoiceOrder[4] = {0, 2, 1, 3};

  std::vector<std::uint8_t> buffers[4];
  CompressBlock blocks[4];
  std::unique_ptr<platform::Thread> workers[4];
  for (int i = 0; i < 4; ++i) {
    buffers[i].assign(destination.size(), 0);
    blocks[i].source = source;
    blocks[i].destination = buffers[i];
    blocks[i].flags = StartOrder[i];
    CompressBlock* block = &blocks[i];
    if (!inlineCoding) workers[i] = platform::StartThread([block] { CompressTextWorker(*block); });
    if (!workers[i]) CompressTextWorker(blocks[i]);  // short, or no thread to be had: code it here
  }
  for (auto& worker : workers)
    if (worker) platform::WaitThread(*worker);

  int best = -1;
  for (int flags : ChoiceOrder) {
    int i = static_cast<int>(std::find(StartOrder, StartOrder + 4, flags) - StartOrder);
    int size = blocks[i].resultSize;
    if (size != 0 && (best < 0 || size < blocks[best].resultSize)) best = i;
  }
  if (best < 0) return 0;
  std::copy(buffers[best].begin(), buffers[best].end(), destination.begin());
  return blocks[best].resultSize;
}

int DecompressText(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination) {
  if (source.size() < 2) return 0;
  int length;
  std::size_t flagPos;
  if (source[0] & 0x80) {
    length = source[0] & 0x7F;
    flagPos = 1;
  } else {
    if (source.size() < 3) return 0;
    length = source[0] * 256 + source[1];
    flagPos = 2;
  }
  if (length < HuffmanMinLength || length > HuffmanMaxLength) return 0;
  if (destination.size() < static_cast<std::size_t>(length)) return 0;
  int flags = source[flagPos] & 3;
  bool adaptive = (flags & 1) != 0;

  HuffmanCoder coder;
  StartFromTable(coder, flags);
  if (coder.root < 0 || coder.nodes[coder.root].isLeaf) return 0;  // a tree without codes
  int counter = 0, threshold = 4;

  BitReader reader{source, flagPos, 2};
  int stored = 0;
  int node = coder.root;
  while (stored < length) {
    int bit = reader.Get();
    if (bit < 0) return 0;
    node = bit ? coder.nodes[node].right : coder.nodes[node].left;
    if (!coder.nodes[node].isLeaf) continue;
    std::uint8_t byte;
    if (coder.nodes[node].symbol == HuffmanEscapeSymbol) {
      int value = 0;
      for (int i = 0; i < 8; ++i) {
        int b = reader.Get();
        if (b < 0) return 0;
        value |= b << i;
      }
      byte = static_cast<std::uint8_t>(value);
    } else {
      byte = static_cast<std::uint8_t>(coder.nodes[node].symbol);
    }
    destination[static_cast<std::size_t>(stored++)] = byte;
    if (adaptive) AdaptAfterByte(coder, byte, counter, threshold);
    node = coder.root;
  }
  return length;
}
