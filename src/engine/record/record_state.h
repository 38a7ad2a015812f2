#pragma once
// `RecordState`: the record layer's part of the database handle.
//
// What must stay true:
// 1. Only the code of record/ writes a member of it.
// 2. The record buffer, the predecessor map and the count of chain edits keep
//    the file layer's stamps of kinds RecordBuffer and Chains:
//    TrustRecordCaches, called before any of them is read or written, voids
//    what a lock taken, a commit seen or a rollback since the last look made
//    stale. The buffer's kind covers every change the chains' kind does.
// 3. `recordCachePos` names the record the buffer holds, 0 or -1 for none; a
//    record read outside the lock is trusted until `recordCacheExpiry`.
// 4. `rowOwner`, where set, lives in `recordsets` and is the one cursor whose
//    row snapshot the buffer holds, taken at `rowOwnerPos`; before the
//    buffer is overwritten the owner keeps a copy of its own
//    (ReleaseRecordBuffer).
// 5. `rowEdits` counts this handle's writes of records and only grows: a
//    snapshot taken before one of them is not used after it.
// 6. `lastAppend` is trusted only while both its stamps hold.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/file/file_state.h"
#include "engine/record/recordset.h"
#include "engine/record/table_layout.h"

// How long a record read into the buffer outside the lock is trusted.
inline constexpr int64_t RecordReadTrustMs = 4000;

struct RecordState {
  // ---- The one-record buffer of the stored-table cursors (record/) ----
  std::vector<uint8_t> recordCache = std::vector<uint8_t>(RecordBufferSize);
  int32_t recordCachePos = 0;       // 0 or -1: none
  int64_t recordCacheExpiry = 0;

  // ---- Predecessors in the record chains (record/: recordset.cpp, record_edit.cpp) ----
  PredecessorMap predecessors;
  std::uint32_t chainEdits = 0;     // chains this handle unlinked from or mended
  std::int64_t recordReads = 0;     // reads of record bytes by the cursors and edits

  // ---- Open recordsets (record/: recordset.cpp; table/ opens them) ----
  std::vector<std::unique_ptr<Recordset>> recordsets;  // the open recordsets
  Recordset* savedQueryRecordset = nullptr;            // lives in `recordsets`

  // The recordset whose row snapshot the buffer holds (none: nobody's), and
  // the record position it was taken at. Lives in `recordsets`.
  Recordset* rowOwner = nullptr;
  int32_t rowOwnerPos = 0;
  // Counts this handle's own writes of records: a row snapshot taken before
  // one of them is not used after it.
  uint64_t rowEdits = 0;

  // ---- What this handle's last append under the lock left (record/: record_edit.cpp) ----
  // The header of the table it appended to, as it stored it, and the head of
  // the record it linked last. Trusted only inside the lock section the append
  // ran in (`section`) and while no byte changed since the counters' write
  // (`bytes`): nobody, this handle included, wrote since, so the file holds
  // exactly these bytes and the next append need not read them.
  struct LastAppend {
    int32_t tablePosition = 0;  // 0: none
    TableHeader header;
    std::array<uint8_t, RecordHeadSize> lastHead{};
    FileStamp section;  // LockSection
    FileStamp bytes;    // SectionBytes
  };
  LastAppend lastAppend;

  // ---- The file layer's stamps as the caches above last followed them ----
  FileStamp bufferSeen = FreshFileStamp(StampKind::RecordBuffer);  // the record buffer
  FileStamp chainsSeen = FreshFileStamp(StampKind::Chains);        // predecessors, chain edits
};

// TrustRecordCaches' part once the buffer's stamp stopped holding, out of
// the way of every read.
[[gnu::cold, gnu::noinline]] inline void FollowRecordStamps(RecordState& records, const FileState& file) {
  records.bufferSeen = TakeFileStamp(file, StampKind::RecordBuffer);
  records.recordCachePos = 0;
  if (!records.chainsSeen.Holds(file)) {
    records.chainsSeen = TakeFileStamp(file, StampKind::Chains);
    records.predecessors = PredecessorMap{};
    ++records.chainEdits;
  }
}
// Voids what the file layer's changes since the last call made stale: a
// lock section begun empties the record buffer (another process may have
// changed the record it holds); a rollback of the journal empties it and
// the predecessor map, and counts a chain edit, so that no recordset trusts
// what it knew of its chain.
inline void TrustRecordCaches(RecordState& records, const FileState& file) {
  // The buffer's kind covers every change the chains' kind does: while it
  // holds, so do the chains.
  if (!records.bufferSeen.Holds(file)) FollowRecordStamps(records, file);
}

// Before the record buffer's bytes are overwritten: a cursor that still
// stands on the row whose snapshot they are keeps a copy of its own.
inline void ReleaseRecordBuffer(RecordState& records) {
  Recordset* owner = records.rowOwner;
  if (owner == nullptr) return;
  records.rowOwner = nullptr;
  RowSnapshot& row = owner->walk.row;
  if (row.kept || row.position == 0 || row.position != records.rowOwnerPos || owner->cursor != row.position) return;
  const auto size = static_cast<std::size_t>(std::clamp<int32_t>(owner->rowSize, 0, RecordBufferSize));
  assert(records.recordCache.size() >= size && "the record buffer holds a whole row");
  row.bytes.assign(records.recordCache.begin(), records.recordCache.begin() + static_cast<std::ptrdiff_t>(size));
  row.kept = true;
}

// PinRowSnapshot without the sizing of the columns' marks, which the first
// value read does: a walk pins every row it steps on. `commits` is a stamp
// of kind Commits of the file as the record buffer holds it.
inline void PinRowSnapshotUnsized(RecordState& records, Recordset& rs, FileStamp commits, bool kept = false) {
  RowSnapshot& row = rs.walk.row;
  row.commits = commits;
  row.edits = records.rowEdits;
  row.kept = kept;
  row.outside = false;
  row.given = false;
  if (++row.serial == 0) row.serial = 1;
  row.position = rs.cursor;
  if (kept) return;
  assert(rs.cursor != 0 && "the buffer is a snapshot of a row the cursor stands on");
  records.rowOwner = &rs;
  records.rowOwnerPos = rs.cursor;
}

// Makes the record buffer, which holds the cursor's record as the file held
// it at `commits` (a stamp of kind Commits), the snapshot of the cursor's
// row; with `kept`, the bytes the cursor holds of its own (`row.bytes`), and
// the buffer keeps its owner.
inline void PinRowSnapshot(RecordState& records, Recordset& rs, FileStamp commits, bool kept = false) {
  RowSnapshot& row = rs.walk.row;
  if (row.columnsRead.size() < rs.columns.size()) row.columnsRead.resize(rs.columns.size(), 0);
  PinRowSnapshotUnsized(records, rs, commits, kept);
}

// This handle writes a record: no row snapshot taken before is used again.
inline void NoteRecordsWritten(RecordState& records) { ++records.rowEdits; }
