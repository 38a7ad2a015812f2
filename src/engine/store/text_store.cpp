// Stored texts and the shared-string tree (text_store.h has the tree's
// rules); this file owns the handle's memory of the tree (StoreState).
//
// What must stay true:
// 1. The node memory, the depth bound, the ordered index and the texts by
//    hash are used only inside a lock section and only while the root read
//    in it is still known (TreeRootKnown): a forgotten file state or a
//    write over the root bytes voids all of them at the next ReadRoot.
// 2. The node memory is a table of a power-of-two number of slots, at most
//    half of them taken, so that every probe ends at an empty slot; a slot
//    of a node written or made since holds the node's bytes as written, or
//    is forgotten (position -1).
// 3. A slot's kept text is the decoded text of the node it holds; a change
//    of the node's text position or length forgets it.
// 4. A kept node text (by node position) holds only while the file layer's
//    changes other than page loads stand at its stamp.
// 5. Once the tree was reshaped in a batch of held writes, no new leaf of
//    that batch is hung in ahead of the ordered writes.
// 6. A kept decoded stream is used only for coded bytes equal to the ones it
//    was decoded from, compared whole: the text depends on those bytes alone,
//    so it needs no stamp and holds across writes, sections and processes.

#include "engine/store/text_store.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/store/huffman.h"
#include "engine/le_bytes.h"
#include "engine/upward_calls.h"
#include "platform/core/clock.h"
#include "platform/core/file.h"
#include "values/utf8.h"

