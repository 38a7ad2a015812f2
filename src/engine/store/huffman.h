#pragma once
// Huffman coding of stored texts (`HuffmanText`).
//
// A stream is: the plain length L (one byte L | 0x80 below 128, else two bytes
// big-endian with bit 7 of the first clear), a flag byte (bit 0 adaptive,
// bit 1 start table B, bits 2..7 the first code bits), then the code bits,
// each byte filled from bit 0 up. No tree is stored: coder and decoder build
// the same tree from the same start table and, in adaptive mode, re-weight
// and rebuild at the same points, so both sides must apply exactly the same
// tie-breaks and rebuild rule.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/stored_format.h"

struct HuffmanNode {
  std::int32_t weight = 0;
  int left = -1;    // index into HuffmanCoder::nodes, -1 = none
  int right = -1;
  int parent = -1;
  std::int16_t isLeaf = 0;   // -1 for leaves
  std::int16_t isRoot = -1;  // -1 while the node has no parent
  std::int16_t symbol = 0;   // 0..255, or 256 for the escape leaf
};

struct HuffmanCoder {
  std::array<std::int32_t, 256> weights{};
  int root = -1;
  std::array<int, 256> leaves{};  // node index of each byte's leaf, -1 = none
  int escapeLeaf = -1;
  std::vector<HuffmanNode> nodes;
  int minSymbol = 32;
  int maxSymbol = 126;
};

// The argument of one trial compression.
struct CompressBlock {
  std::span<const std::uint8_t> source;
  std::span<std::uint8_t> destination;
  int flags = 0;
  int resultSize = 0;
};


// Loads the weights of start table A (flags bit 1 clear) or B (bit 1 set).
void LoadStartTable(HuffmanCoder& coder, int flags);

// Builds the tree from the coder's current weights.
void BuildHuffmanTree(HuffmanCoder& coder);

// Codes block.source with block.flags into block.destination; the size of the
// stream, or 0 when it cannot be coded or does not fit, goes to resultSize.
void CompressTextWorker(CompressBlock& block);

// Tries all four variants in parallel and keeps the smallest stream.
// Returns its size, or 0 when no variant succeeded.
int CompressText(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination);

// Decodes a stream; returns the plain length, or 0 when the stream cannot be
// decoded completely or the plain text does not fit the destination.
int DecompressText(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination);
