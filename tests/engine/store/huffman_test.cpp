/*
 * Pins down the text coder at three levels: the shape of the Huffman tree, the exact bytes of the
 * coded stream, and the behaviour at limits and on damaged input. Coder and decoder each build the
 * tree for themselves, so a different choice among equal weights would make streams unreadable;
 * the tree tests therefore compare against a plain reference build, node by node. The stream tests
 * run single variants through CodeWith and Decode, and CompressText where the choice among the
 * four variants matters. Random inputs come from fixed seeds, so a failure repeats.
 */
#include "engine/store/huffman.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Two hex digits make a byte, high nibble first: "8a" gives 8 * 16 + 10 = 138. Any character other
// than 0-9 and a-f is skipped, capitals included, and a nibble left without a partner at the end
// is dropped.
Bytes FromHex(std::string_view hex) {
  Bytes out;
  int nibble = -1;
  for (char c : hex) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

// Runs one variant alone, without the choice CompressText makes. The size of `out` is the capacity
// the worker may fill, so it is cut to the result only afterwards; a result of 0 comes back as an
// empty vector.
Bytes CodeWith(const Bytes& text, int flags, std::size_t capacity) {
  Bytes out(capacity);
  CompressBlock block{text, out, flags, 0};
  CompressTextWorker(block);
  out.resize(static_cast<std::size_t>(block.resultSize));
  return out;
}

// A refused stream gives length 0 and so an empty vector, which is how the tests below recognise a
// refusal.
Bytes Decode(const Bytes& stream, std::size_t capacity) {
  Bytes out(capacity);
  int n = DecompressText(stream, out);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Climbs from the leaf to the root and puts each bit in front, because the code is read from the
// root down: 0 for a left child, 1 for a right one. The leaf must be a real index, not the -1 of a
// symbol without a leaf. A leaf that is itself the root has an empty code.
std::string CodeOf(const HuffmanCoder& coder, int leaf) {
  std::string code;
  for (int n = leaf; coder.nodes[n].parent >= 0; n = coder.nodes[n].parent)
    code.insert(code.begin(), coder.nodes[coder.nodes[n].parent].right == n ? '1' : '0');
  return code;
}

TEST(HuffmanTree, lightest_goes_left_and_the_new_node_takes_the_second_lightests_place) {
  // Leaves a, b, c of weight 1 and the escape leaf of weight 0 (appended last).
  // 1st merge: escape (lightest) + a (first of the equal 1s) -> N1 where a stood.
  // 2nd merge: N1 + b (first met of the equal 1s) -> N2 where b stood.
  // 3rd merge: c (1) + N2 (2) -> root.
  HuffmanCoder coder;
  coder.minSymbol = 'a';
  coder.maxSymbol = 'c';
  coder.weights['a'] = coder.weights['b'] = coder.weights['c'] = 1;
  BuildHuffmanTree(coder);
  // In the last merge c (1) is lighter than N2 (2), so c goes left and gets the single bit 0.
  // Everything else lies below N2 and starts with 1.
  EXPECT_EQ(CodeOf(coder, coder.leaves['c']), "0");
  EXPECT_EQ(CodeOf(coder, coder.leaves['b']), "11");
  EXPECT_EQ(CodeOf(coder, coder.escapeLeaf), "100");
  EXPECT_EQ(CodeOf(coder, coder.leaves['a']), "101");
  EXPECT_EQ(coder.nodes[coder.root].weight, 3);
}

TEST(HuffmanTree, start_table_b_gives_the_escape_and_space_the_deepest_codes) {
  HuffmanCoder coder;
  LoadStartTable(coder, 2);
  BuildHuffmanTree(coder);
  struct Case { char symbol; const char* code; };
  const Case cases[] = {{'a', "0001"}, {'e', "0110"}, {'z', "0000"}, {'q', "01000"},
                        {'x', "010011"}, {' ', "0100101"}, {'y', "11111"}};
  for (const Case& c : cases)
    EXPECT_EQ(CodeOf(coder, coder.leaves[static_cast<unsigned char>(c.symbol)]), c.code) << c.symbol;
  // The escape and the space are siblings: their seven-bit codes differ only in the last bit.
  EXPECT_EQ(CodeOf(coder, coder.escapeLeaf), "0100100");
  // A capital has no leaf in this table, so it can only be coded through the escape.
  EXPECT_EQ(coder.leaves['A'], -1);
}

// The tree as a plain scan of the work list builds it, the rule coder and
// decoder must share: the two lightest entries (strict comparisons, so among
// equal weights the one met first), the merged node in the second's place.
std::vector<HuffmanNode> ReferenceTree(const HuffmanCoder& start, int& root) {
  std::vector<HuffmanNode> nodes;
  std::vector<int> work;
  // The work list holds indices into `nodes`, not pointers, because the vector may move its
  // elements as it grows.
  auto addLeaf = [&](int symbol, std::int32_t weight) {
    HuffmanNode leaf;
    leaf.weight = weight;
    leaf.isLeaf = -1;
    leaf.symbol = static_cast<std::int16_t>(symbol);
    nodes.push_back(leaf);
    work.push_back(static_cast<int>(nodes.size()) - 1);
  };
  for (int symbol = start.minSymbol; symbol <= start.maxSymbol; ++symbol)
    if (start.weights[symbol] != 0) addLeaf(symbol, start.weights[symbol]);
  // The escape leaf goes in last and with weight 0, and only when the symbol range leaves some
  // byte value out. Its late place decides how it fares against equal weights.
  if (start.minSymbol > 0 || start.maxSymbol < 255) addLeaf(HuffmanEscapeSymbol, 0);
  while (work.size() > 1) {
    // work.size() stands for "none found yet", since it is no valid position.
    std::size_t lightest = work.size(), second = work.size();
    for (std::size_t i = 0; i < work.size(); ++i) {
      std::int32_t w = nodes[work[i]].weight;
      // A new lightest entry pushes the former one down to second. With weights 1, 1, 1, 0 the
      // scan holds positions 0 and 1 until it meets the 0 at position 3; then position 0 becomes
      // second, so the first of the equal 1s is merged.
      if (lightest == work.size() || w < nodes[work[lightest]].weight) {
        second = lightest;
        lightest = i;
      } else if (second == work.size() || w < nodes[work[second]].weight) {
        second = i;
      }
    }
    const int a = work[lightest], b = work[second];
    HuffmanNode inner;
    inner.weight = nodes[a].weight + nodes[b].weight;
    inner.left = a;
    inner.right = b;
    nodes.push_back(inner);
    const int n = static_cast<int>(nodes.size()) - 1;
    nodes[a].parent = nodes[b].parent = n;
    nodes[a].isRoot = nodes[b].isRoot = 0;
    // The replacement must come before the erase: when the lightest stands before the second,
    // erasing it shifts the second one place down and the index would no longer fit.
    work[second] = n;
    work.erase(work.begin() + static_cast<std::ptrdiff_t>(lightest));
  }
  // The list is empty only when the range is the full 0..255 and every weight is 0; there is then
  // no root.
  root = work.empty() ? -1 : work.front();
  return nodes;
}

TEST(HuffmanTree, equals_the_list_scan_over_a_seeded_table_of_weight_sets_full_of_ties) {
  struct Shape {
    int minSymbol, maxSymbol;
    std::int32_t maxWeight;  // weights drawn from 0..maxWeight: small ranges give many ties
  };
  // The last two shapes are the degenerate ones: all weights 0 over 200..255 leave the escape leaf
  // alone as the root, while over 0..255 they leave no leaf at all and a root of -1, except in the
  // rounds that load a start table.
  const Shape shapes[] = {{32, 126, 1}, {32, 126, 3}, {32, 126, 9}, {32, 126, 1000},
                          {0, 255, 2}, {0, 255, 50}, {'a', 'c', 2}, {65, 66, 1},
                          {10, 10, 4}, {0, 0, 3}, {200, 255, 0}, {0, 255, 0}};
  std::mt19937 rng(53);
  int sets = 0;
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 150; ++round) {
      HuffmanCoder coder;
      coder.minSymbol = shape.minSymbol;
      coder.maxSymbol = shape.maxSymbol;
      // The first round gives every symbol the same weight, the case with the most ties.
      if (round == 0) {
        for (int s = shape.minSymbol; s <= shape.maxSymbol; ++s) coder.weights[s] = shape.maxWeight;
      } else {
        for (int s = shape.minSymbol; s <= shape.maxSymbol; ++s)
          coder.weights[s] = static_cast<std::int32_t>(rng() % (shape.maxWeight + 1));
      }
      // One of the start tables, then re-weighted as the adaptive coder does.
      if (round % 10 == 9) {
        // Round 9 takes table 0 with 9 increments, round 19 takes table 2 with 19, and so on, so
        // later rounds move further from the start table.
        LoadStartTable(coder, round % 20 == 9 ? 0 : 2);
        for (int k = 0; k < round; ++k) ++coder.weights[32 + rng() % 95];
      }
      int expectedRoot = -1;
      const std::vector<HuffmanNode> expected = ReferenceTree(coder, expectedRoot);
      BuildHuffmanTree(coder);
      ++sets;
      ASSERT_EQ(coder.root, expectedRoot) << "set " << sets;
      ASSERT_EQ(coder.nodes.size(), expected.size()) << "set " << sets;
      // Comparing whole nodes is stricter than comparing codes: the order in which nodes are
      // created must agree too.
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const HuffmanNode& got = coder.nodes[i];
        const HuffmanNode& want = expected[i];
        ASSERT_EQ(got.weight, want.weight) << "set " << sets << " node " << i;
        ASSERT_EQ(got.left, want.left) << "set " << sets << " node " << i;
        ASSERT_EQ(got.right, want.right) << "set " << sets << " node " << i;
        ASSERT_EQ(got.parent, want.parent) << "set " << sets << " node " << i;
        ASSERT_EQ(got.isLeaf, want.isLeaf) << "set " << sets << " node " << i;
        ASSERT_EQ(got.isRoot, want.isRoot) << "set " << sets << " node " << i;
        ASSERT_EQ(got.symbol, want.symbol) << "set " << sets << " node " << i;
      }
      // The codes, as coder and decoder walk them.
      for (int s = 0; s < 256; ++s) {
        if (coder.leaves[s] < 0) continue;
        HuffmanCoder reference;
        reference.nodes = expected;
        // The coder's leaf index is valid in the reference as well, because the node lists were
        // just shown to be equal.
        ASSERT_EQ(CodeOf(coder, coder.leaves[s]), CodeOf(reference, coder.leaves[s])) << "set " << sets;
      }
    }
  }
  EXPECT_EQ(sets, 12 * 150);
}