namespace {

constexpr std::int32_t MaintenanceChanges = 8000;
constexpr std::int64_t MaintenanceIntervalMs = 600;
constexpr std::int32_t RebalanceDepth = 150;
constexpr std::u16string_view RootText = u"MODIFIED";

std::int64_t FileLengthOf(Database& db) {
  std::int64_t length = DatabaseFileLength(db);
  return length < 0 ? 0 : length;
}

bool AreaInFile(Database& db, std::int64_t position, std::int64_t length) {
  return position >= kFileHeaderSize && length > 0 && ReachesOnlyIntoFile(db, position + length);
}

// Most nodes a file of this length can hold: the bound of every walk that is
// not already bounded by the search limit.
std::int64_t NodeBudget(Database& db) { return FileLengthOf(db) / TextNodeSize + 1; }

// The node table: open addressing with linear probing, at most half of the
// slots taken (forgotten nodes count), grown up to `MaxNodeSlots` (the
// nodes it holds moved along) and emptied when full; the nodes near the
// root, which every search passes, come back first.
constexpr std::size_t FirstNodeSlots = 1024;
constexpr std::size_t MaxNodeSlots = std::size_t{1} << 18;

// Nodes read inside a lock section are kept in memory until the section
// ends or the root is read afresh (then another process may have written):
// while the section lasts, only this handle writes, and every write of a
// node goes through WriteNode, NewNode or AddTextNode, which keep the memory
// true. A node's area is forgotten when it is freed.
// The root read in this lock section still holds: the flag was set when it
// was read, and the file layer has neither forgotten what it knew of the
// file nor written over the root's bytes since.
bool TreeRootKnown(const Database& db) {
  return db.store.treeRootKnown && db.store.rootSeen.Holds(db.file);
}

bool NodeMemoryUsable(const Database& db) { return db.file.lockDepth > 0 && TreeRootKnown(db); }

std::size_t SlotOf(std::int32_t position, std::size_t slots) {
  return (static_cast<std::uint32_t>(position) * 2654435761u) & (slots - 1);
}

CachedTextNode* FindSlot(Database& db, std::int32_t position) {
  const std::size_t slots = db.store.treeNodes.size();
  if (slots == 0 || position <= 0) return nullptr;
  for (std::size_t i = SlotOf(position, slots);; i = (i + 1) & (slots - 1)) {
    CachedTextNode& slot = db.store.treeNodes[i];
    if (slot.position == position) return &slot;
    if (slot.position == 0) return nullptr;
  }
}

// The kept texts: chunks of `TextChunkUnits` units, a text never split
// between two, at most as many units as the slots that the table may take
// hold at their longest (a slot that keeps a longer text than before takes
// new room; what a forgotten slot held is handed out again only after the
// next clearing).
constexpr std::size_t TextChunkUnits = std::size_t{1} << 15;
constexpr std::size_t MaxKeptTextUnits = MaxNodeSlots / 2 * static_cast<std::size_t>(MaxInternedLength);

// The kept text of a slot whose `textLength` is not negative.
std::u16string_view SlotText(const Database& db, const CachedTextNode& slot) {
  if (slot.textLength <= 0) return {};
  const char16_t* chunk = db.store.treeTextChunks[slot.textAt / TextChunkUnits].get();
  return {chunk + slot.textAt % TextChunkUnits, static_cast<std::size_t>(slot.textLength)};
}

// Keeps `text` as the slot's text; false (nothing kept) when it is longer
// than a node's text can be or the chunks are full.
bool KeepSlotText(Database& db, CachedTextNode& slot, std::u16string_view text) {
  if (text.size() > static_cast<std::size_t>(MaxInternedLength)) return false;
  const std::size_t units = text.size();
  if (static_cast<std::size_t>(slot.textRoom) < units) {
    std::size_t at = db.store.treeTextUnits;
    if (at % TextChunkUnits + units > TextChunkUnits) at = (at / TextChunkUnits + 1) * TextChunkUnits;
    if (at + units > MaxKeptTextUnits) return false;
    const std::size_t chunk = at / TextChunkUnits;
    while (db.store.treeTextChunks.size() <= chunk)
      db.store.treeTextChunks.push_back(std::make_unique_for_overwrite<char16_t[]>(TextChunkUnits));
    slot.textAt = static_cast<std::uint32_t>(at);
    slot.textRoom = static_cast<std::int8_t>(units);
    db.store.treeTextUnits = at + units;
  }
  assert(slot.textAt % TextChunkUnits + units <= TextChunkUnits && "a kept text lies in one chunk");
  if (units > 0) {
    char16_t* chunk = db.store.treeTextChunks[slot.textAt / TextChunkUnits].get();
    std::copy(text.begin(), text.end(), chunk + slot.textAt % TextChunkUnits);
  }
  slot.textLength = static_cast<std::int8_t>(units);
  return true;
}

void ForgetNodes(Database& db) {
  for (const std::int32_t i : db.store.usedTreeSlots) db.store.treeNodes[static_cast<std::size_t>(i)] = CachedTextNode{};
  db.store.usedTreeSlots.clear();
  db.store.treeTextUnits = 0;  // the chunks stay for the texts kept next
  if (db.store.treeTextsUsed > 0) std::fill(db.store.treeTexts.begin(), db.store.treeTexts.end(), std::pair<std::uint32_t, std::int32_t>{});
  db.store.treeTextsUsed = 0;
}

void ForgetNode(Database& db, std::int32_t position) {
  if (CachedTextNode* slot = FindSlot(db, position)) {
    *slot = CachedTextNode{};
    slot->position = -1;
  }
}

// Moves the nodes kept so far into a table of `slots` slots, leaving the
// forgotten ones behind: what the section learnt stays learnt as the table
// grows, so that its nodes are not read from the file once more.
void GrowNodeMemory(Database& db, std::size_t slots) {
  std::vector<CachedTextNode> kept = std::move(db.store.treeNodes);
  std::vector<std::int32_t> used = std::move(db.store.usedTreeSlots);
  db.store.treeNodes.assign(slots, CachedTextNode{});
  db.store.usedTreeSlots.clear();
  db.store.usedTreeSlots.reserve(slots / 2);
  for (const std::int32_t from : used) {
    const CachedTextNode& node = kept[static_cast<std::size_t>(from)];
    if (node.position <= 0) continue;
    std::size_t i = SlotOf(node.position, slots);
    while (db.store.treeNodes[i].position != 0) i = (i + 1) & (slots - 1);
    db.store.treeNodes[i] = node;
    db.store.usedTreeSlots.push_back(static_cast<std::int32_t>(i));
  }
}

// The slot the node went to, nullptr when none.
CachedTextNode* KeepNode(Database& db, std::int32_t position, const TextNode& node) {
  if (position <= 0) return nullptr;
  if ((db.store.usedTreeSlots.size() + 1) * 2 > db.store.treeNodes.size()) {
    const std::size_t grown = db.store.treeNodes.empty() ? FirstNodeSlots : db.store.treeNodes.size() * 2;
    if (grown > MaxNodeSlots) {
      ForgetNodes(db);
    } else if (db.store.treeNodes.empty()) {
      db.store.treeNodes.assign(grown, CachedTextNode{});
    } else {
      GrowNodeMemory(db, grown);
    }
  }
  const std::size_t slots = db.store.treeNodes.size();
  std::size_t i = SlotOf(position, slots);
  while (db.store.treeNodes[i].position != 0) i = (i + 1) & (slots - 1);
  CachedTextNode& slot = db.store.treeNodes[i];
  assert((slots & (slots - 1)) == 0 && (db.store.usedTreeSlots.size() + 1) * 2 <= slots &&
         "the node memory stays at most half full, so that a probe ends");
  slot.position = position;
  slot.node = node;
  slot.textLength = -1;
  slot.textRoom = 0;
  db.store.usedTreeSlots.push_back(static_cast<std::int32_t>(i));
  return &slot;
}

CachedTextNode* CachedNode(Database& db, std::int32_t position) {
  CachedTextNode* slot = NodeMemoryUsable(db) ? FindSlot(db, position) : nullptr;
  assert((slot == nullptr || slot->position == position) && "a slot is found only by its own node");
  return slot;
}

// The text index: which node holds a text, so that interning a text the
// section has met costs one probe instead of a walk from the root. It only
// points into the node memory and is trusted as far as that is.
std::uint32_t TextHash(std::u16string_view text) {
  std::uint32_t h = 2166136261u;
  for (const char16_t c : text) h = (h ^ c) * 16777619u;
  return h == 0 ? 1 : h;
}

std::size_t TextSlotOf(std::uint32_t hash, std::size_t slots) { return (hash * 2654435761u) & (slots - 1); }

bool KeptTextIs(const Database& db, const CachedTextNode& slot, std::u16string_view text) {
  return slot.textLength >= 0 && static_cast<std::size_t>(slot.textLength) == text.size() && SlotText(db, slot) == text;
}

// The node that holds `text`, learnt in this section; 0 when none is known.
std::int32_t LookUpText(Database& db, std::u16string_view text, std::uint32_t hash) {
  const std::size_t slots = db.store.treeTexts.size();
  if (slots == 0 || db.store.treeTextsUsed == 0 || !NodeMemoryUsable(db)) return 0;
  for (std::size_t i = TextSlotOf(hash, slots);; i = (i + 1) & (slots - 1)) {
    const auto& [h, position] = db.store.treeTexts[i];
    if (position == 0) return 0;
    if (h != hash) continue;
    const CachedTextNode* slot = FindSlot(db, position);
    if (slot != nullptr && KeptTextIs(db, *slot, text)) return position;
  }
}

// Notes that the tree node at `position`, kept in the node memory with its
// text, holds `text` (whose TextHash is `hash`).
void RememberText(Database& db, std::int32_t position, std::u16string_view text, std::uint32_t hash) {
  if (!NodeMemoryUsable(db) || text.size() > static_cast<std::size_t>(MaxInternedLength)) return;
  const CachedTextNode* slot = FindSlot(db, position);
  if (slot == nullptr || !KeptTextIs(db, *slot, text)) return;
  // Sized like the node memory, which holds every node named here.
  const std::size_t wanted = std::max(db.store.treeNodes.size(), FirstNodeSlots);
  if (db.store.treeTexts.size() < wanted || (db.store.treeTextsUsed + 1) * 2 > db.store.treeTexts.size()) {
    if (db.store.treeTexts.size() >= wanted) {
      std::fill(db.store.treeTexts.begin(), db.store.treeTexts.end(), std::pair<std::uint32_t, std::int32_t>{});
      db.store.treeTextsUsed = 0;
    } else {
      // Grown with the node memory: the texts it names move along.
      std::vector<std::pair<std::uint32_t, std::int32_t>> known = std::move(db.store.treeTexts);
      db.store.treeTexts.assign(wanted, {});
      db.store.treeTextsUsed = 0;
      for (const auto& entry : known) {
        if (entry.second == 0 || (db.store.treeTextsUsed + 1) * 2 > wanted) continue;
        std::size_t i = TextSlotOf(entry.first, wanted);
        while (db.store.treeTexts[i].second != 0) i = (i + 1) & (wanted - 1);
        db.store.treeTexts[i] = entry;
        ++db.store.treeTextsUsed;
      }
    }
  }
  const std::size_t slots = db.store.treeTexts.size();
  std::size_t i = TextSlotOf(hash, slots);
  while (db.store.treeTexts[i].second != 0) {
    if (db.store.treeTexts[i].second == position) return;
    i = (i + 1) & (slots - 1);
  }
  db.store.treeTexts[i] = {hash, position};
  ++db.store.treeTextsUsed;
}

// Keeps a node just linked, whose bytes this handle wrote, with its text:
// only a text that reads back as it was written (no surrogate: a lone one
// is stored as U+FFFD), since searches order by the kept text.
void KeepNewNode(Database& db, std::int32_t position, const TextNode& node, std::u16string_view text) {
  if (!NodeMemoryUsable(db) || text.size() > static_cast<std::size_t>(MaxInternedLength)) return;
  if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; })) return;
  if (CachedTextNode* slot = KeepNode(db, position, node)) KeepSlotText(db, *slot, text);
}

bool ReadNode(Database& db, std::int32_t position, TextNode& node) {
  ++db.store.textNodeReads;
  if (const CachedTextNode* cached = CachedNode(db, position)) {
    node = cached->node;
    return true;
  }
  if (!AreaInFile(db, position, TextNodeSize)) return false;
  ++db.store.textNodeFileReads;
  std::uint8_t bytes[TextNodeSize];
  if (ReadAt(db, position, bytes, TextNodeSize) != TextNodeSize) return false;
  node = ReadTextNodeBytes(bytes);
  if (NodeMemoryUsable(db)) KeepNode(db, position, node);
  return true;
}

bool WriteNode(Database& db, std::int32_t position, const TextNode& node) {
  std::uint8_t bytes[TextNodeSize];
  WriteTextNodeBytes(bytes, node);
  const bool written = WriteAt(db, position, bytes, TextNodeSize) == position;
  if (CachedTextNode* cached = FindSlot(db, position)) {
    if (!written || !NodeMemoryUsable(db)) {
      ForgetNode(db, position);
    } else {
      if (cached->node.textPosition != node.textPosition || cached->node.storedLength != node.storedLength)
        cached->textLength = -1;
      cached->node = node;
    }
  }
  return written;
}

