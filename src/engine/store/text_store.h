#pragma once
// Stored texts: every text of the database is written by `WriteText` and read
// by `ReadText`, in one of three forms: UTF-8 stored directly, a 0 byte and a
// Huffman stream stored directly, or a node of the file-wide shared-string
// tree (texts of 1 to 31 UTF-8 bytes), whose nodes count their references.
//
// What must stay true of the tree:
// 1. It is a search tree over the decoded texts, compared by UTF-16 code unit
//    as unsigned numbers (a prefix is the smaller); left = smaller texts.
// 2. Its root (header offset 39) holds "MODIFIED" with count -1 and is never
//    removed; a node whose count became -1 is permanent.
// 3. Only a holder of the file lock changes it; a change links a node only
//    after the node itself is written, and no removal or move unlinks a
//    subtree before the place it goes to has been found.
// 4. Nothing read from the file is trusted: every walk is bounded by the
//    4,000-node search limit or by the number of nodes the file can hold.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/store/text_ref.h"
#include "engine/stored_format.h"

struct Database;

// File format of one tree node, 15 bytes little-endian.
struct TextNode {
  std::int32_t left = 0;
  std::int32_t textPosition = 0;
  std::int8_t storedLength = 0;
  std::int16_t referenceCount = 0;  // -1 = permanent
  std::int32_t right = 0;
};

// A node as a lock section read it, with its decoded text once a search
// compared it (the text of a node never changes while the node lives): one
// slot of the handle's table of nodes, found by position. The text lies in
// the handle's kept-text chunks (StoreState), so that a slot stays small:
// the table of a large tree then takes a few megabytes of fresh memory
// where each slot's own room for 31 units took four times as much.
struct CachedTextNode {
  std::int32_t position = 0;    // 0: a free slot, -1: a forgotten node
  TextNode node;
  std::int8_t textLength = -1;  // -1: the text is not kept
  std::int8_t textRoom = 0;     // units the slot holds at `textAt`
  std::uint32_t textAt = 0;     // of its text in the kept-text chunks
};

inline constexpr int TextSearchLimit = 4000;

TextNode ReadTextNodeBytes(const std::uint8_t* p);
void WriteTextNodeBytes(std::uint8_t* p, const TextNode& node);

// The part of a text that is stored: up to its first U+0000 (stored texts
// end at their first 0 byte, and one that began with it would read as a
// compressed stream).
std::u16string_view StoredPart(std::u16string_view text);

// Stores the text and fills `out` (when given); returns the stored length.
std::int32_t WriteText(Database& db, std::u16string_view text, TextRef* out, bool direct);
// The text of a reference; the empty text for reference 0 or length 0. A
// shared node that names no stored text reads as the empty text too, with
// `lastError` ErrDamagedData and "Text nicht gefunden", told to the user as
// "FEHLER be readstring".
std::u16string ReadText(Database& db, std::int32_t reference, std::int32_t storedLength);
// Forgets the root of the shared-string tree read in this lock section and
// what was learnt of the tree from it: the next search reads it afresh (after
// the nodes were rewritten in another form).
void ForgetTreeRoot(Database& db);
// The UTF-8 bytes of a text stored plainly (directly or in a shared node, not
// compressed), at most `capacity` of them, into `out`: their number, 0 for
// the empty text, -1 when the text is compressed, longer or unreadable.
std::int32_t ReadPlainTextBytes(Database& db, TextRef ref, std::uint8_t* out, std::int32_t capacity);
// Releases the text: a direct area is freed, a node loses one reference.
std::int32_t FreeText(Database& db, std::int32_t reference, std::int32_t storedLength);
// Finds or inserts the shared node (reference count + 1); returns out.reference.
std::int32_t InternText(Database& db, std::u16string_view text, TextRef& out);

// Tree search from `start` (0 = the root, created when missing). Mode 0: the
// node when found (> 0), else -(the node it belongs under) with `outSide`
// -1 (left) or 1 (right). Mode 1 or a node position: the parent of the found
// node (0 when not found, when it is the start, or when it is not that
// node). 0 when the search gives up.
std::int32_t FindTextNode(Database& db, std::u16string_view text, int* outSide, std::int32_t mode,
                          std::int32_t start);

std::int32_t MaintainTextTree(Database& db, bool force);
std::int32_t MeasureTreeDepth(Database& db, std::int32_t node, std::int32_t depth, std::int32_t limit);
std::int32_t WalkTextTree(Database& db, std::int32_t node);
std::int32_t MarkTextTree(Database& db);
