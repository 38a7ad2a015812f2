#pragma once
// The calls a lower layer folder of the engine makes into a higher one.
// Every arrow between the folders points down (file, store, record, table):
// a lower folder never names a higher one, so where it must reach up it
// calls through an entry here. The top of src/engine, which may name every
// folder, fills the entries (layer_calls.cpp): they hold their functions
// when the program is linked, before any code runs, so no start call is
// needed and a test program that links the engine has them too.
//
// What must stay true:
// 1. An entry that is empty (a test took it away) makes the operation that
//    needed it fail with `lastError` ErrLayerCallMissing and a text that
//    names the missing call, in the safe way its comment names; it never
//    reports a success it did not have.
// 2. Entries are replaced only by tests, before any other thread runs.

#include <cstdint>
#include <string_view>

struct Database;
struct LiveBlocks;
struct Recordset;


struct LayerCalls {
  // Free space (file/) asks the record layer for the blocks every table
  // shows without a walk of its records: what an entry of the header's
  // free-area pool must stay clear of (FindLiveBlocks). Empty: no entry can
  // be told sound, so every entry is dropped (its space leaks, nothing is
  // overwritten).
  LiveBlocks (*findLiveBlocks)(Database& db) = nullptr;
  // Closing a recordset (record/) hands each source of a linked table back
  // to the table layer, which lowers the use of the attached database and
  // closes it with its last use (ReleaseLinkedSource). Empty: the source is
  // closed, and the attached database stays open until its owner closes.
  void (*releaseLinkedSource)(Database& db, Recordset* source) = nullptr;
  // The journal (file/) deletes a large object once the section that let go
  // of it is committed, through the store layer (DeleteBigData). Empty: the
  // object stays in the large-object file, named by nothing (space leaks).
  std::int32_t (*deleteBigData)(std::u16string_view path, std::int32_t id) = nullptr;
};

const LayerCalls& EngineLayerCalls();
// Puts other entries in place (tests of a missing entry); returns those
// that were in place.
LayerCalls ReplaceEngineLayerCalls(const LayerCalls& calls);
