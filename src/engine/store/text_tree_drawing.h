#pragma once
// A drawing of the shared-string tree for looking at its shape: every node
// as "text/reference count" centred over its place, a line to each child,
// the children a level (20 pixels) lower and closer together at each level.
// Nothing in the program calls it; it is there for the developer.
//
// What must stay true:
// 1. It only reads: no lock, no write; a damaged link ends the walk there
//    (`lastError` 93), a loop in the tree ends at the search limit's depth.
// 2. Nodes from depth 40 on are counted but not drawn.

#include <cstdint>

struct Database;


// Draws the subtree at `node` (a node position) on the current drawing
// output, its top centred at (x, y), the children spread / 4 to the left and
// right. Called with depth 1, it ends with the message "Elemente Im Baum"
// that gives the number of nodes visited since the last such message.
// Result: the deepest depth reached; 0 when the node cannot be read or
// there is no output (`lastError` says which).
std::int32_t DrawTextTree(Database& db, std::int32_t node, std::int32_t x, std::int32_t y,
                          float spread, std::int32_t depth);