// Writes bytes [offset, offset + length) of a node whose other bytes stay as
// they are, as a write that may go first: a raised count, or the link that
// hangs a new whole leaf into an empty place.
bool WriteNodePartFirst(Database& db, std::int32_t position, const TextNode& node, int offset, int length) {
  std::uint8_t bytes[TextNodeSize];
  WriteTextNodeBytes(bytes, node);
  const bool written = WriteAtMayGoFirst(db, position + offset, bytes + offset, length) == position + offset;
  if (CachedTextNode* cached = FindSlot(db, position)) {
    if (!written || !NodeMemoryUsable(db)) {
      ForgetNode(db, position);
    } else {
      cached->node = node;
    }
  }
  return written;
}

// A link of the tree moved or was cut. From now until the held writes are
// written, new leaves are hung in the order of the other writes: one hung
// ahead could land where the tree had not yet been reshaped to hold it.
// The ordered index no longer knows the tree's shape.
void NoteTreeReshaped(Database& db) {
  if (db.file.held.open) db.store.treeReshapedInBatch = TakeFileStamp(db.file, StampKind::HeldBatch);
  ++db.store.treeReshapes;
}

// A new leaf was hung by an ordinary held write: written in order, as after
// a reshape, but the tree's shape is what the ordered index knows.
void NoteLeafHungInOrder(Database& db) {
  if (db.file.held.open) db.store.treeReshapedInBatch = TakeFileStamp(db.file, StampKind::HeldBatch);
}

std::int32_t NewNode(Database& db, const TextNode& node) {
  std::uint8_t bytes[TextNodeSize];
  WriteTextNodeBytes(bytes, node);
  const std::int32_t position = WriteAt(db, -1, bytes, TextNodeSize);
  ForgetNode(db, position);
  return position;
}

// The root position; inside a lock section read once (every search starts
// there, and only a write over the header bytes changes it).
std::int32_t ReadRoot(Database& db) {
  if (db.file.lockDepth > 0 && TreeRootKnown(db)) return db.store.knownTreeRoot;
  std::uint8_t bytes[4] = {0, 0, 0, 0};
  ReadAt(db, HeaderTextTreeRootOffset, bytes, 4);
  const std::int32_t root = ReadI32(bytes);
  // What was learnt of the tree before may be stale now.
  db.store.treeDepthBound = -1;
  ForgetNodes(db);
  ClearTextOrder(db.store.treeOrder);
  if (db.file.lockDepth > 0) {
    db.store.knownTreeRoot = root;
    db.store.treeRootKnown = true;
    db.store.rootSeen = TakeFileStamp(db.file, StampKind::TreeRoot);
  }
  return root;
}

// Whether `treeDepthBound` may be used: inside the lock section in which it
// was learnt, with nobody else writing.
bool DepthBoundKnown(const Database& db) {
  return db.file.lockDepth > 0 && TreeRootKnown(db) && db.store.treeDepthBound >= 0;
}

// A node was linked at `depth` (the root is at depth 1).
void NoteNodeDepth(Database& db, std::int32_t depth) {
  if (DepthBoundKnown(db)) db.store.treeDepthBound = std::max(db.store.treeDepthBound, depth);
}

// A text is read again and again where it stood (a save reads its form's
// texts to check what it overwrites, to leave unchanged ones alone and to
// read the version back), and decoding a stream rebuilds its tree many
// times: the decoded texts of short streams are kept by their coded bytes,
// in sets of a few slots chosen by a hash of the bytes, the slot used
// longest ago taken over by a new stream.
constexpr std::size_t KeptStreamSets = 256;
constexpr std::size_t KeptStreamWays = 4;
constexpr std::size_t KeptStreamBytes = 512;       // coded bytes of a stream kept at most
constexpr std::size_t KeptStreamTextUnits = 2048;  // of its text

std::uint64_t StreamHash(std::span<const std::uint8_t> coded) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (std::uint8_t byte : coded) hash = (hash ^ byte) * 1099511628211ull;
  return hash ^ (hash >> 29);
}

StoreState::DecodedStream* StreamSet(Database& db, std::uint64_t hash) {
  std::vector<StoreState::DecodedStream>& slots = db.store.decodedStreams;
  if (slots.empty()) slots.resize(KeptStreamSets * KeptStreamWays);
  return &slots[(hash & (KeptStreamSets - 1)) * KeptStreamWays];
}

// The text kept for exactly these coded bytes, or null.
const std::u16string* KeptStreamText(Database& db, std::span<const std::uint8_t> coded, std::uint64_t hash) {
  StoreState::DecodedStream* set = StreamSet(db, hash);
  for (std::size_t way = 0; way < KeptStreamWays; ++way) {
    StoreState::DecodedStream& slot = set[way];
    if (slot.lastUse == 0 || slot.hash != hash ||
        !std::equal(coded.begin(), coded.end(), slot.coded.begin(), slot.coded.end()))
      continue;
    slot.lastUse = ++db.store.decodedStreamUses;
    return &slot.text;
  }
  return nullptr;
}

void KeepStreamText(Database& db, std::span<const std::uint8_t> coded, std::uint64_t hash, const std::u16string& text) {
  StoreState::DecodedStream* set = StreamSet(db, hash);
  StoreState::DecodedStream* oldest = set;
  for (std::size_t way = 1; way < KeptStreamWays; ++way)
    if (set[way].lastUse < oldest->lastUse) oldest = &set[way];
  oldest->hash = hash;
  oldest->lastUse = ++db.store.decodedStreamUses;
  oldest->coded.assign(coded.begin(), coded.end());
  oldest->text = text;
}

// The text of directly stored bytes: UTF-8, or a 0 byte and a Huffman stream.
std::u16string ReadDirect(Database& db, std::int32_t position, std::int32_t length) {
  if (!AreaInFile(db, position, length)) return {};
  // Short texts (every node's among them) are read without a heap buffer.
  constexpr std::size_t ShortText = 256;
  std::array<std::uint8_t, ShortText> shortBytes;
  std::vector<std::uint8_t> longBytes;
  std::uint8_t* stored = shortBytes.data();
  if (static_cast<std::size_t>(length) > ShortText) {
    longBytes.resize(static_cast<std::size_t>(length));
    stored = longBytes.data();
  }
  if (ReadAt(db, position, stored, length) != length) return {};
  auto upToZero = [](const std::uint8_t* p, std::size_t n) {
    const void* zero = std::memchr(p, 0, n);
    const std::size_t end = zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) : n;
    // Plain ASCII, the common case, is its own UTF-16: checked eight bytes
    // at a time, then widened in one sized pass.
    std::size_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= end; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      high |= word;
    }
    for (; i < end; ++i) high |= p[i];
    if ((high & 0x8080808080808080ull) == 0) {
      std::u16string text(end, u'\0');
      for (std::size_t k = 0; k < end; ++k) text[k] = p[k];
      return text;
    }
    return FromUtf8(std::string_view(reinterpret_cast<const char*>(p), end));
  };
  if (stored[0] != 0) return upToZero(stored, static_cast<std::size_t>(length));
  const std::span<const std::uint8_t> coded(stored + 1, static_cast<std::size_t>(length - 1));
  const bool keepable = coded.size() <= KeptStreamBytes;
  const std::uint64_t hash = keepable ? StreamHash(coded) : 0;
  if (keepable)
    if (const std::u16string* kept = KeptStreamText(db, coded, hash)) return *kept;
  // No stream codes more than 32,767 bytes.
  std::size_t capacity = std::min<std::size_t>(static_cast<std::size_t>(length) * 10, HuffmanMaxLength);
  std::vector<std::uint8_t> plain(capacity, 0);
  int n = DecompressText(coded, plain);
  ++db.store.streamDecodes;
  std::u16string text = upToZero(plain.data(), static_cast<std::size_t>(n));
  if (keepable && n > 0 && text.size() <= KeptStreamTextUnits) KeepStreamText(db, coded, hash, text);
  return text;
}

