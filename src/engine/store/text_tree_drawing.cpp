/*
 * Draws the shared-string tree on the current drawing output by walking it from a given node,
 * parent before children. `DrawTextTree` checks for an output and sets up a `TreeWalk`, which the
 * whole recursion shares. `DrawNode` labels a node, reads each child through `ReadDrawnNode` and
 * recurses. An unreadable child is skipped and only marks the walk as damaged, so the rest is
 * still drawn and the error is set once, at the end.
 */
#include "engine/store/text_tree_drawing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/store/blob.h"
#include "engine/database.h"
#include "engine/store/text_store.h"
#include "engine/upward_calls.h"
#include "platform/core/drawing_hooks.h"
#include "values/number_text.h"

namespace {

constexpr std::int32_t DrawnDepthLimit = 40;  // deeper nodes are counted only
constexpr std::int32_t LineTop = 10;          // below a node's top
constexpr std::int32_t LineBottom = 15;
constexpr std::int32_t LevelHeight = 20;
constexpr float SpreadShrink = 2.2f;          // per level
constexpr std::int32_t Black = 0x000000;
constexpr std::int32_t White = 0xFFFFFF;

// Nodes visited since the last "Elemente Im Baum" message, over all calls.
std::int32_t visitedNodes = 0;

struct TreeWalk {
  Database& db;
  std::int64_t budget;  // most nodes the file can hold: a loop ends here
  bool damaged = false;
};

// Each call uses up one unit of the budget, failed reads included. The end of the node is computed
// in 64 bits, because a position near 2^31 plus 15 would overflow 32 bits.
bool ReadDrawnNode(TreeWalk& walk, std::int32_t position, TextNode& node) {
  if (--walk.budget < 0 || position < kFileHeaderSize ||
      std::int64_t{position} + TextNodeSize > DatabaseFileLength(walk.db)) {
    walk.damaged = true;
    return false;
  }
  std::uint8_t bytes[TextNodeSize];
  if (ReadAt(walk.db, position, bytes, TextNodeSize) != TextNodeSize) {
    walk.damaged = true;
    return false;
  }
  node = ReadTextNodeBytes(bytes);
  return true;
}

std::int32_t DrawNode(TreeWalk& walk, std::int32_t position, const TextNode& node, std::int32_t x,
                      std::int32_t y, float spread, std::int32_t depth) {
  ++visitedNodes;
  if (depth < DrawnDepthLimit) {
    // A shared node is named by its negated position, so `-position` makes `ReadText` look the
    // text up through this node.
    const std::u16string label = ReadText(walk.db, -position, node.storedLength) + u"/" +
                                 FormatIntegerText(node.referenceCount);
    platform::DrawOutputText(x - platform::OutputTextWidth(label) / 2, y, label, Black, White);
  }
  std::int32_t deepest = depth;
  const std::int32_t children[2] = {node.left, node.right};
  for (int side = 0; side < 2; ++side) {
    if (children[side] == 0) continue;
    // No search goes deeper than its limit: a deeper tree has a loop.
    if (depth >= TextSearchLimit) {
      walk.damaged = true;
      continue;
    }
    TextNode child;
    if (!ReadDrawnNode(walk, children[side], child)) continue;
    // With spread 400 the children stand 100 pixels to each side; the next level gets 400 / 2.2,
    // about 182, so its children stand about 45 pixels away.
    const float offset = spread / 4;
    const std::int32_t childX =
        static_cast<std::int32_t>(std::lrint(side == 0 ? x - offset : x + offset));
    if (depth < DrawnDepthLimit) platform::DrawOutputLine(x, y + LineTop, childX, y + LineBottom, Black);
    deepest = std::max(deepest, DrawNode(walk, children[side], child, childX, y + LevelHeight,
                                         spread / SpreadShrink, depth + 1));
  }
  return deepest;
}

}  // namespace

std::int32_t DrawTextTree(Database& db, std::int32_t node, std::int32_t x, std::int32_t y,
                          float spread, std::int32_t depth) {
  if (!platform::HasDrawingOutput()) {
    SetError(db, ErrNoDrawingOutput);
    db.lastErrorText = u"Textbaum: keine Zeichenausgabe";
    return 0;
  }
  // A file of 65,734 bytes gives a budget of 4,383 reads. A negative length counts as 0.
  TreeWalk walk{db, std::max<std::int64_t>(DatabaseFileLength(db), 0) / TextNodeSize + 1};
  TextNode top;
  std::int32_t deepest = 0;
  if (ReadDrawnNode(walk, node, top)) deepest = DrawNode(walk, node, top, x, y, spread, depth);
  if (walk.damaged) {
    SetError(db, ErrDamagedData);
    db.lastErrorText = u"Textbaum";
  }
  // Calls with another depth add to the count without reporting it, so it appears in the next
  // message.
  if (depth == 1 && deepest != 0) {
    // A count for the person looking at the tree, no error.
    NotifyUser(u"Elemente Im Baum", FormatIntegerText(visitedNodes));
    visitedNodes = 0;
  }
  return deepest;
}