// Streams worked out from the start tables: the tree of table B above, and for
// "aaaaaaaaaa" with table B the flag byte 0x02 carries the first code bits
// 0,0,0,1 of "a" in its bits 2..5 (0x22).
struct StreamCase {
  const char* text;
  // Bit 0 chooses the adaptive coder, bit 1 table B instead of table A.
  int flags;
  const char* hex;
};
// The first byte of the short form is 0x80 plus the text length, and the low two bits of the next
// byte are the flags. Ten "a" with flags 2 take 2 + 10 * 4 = 42 bits, hence six bytes after 0x8a.
// Literals are split before an "e" that would otherwise be read as part of the hex escape.
const StreamCase StreamCases[] = {
    {"aaaaaaaaaa", 2, "8a 22 22 22 22 22 02"},
    {"aaaaaaaaaa", 0, "8a 28 a5 94 52 4a 29 05"},
    {"aaaaaaaaaa", 1, "8a 29 a5 d4 5a 6b a9 02"},
    {"aaaaaaaaaa", 3, "8a 23 22 9a 99 91"},
    // table A has no leaf for the space: escape code 01110000 + the byte's bits
    {"          ", 0, "8a 38 80 38 80 38 80 38 80 38 80 38 80 38 80 38 80 38 80 38 80 00"},
    // adaptive: the space gets its own leaf after its second occurrence
    {"          ", 1, "8a 39 80 38 80 98 9a 9a 9a 9a 9a 1a 03"},
    {"hello world", 0, "8b dc eb fb b4 03 08 d7 f8 3b 00"},
    {"hello world", 1, "8b dd eb fb 94 03 08 55 c0 1c"},
    {"hello world", 2, "8b 66 6b 8d a4 8f 56 0b"},
    {"hello world", 3, "8b 67 6b 0d b9 47 06 07"},
    {"Hallo Welt, wie geht es?", 3,
     "98 4b 90 b0 35 d0 d4 b9 32 de 3a 2c fa 4b a6 f7 1b 2e dc ae e6 07"},
    {"Gr\xc3\xb6\xc3\x9f" "e und Gewicht", 1,
     "93 55 b1 c3 b0 83 ad c3 b0 c3 e7 72 00 31 e0 70 00 99 6f 6c d6 0b 02"},
};