std::u16string NodeText(Database& db, const TextNode& node) {
  return ReadDirect(db, node.textPosition, node.storedLength);
}

// The link of `parent` that points to `child` is set to `to`; false when it
// points to neither side.
bool Relink(Database& db, std::int32_t parent, std::int32_t child, std::int32_t to) {
  TextNode p;
  if (!ReadNode(db, parent, p)) return false;
  if (p.left == child)
    p.left = to;
  else if (p.right == child)
    p.right = to;
  else
    return false;
  const bool written = WriteNode(db, parent, p);
  NoteTreeReshaped(db);
  return written;
}

bool SetLink(Database& db, std::int32_t node, int side, std::int32_t to, bool reshapes = true) {
  TextNode n;
  if (!ReadNode(db, node, n)) return false;
  (side < 0 ? n.left : n.right) = to;
  const bool written = WriteNode(db, node, n);
  if (reshapes)
    NoteTreeReshaped(db);
  else
    NoteLeafHungInOrder(db);
  return written;
}

// Hangs the new leaf `leaf`, whose node and text are written, into the empty
// link of `node` on `side`. Ahead of the other held writes when the tree was
// not reshaped since they began: a kill then leaves at worst a leaf that no
// record names, whose count of 1 keeps it (space leaks, nothing is lost).
bool HangLeaf(Database& db, std::int32_t node, int side, std::int32_t leaf) {
  TextNode n;
  if (!ReadNode(db, node, n)) return false;
  std::int32_t& link = side < 0 ? n.left : n.right;
  // A link that is not empty is cut: a reshape (only a damaged tree, or
  // memory that disagrees with the file, leads here).
  if (link != 0 || (db.file.held.open && db.store.treeReshapedInBatch.Holds(db.file)))
    return SetLink(db, node, side, leaf, link != 0);
  link = leaf;
  return WriteNodePartFirst(db, node, n, side < 0 ? TextNodeLeftAt : TextNodeRightAt, TextNodeLinkSize);
}

struct Search {
  std::int32_t found = 0;   // node (> 0), or -(node it belongs under)
  int side = 0;
  std::int32_t parent = 0;  // the node visited before the found one
  bool gaveUp = true;
  std::int32_t depth = 0;   // of the found node, or of the one it belongs under
};

// Compares a node's text with `text` as the tree orders them, without
// decoding it when it is plain ASCII (then each byte is its UTF-16 code
// unit). False when the text needs the full decoding.
bool CompareAsciiNodeText(Database& db, const TextNode& node, std::u16string_view text, int& order) {
  constexpr std::int32_t MaxNodeText = 127;
  const std::int32_t length = node.storedLength;
  if (length <= 0 || length > MaxNodeText || !AreaInFile(db, node.textPosition, length)) return false;
  std::uint8_t bytes[MaxNodeText];
  if (ReadAt(db, node.textPosition, bytes, length) != length || bytes[0] == 0) return false;
  std::size_t end = 0;
  while (end < static_cast<std::size_t>(length) && bytes[end] != 0) {
    if (bytes[end] >= 0x80) return false;
    ++end;
  }
  const std::size_t common = std::min(end, text.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (bytes[i] != text[i]) {
      order = bytes[i] < text[i] ? -1 : 1;
      return true;
    }
  }
  order = end < text.size() ? -1 : (end > text.size() ? 1 : 0);
  return true;
}

// A node a search passed, with its text, for the ordered index.
struct PathStep {
  std::int32_t position = 0;
  TextNode node;
  std::int8_t length = 0;
  char16_t text[31] = {};
};

// `depthBefore`: the depth of the node above `start` (0 for the root), whose
// visit counts against the search limit. With `path` the nodes passed are
// noted with their texts, up to the first whose text cannot be kept.
Search SearchTree(Database& db, std::u16string_view text, std::int32_t start, int depthBefore = 0,
                  std::vector<PathStep>* path = nullptr) {
  Search result;
  std::int32_t node = start, parent = 0;
  // Whether the node memory holds is asked again only after a read of the
  // file, the one step of the walk that can void it.
  bool memory = NodeMemoryUsable(db);
  for (int visited = depthBefore; visited < TextSearchLimit; ++visited) {
    TextNode n;
    // A node the section knows is read from its slot, which the comparison
    // then uses as well.
    CachedTextNode* cached = memory ? FindSlot(db, node) : nullptr;
    if (cached != nullptr) {
      ++db.store.textNodeReads;
      n = cached->node;
    } else {
      if (!ReadNode(db, node, n)) return result;  // a damaged link: give up
      memory = NodeMemoryUsable(db);
      cached = memory ? FindSlot(db, node) : nullptr;
    }
    int order = 0;
    if (cached != nullptr && cached->textLength < 0) {
      // Kept unless it is longer than a node's text can be (only a damaged
      // node has such a one) or the kept texts are full; a text not kept is
      // compared as without memory.
      KeepSlotText(db, *cached, NodeText(db, n));
      memory = NodeMemoryUsable(db);
    }
    if (cached != nullptr && cached->textLength >= 0) {
      const std::u16string_view kept = SlotText(db, *cached);
      order = kept.compare(text);
      if (path != nullptr) {
        PathStep& step = path->emplace_back();
        step.position = node;
        step.node = n;
        step.length = cached->textLength;
        std::copy(kept.begin(), kept.end(), step.text);
      }
    } else if (path != nullptr) {
      // Decoded, so that the node can be noted with its text.
      const std::u16string nodeText = NodeText(db, n);
      order = std::u16string_view(nodeText).compare(text);
      if (nodeText.size() <= std::size(PathStep{}.text)) {
        PathStep& step = path->emplace_back();
        step.position = node;
        step.node = n;
        step.length = static_cast<std::int8_t>(nodeText.size());
        std::copy(nodeText.begin(), nodeText.end(), step.text);
      } else {
        path = nullptr;
      }
      memory = NodeMemoryUsable(db);
    } else {
      if (!CompareAsciiNodeText(db, n, text, order)) {
        std::u16string nodeText = NodeText(db, n);
        order = std::u16string_view(nodeText).compare(text);
      }
      memory = NodeMemoryUsable(db);
    }
    if (order == 0) {
      result = {node, 0, parent, false, visited + 1};
      return result;
    }
    std::int32_t next = order > 0 ? n.left : n.right;
    if (next == 0) {
      result = {-node, order > 0 ? -1 : 1, parent, false, visited + 1};
      return result;
    }
    parent = node;
    node = next;
  }
  return result;
}

// ---- The ordered index of the nodes reached from the root ----
//
// Sound because it holds every node's ancestors: the search of a text from
// the root passes its nodes as long as it stays inside the index, and the
// last of them it passes is the deeper of the text's two neighbours there
// (of two nodes next to each other in order, one lies below the other).
// Its links are kept true by this handle's writes: a new leaf is entered
// with its parent's link, anything else that moves a link empties it
// (`treeReshapes`), and it is trusted only as far as the node memory is
// (this lock section, the root read in it).

constexpr std::size_t MaxOrderedNodes = std::size_t{1} << 21;

