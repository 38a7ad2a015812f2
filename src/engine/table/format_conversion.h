#pragma once
// Conversion of database files of the older format versions 0 to 3 to the
// current version 4, in place, step by step (0 to 1, 1 to 2, 2 to 3, 3 to
// 4). OpenDatabase runs it as the first opener, under the registration lock.
//
// The older layouts (little-endian; positions and `TextRef`s as today):
// - Version 0 table record, 2,869 bytes: bytes 0..36 as the `TableHeader`'s,
//   the type of column i at 37 + i, 256 `TextRef`s at 293 (entry 0 the
//   comment and default block references, entry i the name of column i),
//   the record length at 2,341, the int16 offset of column i at 2,345 + 2i,
//   the table name at 2,857 and the next table record at 2,865. Step 1
//   puts a `TableHeader` over its first 65 bytes and a `ColumnBlock` in a
//   block of its own; the other 2,804 bytes are freed.
// - Version 1 record: an int32 (dropped by step 3), the int32 next position
//   at 4, a deleted flag at 8 (1 = deleted), and per column 9 bytes at its
//   offset: a flag (1 = has a value) and 8 value bytes.
// - Version 2 record: bytes 0..7 as in version 1, the presence bitmap at 8
//   (bit 0 deleted, bit i column i), the values in their types' widths.
//   Version 3 records are version 2 without the first 4 bytes: today's.
// - Version 3 tree node, 18 bytes: left, text position, int32 stored length
//   (its first byte used), int16 reference count at 12, right at 14.
//
// What must stay true:
// 1. Header byte 43 says how far the file is converted. It is advanced after
//    each step has finished, never before, so that a file whose byte says 4
//    is whole; every other process refuses a file whose byte is not 4.
// 2. A kill at any write leaves a file that the next open converts to the
//    end. A step converts a table as a whole: its new records and column
//    block go to new places first, then one write of the table header names
//    them; that header carries a mark of the step in its use count, so that a
//    repeated step passes it. A tree node is rewritten in one write that puts
//    a mark into the 3 bytes behind the new node. The marks are cleared
//    before the version byte says 4 (the use counts go back to 0, as every
//    first opener leaves them).
// 3. What a step replaces is freed only after the version byte has passed the
//    step; a kill before that leaks the space and nothing else.
// 4. Nothing read is trusted: chains that leave the file or come back to a
//    place already seen, record lengths beyond the record buffer, offsets
//    beyond the record, column counts and types that no table can have stop
//    the conversion with ErrDamagedData before the table's first write; the
//    version byte stays at the last finished step. Deep trees are walked
//    without recursion.
// 5. An existing `SysQueries` gets its column TYP (type 3) before the version
//    byte says 4; when that fails the conversion fails with its error.

#include <cstdint>
#include <span>

struct Database;

// Whether `header` (at least 44 bytes) is a database header of a version
// that the conversion takes.
bool IsConvertibleHeader(std::span<const std::uint8_t> header);

// Converts the file from `fromVersion` (0..3) to 4. The caller holds the
// lock and has the file to itself. False, with `lastError` and
// `lastErrorText`, when the file cannot be converted.
bool ConvertOlderFormat(Database& db, int fromVersion);

// Step 4 for the node at `node` and all nodes below it: each 18-byte node
// becomes a 15-byte `TextNode` in its place. Nodes converted already are
// passed. Returns the number of nodes rewritten, -1 (with ErrDamagedData)
// when a link leaves the file or the walk meets a node twice.
std::int32_t ConvertStringTreeNodes(Database& db, std::int32_t node);

// Gives `SysQueries` its column TYP (type 3) by table restructuring. 0, or
// the error code (also in `lastError`, with a text that names TYP).
std::int32_t AddSavedQueryTypeColumn(Database& db);