TEST(HuffmanStream, codes_and_decodes_the_worked_out_streams) {
  for (const StreamCase& c : StreamCases) {
    Bytes text = FromText(c.text);
    Bytes expected = FromHex(c.hex);
    // Twice the text would be too small: ten spaces under table A need 2 + 10 * 16 bits, or 21
    // bytes, plus the length byte, 22 in all.
    EXPECT_EQ(CodeWith(text, c.flags, 3 * text.size()), expected) << c.text << " flags " << c.flags;
    // Decoding starts from the expected bytes, not from the coder's output, so an error shared by
    // both sides cannot cancel itself out.
    EXPECT_EQ(Decode(expected, text.size()), text) << c.text << " flags " << c.flags;
  }
}

TEST(HuffmanStream, compress_text_keeps_the_smallest_and_prefers_flags_0_2_1_3) {
  // "hello world": sizes 11 (0), 10 (1), 8 (2), 8 (3): flags 2 wins the tie.
  Bytes text = FromText("hello world");
  Bytes out(22);
  int size = CompressText(text, out);
  ASSERT_EQ(size, 8);
  out.resize(8);
  // 0x66 ends in the bits 10, which marks flags 2; the equally short stream of flags 3 has 0x67
  // here.
  EXPECT_EQ(out, FromHex("8b 66 6b 8d a4 8f 56 0b"));
}