bool OrderUsable(Database& db) {
  TextOrder& order = db.store.treeOrder;
  if (!order.open) return false;
  if (order.reshapesSeen != db.store.treeReshapes || !NodeMemoryUsable(db)) {
    ClearTextOrder(order);
    return false;
  }
  return true;
}

// A node's text against `text`, for entries whose first eight units agree.
int CompareWithNodeText(void* context, const OrderedTextEntry& entry, std::u16string_view text, bool& ok) {
  Database& db = *static_cast<Database*>(context);
  TextNode n;
  if (!ReadNode(db, entry.position, n)) {
    ok = false;
    return 0;
  }
  if (const CachedTextNode* cached = CachedNode(db, entry.position); cached != nullptr && cached->textLength >= 0)
    return SlotText(db, *cached).compare(text);
  return std::u16string_view(NodeText(db, n)).compare(text);
}

TextOrderPlace LocateInOrder(Database& db, std::u16string_view text, const TextKey& key) {
  return LocateText(db.store.treeOrder, text, key, CompareWithNodeText, &db);
}

// Whether a text read from a node may differ from the text that placed the
// node: a lone surrogate is stored as U+FFFD, so a node that reads with
// either may lie where its text as read does not belong.
bool MayReadOtherwise(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFD; });
}

// Enters the nodes a search passed, the first of them at depth
// `depthBefore` + 1, below a node the index holds (or from the root), up to
// the first whose text may not be the one that placed it (the index must
// hold nodes only where their texts as read belong, and their ancestors
// with them). A node it holds already must show the same links, else the
// index is emptied.
void LearnPath(Database& db, const std::vector<PathStep>& path, int depthBefore) {
  TextOrder& order = db.store.treeOrder;
  for (std::size_t i = 0; i < path.size() && order.open; ++i) {
    const PathStep& step = path[i];
    const std::u16string_view text(step.text, static_cast<std::size_t>(step.length));
    if (MayReadOtherwise(text)) return;
    const TextKey key = KeyOfText(text);
    const TextOrderPlace place = LocateInOrder(db, text, key);
    if (place.failed || (place.equal != nullptr && (place.equal->position != step.position ||
                                                     place.equal->left != step.node.left ||
                                                     place.equal->right != step.node.right))) {
      ClearTextOrder(order);
      return;
    }
    if (place.equal != nullptr) continue;
    const int depth = depthBefore + static_cast<int>(i) + 1;
    if (step.length <= 0 || depth > INT16_MAX || order.count >= MaxOrderedNodes) return;
    InsertAtPlace(order, place,
                  {key.head, key.tail, step.position, step.node.left, step.node.right, static_cast<std::int16_t>(depth),
                   step.length});
  }
}

// The index opened (when it was not) with the nodes of a search from the
// root.
void OpenOrderWith(Database& db, const std::vector<PathStep>& path) {
  TextOrder& order = db.store.treeOrder;
  if (!NodeMemoryUsable(db)) return;
  if (!OrderUsable(db)) {
    ClearTextOrder(order);
    order.open = true;
    order.reshapesSeen = db.store.treeReshapes;
  }
  LearnPath(db, path, 0);
}

// The search of `text` (no U+0000, at most 31 units) from the root, answered
// by the index, and below it by a walk from the node where it ends. False
// when the index cannot answer. `leafPlace` is where the text goes in the
// index when its place in the tree was found there (no walk below), for
// OrderNewLeaf.
bool SearchInOrder(Database& db, std::u16string_view text, Search& result, TextOrderPlace& leafPlace) {
  const TextKey key = KeyOfText(text);
  const TextOrderPlace place = LocateInOrder(db, text, key);
  if (place.failed) return false;
  if (place.equal != nullptr) {
    result = place.equal->depth > TextSearchLimit
                 ? Search{}
                 : Search{place.equal->position, 0, 0, false, place.equal->depth};
    return true;
  }
  const OrderedTextEntry* last = place.before;
  if (last == nullptr || (place.after != nullptr && place.after->depth > last->depth)) last = place.after;
  if (last == nullptr) return false;
  const int side = last == place.before ? 1 : -1;
  const std::int32_t below = side > 0 ? last->right : last->left;
  if (last->depth > TextSearchLimit) {
    result = Search{};  // the search from the root gives up above it
    return true;
  }
  if (below == 0) {
    result = {-last->position, side, 0, false, last->depth};
    leafPlace = place;
    return true;
  }
  std::vector<PathStep> path;
  path.reserve(32);
  result = SearchTree(db, text, below, last->depth, &path);
  if (OrderUsable(db)) LearnPath(db, path, last->depth);
  return true;
}

// A new leaf hung below `parent` on `side` at `depth`: the parent's link in
// the index, and the leaf itself when its text reads back as it was written
// (no surrogate: a lone one is stored as U+FFFD). `known`: the text's place
// in the index when the search found it there, none inserted since.
void OrderNewLeaf(Database& db, std::int32_t parent, int side, std::int32_t leaf, std::u16string_view text,
                  std::int32_t depth, const TextOrderPlace* known) {
  TextOrder& order = db.store.treeOrder;
  if (!OrderUsable(db)) return;
  const TextKey key = KeyOfText(text);
  const TextOrderPlace place = known != nullptr ? *known : LocateInOrder(db, text, key);
  if (place.failed || place.equal != nullptr) {
    ClearTextOrder(order);
    return;
  }
  OrderedTextEntry* above = side > 0 ? place.before : place.after;
  OrderedTextEntry* other = side > 0 ? place.after : place.before;
  if (other != nullptr && other->position == parent) {
    ClearTextOrder(order);  // the index does not know the tree as it is
    return;
  }
  if (above == nullptr || above->position != parent) return;  // the parent is not in it
  (side > 0 ? above->right : above->left) = leaf;
  if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; })) return;
  if (text.empty() || text.size() > static_cast<std::size_t>(MaxInternedLength) || depth > INT16_MAX) return;
  if (order.count >= MaxOrderedNodes) return;
  InsertAtPlace(order, place,
                {key.head, key.tail, leaf, 0, 0, static_cast<std::int16_t>(depth), static_cast<std::int8_t>(text.size())});
}

bool CreateRoot(Database& db, std::int32_t& root) {
  TextRef ref;
  WriteText(db, RootText, &ref, true);
  if (ref.reference <= 0) return false;
  TextNode node{0, ref.reference, static_cast<std::int8_t>(ref.storedLength), PermanentCount, 0};
  root = NewNode(db, node);
  if (root <= 0) return false;
  std::uint8_t bytes[4];
  WriteI32(bytes, root);
  return WriteAt(db, HeaderTextTreeRootOffset, bytes, 4) == HeaderTextTreeRootOffset;
}

std::int32_t MeasureDepth(Database& db, std::int32_t node, std::int32_t depth, std::int32_t limit,
                          std::int64_t& budget) {
  if (depth > limit) return depth;
  TextNode n;
  if (--budget < 0 || !ReadNode(db, node, n)) return depth;
  std::int32_t deepest = depth;
  if (n.left != 0) deepest = std::max(deepest, MeasureDepth(db, n.left, depth + 1, TextSearchLimit, budget));
  if (n.right != 0) deepest = std::max(deepest, MeasureDepth(db, n.right, depth + 1, TextSearchLimit, budget));
  return deepest;
}

