#pragma once
// `RecordState`: the record layer's part of the database handle. Only the
// code of record/ writes a member of it. The record buffer, the predecessor
// map and the count of chain edits follow the file layer's counters
// `lockTakings` and `rollbacks`: TrustRecordCaches, called before any of
// them is read or written, voids what a lock taken or a rollback since the
// last look made stale.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/file/file_state.h"
#include "engine/record/recordset.h"

// How long a record read into the buffer outside the lock is trusted.
inline constexpr int64_t RecordReadTrustMs = 4000;

struct RecordState {
  // ---- The one-record buffer of the stored-table cursors (record/) ----
  std::vector<uint8_t> recordCache = std::vector<uint8_t>(kRecordCacheSize);
  int32_t recordCachePos = 0;       // 0 or -1: none
  int64_t recordCacheExpiry = 0;

  // ---- Predecessors in the record chains (record/: recordset.cpp, record_edit.cpp) ----
  PredecessorMap predecessors;
  std::uint32_t chainEdits = 0;     // chains this handle unlinked from or mended
  std::int64_t recordReads = 0;     // reads of record bytes by the cursors and edits

  // ---- Open recordsets (record/: recordset.cpp; table/ opens them) ----
  std::vector<std::unique_ptr<Recordset>> recordsets;  // the open recordsets
  Recordset* savedQueryRecordset = nullptr;            // lives in `recordsets`

  // ---- The file layer's counters as the caches above last followed them ----
  uint64_t lockTakingsSeen = 0;     // FileState::lockTakings
  uint64_t rollbacksSeen = 0;       // FileState::rollbacks
  uint64_t commitChangesSeen = 0;   // FileState::commitChanges
};

// Voids what the file layer's changes since the last call made stale: a
// lock section begun empties the record buffer (another process may have
// changed the record it holds); a rollback of the journal empties it and
// the predecessor map, and counts a chain edit, so that no recordset trusts
// what it knew of its chain.
inline void TrustRecordCaches(RecordState& records, const FileState& file) {
  if (records.lockTakingsSeen == file.lockTakings && records.rollbacksSeen == file.rollbacks &&
      records.commitChangesSeen == file.commitChanges) {
    return;
  }
  records.lockTakingsSeen = file.lockTakings;
  // Another process committed since the buffer was read.
  records.commitChangesSeen = file.commitChanges;
  records.recordCachePos = 0;
  if (records.rollbacksSeen != file.rollbacks) {
    records.rollbacksSeen = file.rollbacks;
    records.predecessors = PredecessorMap{};
    ++records.chainEdits;
  }
}
