#pragma once
// The rollback journal of a database file: what makes every outermost lock
// section all or nothing when its process is killed in the middle of it.
//
// The journal is a file beside the database (its path plus "-journal").
// Before a section first writes bytes that existed when it began, the
// journal holds their old contents (each byte once per section), together
// with the file's length at the start of the section; only then do those
// bytes reach the database file. When the section's last write has reached
// the file, one write makes the journal invalid (the section is committed)
// and only then is the lock released. Whoever takes the lock next finds a
// valid journal only after a section that did not finish: it writes the old
// contents back before it reads anything under the lock.
//
// Layout: segments one after another from offset 0, each written in one
// write, each one batch of old contents:
//   0  u64 magic "VRNJRNL1"      20 i64 the file's length at the start
//   8  u64 section number         28 u32 record count
//   16 u32 index in the section   32 u32 payload bytes
//   36 u64 checksum over bytes 0..35 and the payload
//   44 records: i32 position, i32 length, the old bytes
// A segment counts only with the right magic, the section number of the
// first segment, the next index and a checksum that holds: a segment torn
// by a kill while it was written is never used, and nothing was written
// under it yet. The space a killed section added at the end of the file is
// left behind unused (it leaks until a free-area scan finds it).
//
// Not journalled: the lock bytes 4..16 of the header and the commit number
// 17..20 (the lock protocol's, written directly and never put back: the
// number moves on across a rollback), and the large-object file, whose
// deletions wait for the commit instead (DeleteBigDataAfterCommit).
//
// The order on disk: a power cut keeps what was synced and any part of
// what was written since, so every outermost section that changes the file
// syncs in this order:
// 1. The journal's segments of the section are synced before any byte they
//    cover is overwritten in the database file: one sync after the last
//    segment written before such a write, however many segments it serves
//    (a segment is checksummed, so one the cut tore is never used).
// 2. Every write of the section to the database file, and every large
//    object it wrote into the large-object file, is synced before the
//    journal is made invalid.
// 3. The journal's invalidation (or its cut) is synced before the
//    outermost UnlockDatabase returns: a section that reported success is
//    never rolled back by a later recovery.
// 4. Before the first of a handle's sections relies on its journal, the
//    journal's folder is synced, so that a journal created by whoever
//    opened the file first is on the disk by its name. A large-object file
//    is created whole (its header synced, then its folder) before any
//    object goes into it.
// 5. A section that wrote nothing to the database file and no large
//    object syncs nothing; a read never syncs. The lock bytes and the
//    commit number are never synced: what a cut leaves of them, the next
//    first opener or lock taker sets right.
// The recovery follows 2 and 3 itself: what it writes back is synced
// before it makes the journal invalid, and that invalidation is synced; a
// cut in between leaves the journal valid, and the recovery is done again.
// Large objects let go of are deleted only after the invalidation is
// synced: a rollback never finds a record naming a deleted object.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Database;

// The journal's path for a database path.
std::u16string JournalPathFor(std::u16string_view databasePath);

// Opens (or creates) the database's journal for the handle. False when it
// cannot be opened for reading and writing.
bool OpenJournal(Database& db, std::u16string_view databasePath);

// Puts the journal's name in its folder on the disk, once per handle: what
// must hold before the file's bytes are written beside a journal that this
// open may have created. False when the folder could not be synced.
bool SyncJournalFolder(Database& db);

// Notes the file's length before the first write of a section.
void NoteSectionStart(Database& db);

// Before a held write puts its bytes into the page cache (whose pages the
// caller has made cached): keeps the old contents of the bytes of
// [position, position + length) below the section's starting length that
// the journal lacks, from the cache, for the release's segment.
void KeepOldContents(Database& db, int64_t position, int64_t length);

// Before the first write of a release: puts the old contents kept for its
// batch into the journal, in one segment. False (with lastError) when that
// failed; then none of the batch may be written. When every byte of the
// batch was kept (or covered before), the release's writes need no more
// old contents until EndRelease.
bool JournalKeptContents(Database& db);
void EndRelease(Database& db);

// Before one write of [position, position + length): puts the old contents
// of its bytes that the journal lacks into it, read from the file (which
// the section has not written them in yet). False (with lastError) when
// that failed; then the write must not be made.
bool JournalRange(Database& db, int64_t position, int64_t length);

// Just before a write of [position, position + length) of the section
// reaches the database file: the journal's segments are synced first when
// it overwrites bytes the section began with and a segment written since
// the last sync may cover them (rule 1). False (with lastError) when the
// sync failed; then the write must not be made.
bool SyncJournalBeforeWrite(Database& db, int64_t position, int64_t length);

// A large object was written into the large-object file for the open (or
// the next) section: the section's end syncs that file before it commits.
void NoteBigDataWritten(Database& db);

// Whether the journal holds the old contents of every byte of
// [position, position + length) below the section's starting length (true
// without a journal or an open section): what must hold before a write
// reaches those bytes of the file.
bool JournalHoldsOldContents(const Database& db, int64_t position, int64_t length);

// Marks the section as failed: a write of it may be missing from the file.
void NoteSectionFailed(Database& db);

// The end of a section, its writes all in the file: syncs them, commits it
// (one write that makes the journal invalid, then synced) and deletes the
// large objects it let go of. A failed section is rolled back instead, and
// so is one whose writes could not be synced. False when the journal could
// not be made invalid, a sync failed or the rollback failed.
bool EndJournalSection(Database& db);

// Before anything is read under a newly taken lock: a valid journal is
// written back and made invalid, and what the handle knew of the file is
// dropped. 0 when there was nothing to do, 1 when a section was rolled back,
// -1 (with lastError) when the journal could not be read or written back.
int32_t RecoverFromJournal(Database& db);

// The last user of the database closes it: the open section's commit cuts
// the journal file to length 0 (the file stays, as another opener may hold
// it open already), so that no old contents of rows linger beside the
// database. A kill before the commit leaves the journal whole.
void CutJournalAfterCommit(Database& db);

// Deletes a large object once nothing can roll back the section that let go
// of it; at once when no section is open or the handle has no journal.
void DeleteBigDataAfterCommit(Database& db, int32_t id);

// Called before every write to the journal file, like the database's
// before-write hook (position: the offset in the journal).
using BeforeJournalWriteHook = void (*)(Database& db, int32_t position, const uint8_t* buffer, int32_t length);
void SetBeforeJournalWriteHook(BeforeJournalWriteHook hook);