std::int32_t Rebalance(Database& db, std::int32_t node, std::int32_t parentHint, std::int64_t& budget) {
  TextNode n;
  if (node == 0 || --budget < 0 || !ReadNode(db, node, n)) return 0;
  if (n.left == 0 && n.right == 0) return 0;
  std::int64_t measureBudget = NodeBudget(db);
  std::int32_t leftDepth = n.left ? MeasureDepth(db, n.left, 1, TextSearchLimit, measureBudget) : 0;
  std::int32_t rightDepth = n.right ? MeasureDepth(db, n.right, 1, TextSearchLimit, measureBudget) : 0;
  if (std::abs(leftDepth - rightDepth) <= 1)
    return Rebalance(db, n.left, node, budget) + Rebalance(db, n.right, node, budget);

  // Promote the deeper child C into the node's place.
  bool leftDeeper = leftDepth > rightDepth;
  std::int32_t child = leftDeeper ? n.left : n.right;
  std::u16string text = NodeText(db, n);
  std::int32_t parent = parentHint;
  if (parent == 0) parent = FindTextNode(db, text, nullptr, node, 0);
  if (parent <= 0) return 0;
  // Where the node goes below C, found before anything changes.
  Search place = SearchTree(db, text, child);
  if (place.gaveUp || place.found >= 0) return 0;
  // Cut the node's link to C, hang the node below C, then point the parent
  // at C. Between these writes C's subtree is outside the tree (its texts
  // still read through their references; at worst space leaks or a text is
  // stored twice), but no node is ever reachable from itself: hanging the
  // node first would close a cycle through C until the last write.
  TextNode cut = n;
  (leftDeeper ? cut.left : cut.right) = 0;
  const bool cutWritten = WriteNode(db, node, cut);
  NoteTreeReshaped(db);
  if (!cutWritten) return 0;
  if (!SetLink(db, -place.found, place.side, node)) {
    WriteNode(db, node, n);
    return 0;
  }
  if (!Relink(db, parent, node, child)) {
    SetLink(db, -place.found, place.side, 0);
    WriteNode(db, node, n);
    return 0;
  }
  return Rebalance(db, child, parentHint, budget) + 1;
}

void Walk(Database& db, std::int32_t node, int depth, std::int64_t& budget) {
  TextNode n;
  if (node == 0 || depth > TextSearchLimit || --budget < 0 || !ReadNode(db, node, n)) return;
  NodeText(db, n);
  Walk(db, n.left, depth + 1, budget);
  Walk(db, n.right, depth + 1, budget);
}

// The bytes a text is stored as: its UTF-8, or a 0 byte and the Huffman
// stream when the database compresses and that is shorter.
std::vector<std::uint8_t> StoredBytes(Database& db, std::string_view utf8) {
  std::vector<std::uint8_t> bytes(utf8.begin(), utf8.end());
  const std::int32_t a = static_cast<std::int32_t>(utf8.size());
  if (db.store.compressTexts && a >= MinCompressedLength) {
    std::vector<std::uint8_t> packed(1 + 2 * static_cast<std::size_t>(a), 0);
    int c = CompressText(std::span<const std::uint8_t>(bytes), std::span(packed).subspan(1));
    if (c != 0 && c < a - 1) {
      packed.resize(static_cast<std::size_t>(c) + 1);
      bytes = std::move(packed);
    }
  }
  return bytes;
}

// Writes the stored form of a text's UTF-8 bytes to a new area; the
// reference, none when it could not be written.
TextRef WriteStoredBytes(Database& db, std::string_view utf8) {
  const std::vector<std::uint8_t> bytes = StoredBytes(db, utf8);
  const std::int32_t length = static_cast<std::int32_t>(bytes.size());
  const std::int32_t position = WriteAt(db, -1, bytes.data(), length);
  return position > 0 ? TextRef{position, length} : TextRef{};
}

// A new node for `text` (its UTF-8 bytes `utf8`, cut at its first U+0000 as
// it is stored) under `parent` (on `side`): the text is stored directly,
// then the node, then the parent's link. `out` is the node's reference, the
// direct one when the node could not be linked, none when the text could
// not be stored. The caller holds the lock.
void AddTextNode(Database& db, std::u16string_view text, std::string_view utf8, std::int32_t parent, int side,
                 TextRef& out) {
  const std::u16string_view stored = StoredPart(text);
  std::vector<std::uint8_t> bytes;
  if (!utf8.empty()) bytes = StoredBytes(db, utf8);
  const std::int32_t length = static_cast<std::int32_t>(bytes.size());
  // When no free area takes the text nor the node, both go to the end of
  // the file, the node right behind the text: one write then puts the same
  // bytes in the same places as two.
  if (length > 0 && length <= MaxInternedLength && db.file.largestFreeArea < length &&
      db.file.largestFreeArea < TextNodeSize) {
    const std::int32_t at = EndOfFileFor(db, length + TextNodeSize);
    if (at == 0) return;
    const TextNode node{0, at, static_cast<std::int8_t>(length), 1, 0};
    bytes.resize(static_cast<std::size_t>(length + TextNodeSize));
    WriteTextNodeBytes(bytes.data() + length, node);
    if (WriteAt(db, at, bytes.data(), length + TextNodeSize) == 0) return;
    const std::int32_t position = at + length;
    ForgetNode(db, position);
    if (HangLeaf(db, parent, side, position)) {
      out = {-position, length};
      KeepNewNode(db, position, node, stored);
    } else
      out = {at, length};  // not linked: the text stays a direct one
    return;
  }
  if (utf8.empty()) return;
  const TextRef direct = WriteStoredBytes(db, utf8);
  if (direct.reference <= 0) return;
  TextNode node{0, direct.reference, static_cast<std::int8_t>(direct.storedLength), 1, 0};
  std::int32_t position = NewNode(db, node);
  if (position > 0 && HangLeaf(db, parent, side, position)) {
    out = {-position, direct.storedLength};
    KeepNewNode(db, position, node, stored);
  } else
    out = direct;  // not linked: the text stays a direct one
}

// The UTF-8 bytes of a text: every conversion of a text to be stored is
// made here, once per text, and counted for the tests.
std::string EncodeText(Database& db, std::u16string_view text) {
  ++db.store.textEncodings;
  return ToUtf8(text);
}

std::int32_t InternEncoded(Database& db, std::u16string_view text, std::string_view storedUtf8, bool indexable,
                           TextRef& out);

}  // namespace

std::u16string_view StoredPart(std::u16string_view text) {
  std::size_t end = 0;
#if defined(__SSE2__)
  // Eight code units are compared with 0 in one step where the processor can.
  for (; end + 8 <= text.size(); end += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + end));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(units, _mm_setzero_si128())) != 0) break;
  }
#endif
  // Four code units are looked at in one 64-bit word: one of them is 0
  // when the word less 1 in each unit borrows into a unit that was not set.
  constexpr std::uint64_t Ones = 0x0001000100010001ull;
  constexpr std::uint64_t Highs = 0x8000800080008000ull;
  for (; end + 4 <= text.size(); end += 4) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + end, sizeof word);
    if (((word - Ones) & ~word & Highs) != 0) break;
  }
  while (end < text.size() && text[end] != u'\0') ++end;
  return text.substr(0, end);
}

TextNode ReadTextNodeBytes(const std::uint8_t* p) {
  TextNode node;
  node.left = ReadI32(p + TextNodeLeftAt);
  node.textPosition = ReadI32(p + TextNodeTextAt);
  node.storedLength = ReadI8(p + TextNodeLengthAt);
  node.referenceCount = ReadI16(p + TextNodeCountAt);
  node.right = ReadI32(p + TextNodeRightAt);
  return node;
}

