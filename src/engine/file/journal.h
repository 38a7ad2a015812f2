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
// Durability against power loss is not aimed at: nothing is synced.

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

// Whether the journal holds the old contents of every byte of
// [position, position + length) below the section's starting length (true
// without a journal or an open section): what must hold before a write
// reaches those bytes of the file.
bool JournalHoldsOldContents(const Database& db, int64_t position, int64_t length);

// Marks the section as failed: a write of it may be missing from the file.
void NoteSectionFailed(Database& db);

// The end of a section, its writes all in the file: commits it (one write
// that makes the journal invalid) and deletes the large objects it let go
// of. A failed section is rolled back instead. False when the journal
// could not be made invalid or the rollback failed.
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