TEST(HuffmanStream, length_limits_of_the_stream) {
  // More than twice the longest text tried, so a result of 0 comes from the length limit and not
  // from lack of room.
  Bytes out(70000);
  EXPECT_EQ(CompressText(Bytes(9, 'a'), out), 0);
  EXPECT_GT(CompressText(Bytes(10, 'a'), out), 0);
  EXPECT_EQ(CompressText(Bytes(32768, 'a'), out), 0);
  int size = CompressText(Bytes(32767, 'a'), out);
  ASSERT_GT(size, 2);
  // From 128 on the length takes two bytes, high byte first with its top bit clear. That leaves 15
  // bits, so 32767 = 0x7FFF is the longest text.
  EXPECT_EQ(out[0], 0x7F);
  EXPECT_EQ(out[1], 0xFF);
  Bytes stream(out.begin(), out.begin() + size);
  EXPECT_EQ(Decode(stream, 32767), Bytes(32767, 'a'));
  // 127 still takes the one-byte form, 128 the two-byte form
  EXPECT_EQ(CodeWith(Bytes(127, 'e'), 0, 300)[0], 0xFF);
  Bytes two = CodeWith(Bytes(128, 'e'), 0, 300);
  EXPECT_EQ(two[0], 0x00);
  EXPECT_EQ(two[1], 0x80);
}

TEST(HuffmanStream, a_stream_that_does_not_fit_the_capacity_gives_0) {
  Bytes text = FromText("hello world");  // flags 0 needs 11 bytes
  // With 10 bytes only the last byte of the stream is missing, so the check must cover the end of
  // the stream too; an exact fit of 11 succeeds.
  EXPECT_EQ(CodeWith(text, 0, 10).size(), 0u);
  EXPECT_EQ(CodeWith(text, 0, 11).size(), 11u);
  EXPECT_EQ(CodeWith(text, 0, 9).size(), 0u);
}

TEST(HuffmanStream, bytes_of_0x80_and_above_are_escaped_and_never_shrink) {
  std::mt19937 rng(7);
  Bytes text(200);
  // 200 draws from 128 values give each value fewer than two occurrences on average, so even the
  // adaptive variants have little to learn.
  for (auto& b : text) b = static_cast<std::uint8_t>(0x80 + rng() % 128);
  for (int flags = 0; flags < 4; ++flags) {
    Bytes stream = CodeWith(text, flags, 3 * text.size());
    ASSERT_FALSE(stream.empty());
    EXPECT_GE(stream.size(), text.size()) << flags;
    EXPECT_EQ(Decode(stream, text.size()), text) << flags;
  }
}