void WriteTextNodeBytes(std::uint8_t* p, const TextNode& node) {
  WriteI32(p + TextNodeLeftAt, node.left);
  WriteI32(p + TextNodeTextAt, node.textPosition);
  WriteI8(p + TextNodeLengthAt, node.storedLength);
  WriteI16(p + TextNodeCountAt, node.referenceCount);
  WriteI32(p + TextNodeRightAt, node.right);
}

std::int32_t WriteText(Database& db, std::u16string_view text, TextRef* out, bool direct) {
  TextRef ref;
  // Stored texts end at their first zero byte, and one that began with it
  // would read as a compressed stream: a text ends at its first U+0000.
  std::u16string_view stored = StoredPart(text);
  const std::string utf8 = EncodeText(db, stored);
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
    if (out) *out = ref;
    return 0;
  }
  const std::int32_t a = static_cast<std::int32_t>(utf8.size());
  if (!direct && !db.store.directTexts && a <= MaxInternedLength) {
    InternEncoded(db, stored, utf8, true, ref);
    if (out) *out = ref;
    return ref.storedLength;
  }
  ref = WriteStoredBytes(db, utf8);
  if (out) *out = ref;
  return ref.storedLength;
}

namespace {

constexpr std::size_t KeptNodeTextSlots = 4096;  // a power of two
constexpr std::size_t KeptNodeTextProbes = 8;

std::size_t KeptTextSlot(std::int32_t node) {
  return static_cast<std::size_t>((static_cast<std::uint32_t>(node) * 0x9E3779B1u) >> 20) & (KeptNodeTextSlots - 1);
}

// The kept text of the node at `node`, or nullptr.
const std::u16string* KeptNodeText(Database& db, std::int32_t node) {
  if (db.store.keptNodeTexts.empty() || db.file.lowMemory != 0) return nullptr;
  for (std::size_t k = 0, i = KeptTextSlot(node); k < KeptNodeTextProbes; ++k, i = (i + 1) & (KeptNodeTextSlots - 1)) {
    const StoreState::KeptNodeText& e = db.store.keptNodeTexts[i];
    if (e.node == node && e.stamp.Holds(db.file)) return &e.text;
  }
  return nullptr;
}

// Keeps a node's text in the first of its slots that holds nothing that
// still holds, else in its first slot.
void KeepNodeText(Database& db, std::int32_t node, const std::u16string& text) {
  if (db.file.lowMemory != 0) return;
  if (db.store.keptNodeTexts.empty()) db.store.keptNodeTexts.resize(KeptNodeTextSlots);
  const FileStamp stamp = TakeFileStamp(db.file, StampKind::SharedText);
  std::size_t place = KeptTextSlot(node);
  for (std::size_t k = 0, i = place; k < KeptNodeTextProbes; ++k, i = (i + 1) & (KeptNodeTextSlots - 1)) {
    if (!db.store.keptNodeTexts[i].stamp.Holds(db.file) || db.store.keptNodeTexts[i].node == node) {
      place = i;
      break;
    }
  }
  StoreState::KeptNodeText& e = db.store.keptNodeTexts[place];
  e.node = node;
  e.stamp = stamp;
  e.text = text;
}

}  // namespace

std::u16string ReadText(Database& db, std::int32_t reference, std::int32_t storedLength) {
  if (reference == 0 || storedLength == 0) return {};
  if (reference < 0 && reference != INT32_MIN) {
    // A query reads the same shared texts row after row.
    if (const std::u16string* kept = KeptNodeText(db, -reference)) return *kept;
  }
  ++db.store.textDecodes;
  if (reference < 0) {
    TextNode node;
    if (reference == INT32_MIN || !ReadNode(db, -reference, node) || node.textPosition < kHeaderReservedByte ||
        node.storedLength <= 0) {
      SetError(db, ErrDamagedData, u"Text nicht gefunden");
      NotifyUser(u"FEHLER be readstring", db.lastErrorText);
      return {};
    }
    std::u16string text = NodeText(db, node);
    if (!text.empty()) KeepNodeText(db, -reference, text);
    return text;
  }
  if (storedLength < 0) return {};
  return ReadDirect(db, reference, storedLength);
}

namespace {

// The search of FindTextNode from `start`, 0 for the root (created when
// missing); gives up as the search does when there is no root.
Search SearchFrom(Database& db, std::u16string_view text, std::int32_t& start,
                  std::vector<PathStep>* path = nullptr) {
  if (start == 0) {
    LockDatabase(db);
    start = ReadRoot(db);
    bool created = start != 0 || CreateRoot(db, start);
    UnlockDatabase(db);
    if (!created || start <= 0) return Search{};
  }
  return SearchTree(db, text, start, 0, path);
}

}  // namespace

std::int32_t FindTextNode(Database& db, std::u16string_view text, int* outSide, std::int32_t mode,
                          std::int32_t start) {
  Search s = SearchFrom(db, text, start);
  if (s.gaveUp) return 0;
  if (mode == 0) {
    if (outSide) *outSide = s.side;
    return s.found;
  }
  if (s.found <= 0 || s.found == start) return 0;
  if (mode > 1 && s.found != mode) return 0;
  return s.parent;
}

std::int32_t InternText(Database& db, std::u16string_view text, TextRef& out) {
  out = {};
  const std::string utf8 = EncodeText(db, text);
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(MaxInternedLength)) {
    WriteText(db, text, &out, true);  // a node holds at most 31 bytes
    return out.reference;
  }
  // A node's text is stored up to its first U+0000.
  const std::u16string_view stored = StoredPart(text);
  if (stored.size() == text.size()) return InternEncoded(db, text, utf8, true, out);
  return InternEncoded(db, text, EncodeText(db, stored), false, out);
}

namespace {

// InternText of a text whose stored UTF-8 bytes (up to its first U+0000)
// are `storedUtf8`, 1 to 31 of them for a text without a U+0000
// (`indexable`).
std::int32_t InternEncoded(Database& db, std::u16string_view text, std::string_view storedUtf8, bool indexable,
                           TextRef& out) {
  out = {};
  LockDatabase(db);
  // A text met before in this section is found by one probe; the index holds
  // no text with a U+0000 (such a text is stored cut short).
  // The text's hash, reckoned once for the look-up and the note after it.
  const std::uint32_t hash = indexable ? TextHash(text) : 0;
  const std::int32_t known = indexable ? LookUpText(db, text, hash) : 0;
  Search s;
  TextOrderPlace leafPlace;
  leafPlace.failed = true;  // none known
  if (known > 0) {
    s = {known, 0, 0, false, 0};
  } else {
    // A text the section has not met: its place from the ordered index, or
    // from a walk from the root whose nodes then open the index.
    const bool ordered = indexable && OrderUsable(db) && SearchInOrder(db, text, s, leafPlace);
    if (!ordered) {
      std::int32_t root = 0;
      std::vector<PathStep> path;
      const bool learn = indexable && db.file.lockDepth > 0;
      if (learn) path.reserve(32);
      s = SearchFrom(db, text, root, learn ? &path : nullptr);
      if (learn) OpenOrderWith(db, path);
    }
    if (indexable && !s.gaveUp && s.found > 0) RememberText(db, s.found, text, hash);
  }
  const int side = s.side;
  const std::int32_t r = s.gaveUp ? 0 : s.found;
  if (r > 0) {
    TextNode node;
    if (ReadNode(db, r, node)) {
      if (node.referenceCount != PermanentCount) {
        node.referenceCount = (node.referenceCount >= 0 && node.referenceCount <= MaxCountingReferences)
                                  ? static_cast<std::int16_t>(node.referenceCount + 1)
                                  : static_cast<std::int16_t>(PermanentCount);
        // A count that reaches the file ahead of the record naming the node
        // is at worst too high: the node is kept, space leaks.
        WriteNodePartFirst(db, r, node, TextNodeCountAt, TextNodeCountSize);
      }
      out = {-r, node.storedLength};
    }
  } else if (r < 0) {
    ++db.store.textTreeChanges;
    AddTextNode(db, text, storedUtf8, -r, side, out);
    if (out.reference < 0) {
      NoteNodeDepth(db, s.depth + 1);
      if (indexable) {
        RememberText(db, -out.reference, text, hash);
        OrderNewLeaf(db, -r, side, -out.reference, text, s.depth + 1, leafPlace.failed ? nullptr : &leafPlace);
      }
    }
    if (db.store.textTreeChanges > MaintenanceChanges) {
      MaintainTextTree(db, false);
      db.store.textTreeChanges = 0;
    }
  } else if (!storedUtf8.empty()) {
    out = WriteStoredBytes(db, storedUtf8);  // the search gave up: no sharing
  }
  UnlockDatabase(db);
  return out.reference;
}

}  // namespace