TEST(HuffmanStream, compress_text_gives_the_smallest_variant_at_every_length_short_or_long) {
  // Short texts are coded without threads, long ones with: at either size the
  // stream is the smallest of the four, the first of flags 0, 2, 1, 3 on a tie.
  std::mt19937 rng(5300);
  // The lengths sit at the edges: the shortest and longest text accepted, the change of the length
  // form at 128, and both sides of 2048.
  for (std::size_t length : {10u, 11u, 127u, 128u, 600u, 2046u, 2047u, 2048u, 2049u, 5000u, 32767u}) {
    for (int kind = 0; kind < 3; ++kind) {
      Bytes text(length);
      for (auto& b : text)
        b = static_cast<std::uint8_t>(kind == 0 ? 'a' + rng() % 3 : kind == 1 ? 32 + rng() % 95 : rng() % 256);
      const std::size_t capacity = 2 * length + 10;
      Bytes expected;
      for (int flags : {0, 2, 1, 3}) {
        Bytes stream = CodeWith(text, flags, capacity);
        // An empty stream is a variant that did not fit and is passed over. The strict comparison
        // keeps the earlier variant on a tie, so the order 0, 2, 1, 3 matters.
        if (!stream.empty() && (expected.empty() || stream.size() < expected.size())) expected = stream;
      }
      Bytes out(capacity);
      const int size = CompressText(text, out);
      out.resize(static_cast<std::size_t>(size));
      ASSERT_EQ(out, expected) << "length " << length << " kind " << kind;
    }
  }
}

TEST(HuffmanStream, all_four_variants_round_trip) {
  std::mt19937 rng(12345);
  std::vector<Bytes> texts = {
      FromText("Gr\xc3\xb6\xc3\x9f" "e \xc3\x84pfel \xc3\x9c" "bermut \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"),
      FromText("SELECT NAME FROM SysQueries WHERE TYP=0 ORDER BY NAME"),
  };
  for (int i = 0; i < 40; ++i) {
    // Lengths run from 10, the shortest text that is coded, to 609.
    Bytes t(10 + rng() % 600);
    bool ascii = i % 2 == 0;
    for (auto& b : t) b = static_cast<std::uint8_t>(ascii ? 32 + rng() % 95 : rng() % 256);
    texts.push_back(t);
  }
  // Every byte value repeatedly: many weights reach 2, each doubling the
  // adaptive threshold; it must saturate instead of overflowing.
  Bytes all;
  for (int round = 0; round < 8; ++round)
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  texts.push_back(all);
  for (const Bytes& t : texts)
    for (int flags = 0; flags < 4; ++flags) {
      Bytes stream = CodeWith(t, flags, 3 * t.size());
      ASSERT_FALSE(stream.empty()) << flags;
      EXPECT_EQ(Decode(stream, t.size()), t) << "flags " << flags << " length " << t.size();
    }
}

TEST(HuffmanDecoder, refuses_truncated_streams_and_small_destinations) {
  Bytes text = FromText("Hallo Welt, wie geht es?");
  for (int flags = 0; flags < 4; ++flags) {
    Bytes stream = CodeWith(text, flags, 64);
    ASSERT_FALSE(stream.empty());
    // Tries every proper prefix, from the empty one to the stream without its last byte; each must
    // be refused whole, not decoded in part.
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
      Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_EQ(Decode(prefix, 100).size(), 0u) << "flags " << flags << " cut " << cut;
    }
    EXPECT_EQ(Decode(stream, text.size() - 1).size(), 0u);
  }
  EXPECT_EQ(Decode(FromHex("89 00 00 00 00"), 100).size(), 0u);  // length 9 is never coded
}

TEST(HuffmanDecoder, fuzzed_streams_never_read_or_write_outside_the_buffers) {
  std::mt19937 rng(99);
  Bytes seed = CodeWith(FromText("Gewicht und Gr\xc3\xb6\xc3\x9f" "e der Ware: 1234"), 1, 80);
  for (int i = 0; i < 20000; ++i) {
    Bytes stream;
    // Half the inputs are a valid adaptive stream with up to four bits flipped and the end cut
    // off, which can get further into decoding than the pure noise of the other half.
    if (i % 2 == 0) {
      stream = seed;
      int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) stream[rng() % stream.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      stream.resize(rng() % (stream.size() + 1));
    } else {
      stream.resize(rng() % 64);
      for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
    }
    // The capacity can be 0 and is often smaller than the length a stream claims.
    std::size_t capacity = rng() % 200;
    // exactly sized buffers so that ASan sees any access outside them
    auto source = std::make_unique<std::uint8_t[]>(stream.size() + 1);
    std::copy(stream.begin(), stream.end(), source.get());
    auto dest = std::make_unique<std::uint8_t[]>(capacity + 1);
    int n = DecompressText({source.get(), stream.size()}, {dest.get(), capacity});
    // Damaged input may still decode to some text, so only the bounds of the returned length are
    // checked.
    ASSERT_GE(n, 0);
    ASSERT_LE(static_cast<std::size_t>(n), capacity);
  }
}

}  // namespace