std::int32_t FreeText(Database& db, std::int32_t reference, std::int32_t storedLength) {
  if (storedLength <= 0 || reference == 0 || reference == INT32_MIN) return 0;
  if (reference > 0) {
    if (AreaInFile(db, reference, storedLength)) AddFreeArea(db, reference, storedLength);
    return 0;
  }
  const std::int32_t position = -reference;
  // Under the lock from the first read: another process may be counting the
  // same node.
  LockDatabase(db);
  TextNode node;
  if (!ReadNode(db, position, node) || node.referenceCount == PermanentCount || node.referenceCount < 1) {
    UnlockDatabase(db);
    return 0;
  }
  node.referenceCount = static_cast<std::int16_t>(node.referenceCount - 1);
  if (node.referenceCount != 0) {
    WriteNode(db, position, node);
    UnlockDatabase(db);
    return 0;
  }

  ++db.store.textTreeChanges;
  std::u16string text = NodeText(db, node);
  std::int32_t parent = FindTextNode(db, text, nullptr, position, 0);
  // Where the left subtree goes once the node is replaced by its right
  // subtree: below the smallest node of the right subtree, or into the
  // node's own place. Found before anything changes.
  std::int32_t hangAt = 0;
  bool canRemove = parent > 0;
  if (canRemove && node.left != 0 && node.right != 0) {
    canRemove = false;
    std::int32_t m = node.right;
    for (int visited = 0; visited < TextSearchLimit; ++visited) {
      TextNode mn;
      if (!ReadNode(db, m, mn)) break;
      if (mn.left == 0) {
        hangAt = m;
        canRemove = true;
        break;
      }
      m = mn.left;
    }
  }
  if (!canRemove) {
    WriteNode(db, position, node);  // stays in the tree with count 0
    UnlockDatabase(db);
    return 0;
  }
  bool unlinked;
  if (hangAt != 0) {
    // Hanging the left subtree below the right one can deepen the tree; the
    // other removals only lift a subtree.
    db.store.treeDepthBound = -1;
    // The parent takes the right subtree first, then the left one is hung
    // below its smallest node. A kill between the two writes leaves the
    // left subtree outside the tree, where its nodes still read by their
    // positions and are never removed (a search does not find them), so at
    // worst texts are stored twice and space leaks. The other order would
    // leave the left subtree reachable twice, and a later removal through
    // one of its parents would leave the other naming freed bytes.
    unlinked = Relink(db, parent, position, node.right);
    if (unlinked && !SetLink(db, hangAt, -1, node.left)) {
      Relink(db, parent, node.right, position);
      unlinked = false;
    }
  } else {
    unlinked = Relink(db, parent, position, node.right != 0 ? node.right : node.left);
  }
  if (unlinked) {
    ForgetNode(db, position);
    AddFreeArea(db, position, TextNodeSize);
    if (AreaInFile(db, node.textPosition, node.storedLength))
      AddFreeArea(db, node.textPosition, node.storedLength);
  } else {
    WriteNode(db, position, node);
  }
  UnlockDatabase(db);
  return 0;
}

namespace {

// Whether the tree is no deeper than the depth that asks for a rebalance.
// Inside a lock section the depth measured once is kept up to date by this
// handle's insertions and removals, so that the whole tree is not walked
// again for every maintenance.
bool ShallowEnough(Database& db, std::int32_t root) {
  if (DepthBoundKnown(db) && db.store.treeDepthBound <= RebalanceDepth) return true;
  std::int64_t budget = NodeBudget(db);
  const std::int32_t depth = MeasureDepth(db, root, 1, RebalanceDepth, budget);
  // A walk cut short by the budget (a damaged tree) teaches nothing.
  if (db.file.lockDepth > 0 && TreeRootKnown(db) && budget >= 0) db.store.treeDepthBound = depth;
  return depth <= RebalanceDepth;
}

}  // namespace

std::int32_t MaintainTextTree(Database& db, bool force) {
  std::int64_t now = platform::NowMs();
  if (!force && (now <= db.store.nextTreeMaintenance || db.store.textTreeChanges == 0)) return 0;
  std::int32_t root = ReadRoot(db);
  if (root > 0) {
    LockDatabase(db);
    TextNode r;
    if (ReadNode(db, root, r) && (force || !ShallowEnough(db, root))) {
      std::int64_t budget = NodeBudget(db);
      Rebalance(db, r.left, 0, budget);
      if (ReadNode(db, root, r)) Rebalance(db, r.right, 0, budget);
      db.store.treeDepthBound = -1;
    }
    UnlockDatabase(db);
  }
  db.store.textTreeChanges = 0;
  db.store.nextTreeMaintenance = platform::NowMs() + MaintenanceIntervalMs;
  return 0;
}

std::int32_t MeasureTreeDepth(Database& db, std::int32_t node, std::int32_t depth, std::int32_t limit) {
  std::int64_t budget = NodeBudget(db);
  return MeasureDepth(db, node, depth, limit, budget);
}

std::int32_t WalkTextTree(Database& db, std::int32_t node) {
  std::int64_t budget = NodeBudget(db);
  Walk(db, node, 1, budget);
  return 0;
}

std::int32_t MarkTextTree(Database& db) {
  std::int32_t root = ReadRoot(db);
  if (root == 0) return 0;
  LockDatabase(db);
  WalkTextTree(db, root);
  UnlockDatabase(db);
  return 0;
}

std::int32_t ReadPlainTextBytes(Database& db, TextRef ref, std::uint8_t* out, std::int32_t capacity) {
  if (ref.reference == 0 || ref.storedLength == 0) return 0;
  std::int32_t position = ref.reference;
  std::int32_t length = ref.storedLength;
  if (ref.reference < 0) {
    TextNode node;
    if (ref.reference == INT32_MIN || !ReadNode(db, -ref.reference, node) || node.textPosition < kHeaderReservedByte ||
        node.storedLength <= 0)
      return -1;
    position = node.textPosition;
    length = node.storedLength;
  }
  if (length < 0 || length > capacity || !AreaInFile(db, position, length)) return -1;
  if (ReadAt(db, position, out, length) != length) return -1;
  // A leading 0 byte marks a compressed text.
  if (out[0] == 0) return -1;
  return static_cast<std::int32_t>(std::find(out, out + length, std::uint8_t{0}) - out);
}

void ForgetTreeRoot(Database& db) { db.store.treeRootKnown = false; }
