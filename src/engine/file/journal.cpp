// The rollback journal (see journal.h for its layout and its promise).
//
// What must stay true:
// 1. A byte below the section's starting length reaches the database file
//    only after its old contents are in a segment of the journal that was
//    written whole (WritePhysical asks JournalRange before every write).
//    The one exception: a joined run of a release rewrites the bytes between
//    its writes as the file already holds them (ordered_runs.h), so those
//    bytes do not change and need no old contents.
// 2. The old contents of a held write's bytes are copied from the page cache
//    when the batch first takes them (KeepOldContents): until then no write
//    of the section has changed them, and the cache holds what the file
//    does. The old contents of any other byte come from the file itself: a
//    byte not yet covered was not yet written in the section, so the file
//    still holds it as it was.
// 3. The journal is made invalid only after the section's last write; the
//    lock is released only after that.
// 4. Recovery writes back every valid segment, then makes the journal
//    invalid: a recovery that is itself killed is simply done again.
// 5. The order on disk (journal.h): a byte below the section's starting
//    length is written to the database file only while every segment
//    written is synced (`syncedEnd == end`, SyncJournalBeforeWrite, which
//    WriteToFile asks before every write); the journal is made invalid only
//    with neither the database file nor the large-object file unsynced; the
//    invalidation is synced before EndJournalSection returns, and only then
//    are let-go large objects deleted.

#include "engine/file/journal.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

#include <unistd.h>

#include "engine/database.h"
#include "engine/file/file_lock.h"
#include "engine/file/page_cache.h"
#include "engine/layer_calls.h"
#include "engine/le_bytes.h"
#include "platform/core/file.h"

namespace {

constexpr uint64_t kJournalMagic = 0x314C4E524A4E5256ull;  // "VRNJRNL1"
constexpr int32_t kSegmentHeaderSize = 44;
constexpr int32_t kRecordHeadSize = 8;
// The lock protocol's header bytes are never put back, nor the commit
// number behind them: it only moves on, also across a rollback.
constexpr int64_t kLockBytesStart = kHeaderUserMask;
constexpr int64_t kLockBytesEnd = kHeaderCommitNumber + kHeaderCommitNumberSize;
// A journal that grew beyond this in a section is cut at its commit.
constexpr int64_t kCutJournalAbove = 1 << 20;
// Old contents read from the file in one read when this close together.
constexpr int64_t kReadGap = 16384;
constexpr int64_t kReadLimit = 1 << 20;

BeforeJournalWriteHook beforeJournalWrite = nullptr;

uint64_t Mix(uint64_t h, uint64_t word) {
  h ^= word;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

uint64_t Checksum(const uint8_t* head, const uint8_t* payload, size_t payloadLength) {
  uint64_t h = 0x6A09E667F3BCC909ull;
  auto feed = [&h](const uint8_t* p, size_t n) {
    for (; n >= 8; p += 8, n -= 8) h = Mix(h, ReadU64(p));
    uint64_t tail = 0;
    for (size_t i = 0; i < n; ++i) tail |= uint64_t{p[i]} << (8 * i);
    h = Mix(h, tail ^ (uint64_t{n} << 56));
  };
  feed(head, 36);
  feed(payload, payloadLength);
  return Mix(h, payloadLength);
}

uint64_t NewSectionNumber() {
  static uint64_t next = [] {
    std::random_device device;
    const uint64_t seed = (uint64_t{device()} << 32) ^ device() ^
                          static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (static_cast<uint64_t>(getpid()) << 20);
    return seed | 1;
  }();
  // The clock goes into every number: a process forked from this one
  // carries the same state, and the segments a committed section left
  // behind its first one must never read as the next section's.
  const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  next = Mix(next, 0x2545F4914F6CDD1Dull ^ now) | 1;
  return next;
}

bool WriteJournal(Database& db, int64_t position, const uint8_t* bytes, size_t length) {
  if (beforeJournalWrite != nullptr) {
    beforeJournalWrite(db, static_cast<int32_t>(position), bytes, static_cast<int32_t>(length));
  }
  return platform::WriteFileAt(*db.file.journal.file, position, std::span<const uint8_t>(bytes, length));
}

// Calls `visit(from, to)` for each part of [start, end) that `ranges` lacks,
// in order of position.
template <typename Visit>
void ForEachGap(const ByteRanges& ranges, int64_t start, int64_t end, Visit visit) {
  const auto& ends = ranges.ends;
  auto it = ends.upper_bound(start);
  if (it != ends.begin()) --it;
  int64_t at = start;
  for (; it != ends.end() && it->first < end && at < end; ++it) {
    if (it->second <= at) continue;
    if (it->first > at) visit(at, it->first);
    at = std::max(at, it->second);
  }
  if (at < end) visit(at, end);
}

// Empties a buffer of segment bytes; one that grew past 4 MB gives its
// memory back, so that one large section does not keep it for good.
void EmptySegmentBuffer(std::vector<uint8_t>& bytes) {
  if (bytes.capacity() > (1u << 22)) {
    std::vector<uint8_t>().swap(bytes);
  } else {
    bytes.clear();
  }
}

// Appends the head of one record of old contents to a segment's bytes (room
// for the segment's head first); returns where its `length` bytes go.
uint8_t* AddRecord(std::vector<uint8_t>& segment, uint32_t& records, int64_t position, int64_t length) {
  if (segment.empty()) segment.resize(kSegmentHeaderSize);
  const size_t at = segment.size();
  segment.resize(at + kRecordHeadSize + static_cast<size_t>(length));
  WriteI32(segment.data() + at, static_cast<int32_t>(position));
  WriteI32(segment.data() + at + 4, static_cast<int32_t>(length));
  ++records;
  return segment.data() + at + kRecordHeadSize;
}

// Writes one segment: `out` holds its records behind room for its head,
// `ranges` the bytes they hold the old contents of, which from now on count
// as covered.
bool WriteSegment(Database& db, std::vector<uint8_t>& out, uint32_t records, ByteRanges& ranges) {
  JournalState& j = db.file.journal;
  if (j.segments == 0) {
    j.section = NewSectionNumber();
    j.end = 0;
  }
  const size_t payload = out.size() - kSegmentHeaderSize;
  uint8_t* head = out.data();
  WriteU64(head, kJournalMagic);
  WriteU64(head + 8, j.section);
  WriteU32(head + 16, j.segments);
  WriteU64(head + 20, static_cast<uint64_t>(j.startLength));
  WriteU32(head + 28, records);
  WriteU32(head + 32, static_cast<uint32_t>(payload));
  WriteU64(head + 36, Checksum(head, head + kSegmentHeaderSize, payload));
  if (!WriteJournal(db, j.end, out.data(), out.size())) {
    SetError(db, ErrFileAccess, u"Journal kann nicht geschrieben werden");
    return false;
  }
  j.end += static_cast<int64_t>(out.size());
  ++j.segments;
  if (j.covered.ends.empty()) {
    j.covered.ends.swap(ranges.ends);
  } else {
    for (const auto& [start, end] : ranges.ends) AddByteRange(j.covered, start, end);
  }
  return true;
}

// Writes one segment of old contents for the parts in `needed`, read from
// the file (nothing of the section has written them yet).
bool WriteSegmentFromFile(Database& db, ByteRanges& needed) {
  JournalState& j = db.file.journal;
  std::vector<uint8_t>& out = j.staging;
  out.clear();
  uint32_t records = 0;
  // Nearby parts are read from the file together.
  std::vector<uint8_t> span;
  for (auto it = needed.ends.begin(); it != needed.ends.end();) {
    const int64_t spanStart = it->first;
    auto last = it;
    int64_t spanEnd = it->second;
    for (auto next = std::next(it); next != needed.ends.end() && next->first - spanEnd <= kReadGap &&
                                    next->second - spanStart <= kReadLimit;
         ++next) {
      last = next;
      spanEnd = next->second;
    }
    span.resize(static_cast<size_t>(spanEnd - spanStart));
    ++j.oldContentReads;
    int64_t got = platform::ReadFileAt(*db.file.descriptor, spanStart, span);
    if (got < 0) {
      SetError(db, ErrFileAccess, u"Journal: alter Inhalt nicht lesbar");
      return false;
    }
    std::memset(span.data() + got, 0, span.size() - static_cast<size_t>(got));
    for (auto piece = it;; ++piece) {
      const int64_t length = piece->second - piece->first;
      std::memcpy(AddRecord(out, records, piece->first, length), span.data() + (piece->first - spanStart),
                  static_cast<size_t>(length));
      if (piece == last) break;
    }
    it = std::next(last);
  }
  const bool written = WriteSegment(db, out, records, needed);
  EmptySegmentBuffer(out);
  return written;
}

void ClearKept(JournalState& j) {
  j.keptRecords = 0;
  j.keptMissed = false;
  j.releaseCovered = false;
  j.keptRanges.ends.clear();
  EmptySegmentBuffer(j.kept);
}

// Makes the journal invalid: its first magic overwritten, or the whole
// file cut when it grew large.
bool InvalidateJournal(Database& db, int64_t length) {
  if (length > kCutJournalAbove) {
    if (beforeJournalWrite != nullptr) beforeJournalWrite(db, 0, nullptr, 0);
    return platform::SetFileLength(*db.file.journal.file, 0);
  }
  const uint8_t zeros[8] = {};
  return WriteJournal(db, 0, zeros, 8);
}

void ResetSection(JournalState& j) {
  j.startLength = -1;
  j.covered.ends.clear();
  j.segments = 0;
  j.end = 0;
  j.syncedEnd = 0;
  j.failed = false;
  ClearKept(j);
}

// Syncs the journal file; before a section first relies on it, its folder
// as well, so that the journal is found by its name after a cut.
bool SyncJournal(Database& db, bool withFolder) {
  JournalState& j = db.file.journal;
  if (withFolder && !j.folderSynced) {
    if (!platform::FlushFolder(j.folder)) return false;
    j.folderSynced = true;
  }
  if (!platform::FlushFile(*j.file)) return false;
  j.syncedEnd = j.end;
  return true;
}

bool SyncDatabaseFile(Database& db) {
  JournalState& j = db.file.journal;
  if (!j.databaseUnsynced) return true;
  if (!db.file.descriptor || !platform::FlushFile(*db.file.descriptor)) return false;
  j.databaseUnsynced = false;
  return true;
}

// The large-object file is opened by its operations one at a time; it is
// opened here only for its sync, which reaches whatever any handle of the
// file wrote. A file that is gone has nothing to sync.
bool SyncBigDataFile(Database& db) {
  JournalState& j = db.file.journal;
  if (!j.bigDataUnsynced) return true;
  if (!db.file.bigDataPath.empty() && platform::FileExists(db.file.bigDataPath)) {
    const std::unique_ptr<platform::File> file =
        platform::OpenFile(db.file.bigDataPath, platform::FileAccess::ReadOnly, platform::FileShare::Shared);
    if (!file || !platform::FlushFile(*file)) return false;
  }
  j.bigDataUnsynced = false;
  return true;
}

struct Segment {
  std::vector<uint8_t> payload;
  uint32_t records = 0;
};

// Reads the valid segments of the journal; `found` tells whether the first
// one had the journal's magic at all.
bool ReadSegments(Database& db, std::vector<Segment>& segments, bool& found, int64_t& journalLength) {
  platform::File& file = *db.file.journal.file;
  found = false;
  uint8_t head[kSegmentHeaderSize];
  const int64_t got = platform::ReadFileAt(file, 0, head);
  if (got < 0) return false;
  if (got < 8 || ReadU64(head) != kJournalMagic) return true;
  found = true;
  journalLength = platform::FileLength(file);
  if (journalLength < 0) return false;
  uint64_t section = 0;
  int64_t at = 0;
  for (uint32_t index = 0;; ++index) {
    if (at + kSegmentHeaderSize > journalLength) break;
    if (index > 0 && platform::ReadFileAt(file, at, head) != kSegmentHeaderSize) break;
    if (index == 0 && got != kSegmentHeaderSize) break;
    if (ReadU64(head) != kJournalMagic || ReadU32(head + 16) != index) break;
    if (index == 0) section = ReadU64(head + 8);
    if (ReadU64(head + 8) != section) break;
    const uint32_t payload = ReadU32(head + 32);
    if (at + kSegmentHeaderSize + int64_t{payload} > journalLength) break;
    Segment segment;
    segment.payload.resize(payload);
    segment.records = ReadU32(head + 28);
    if (platform::ReadFileAt(file, at + kSegmentHeaderSize, segment.payload) != int64_t{payload}) break;
    if (Checksum(head, segment.payload.data(), payload) != ReadU64(head + 36)) break;
    segments.push_back(std::move(segment));
    at += kSegmentHeaderSize + payload;
  }
  return true;
}

// Writes [position, position + length) back, less the lock bytes.
bool PutBack(Database& db, int64_t position, const uint8_t* bytes, int64_t length) {
  const int64_t end = position + length;
  auto write = [&](int64_t from, int64_t to) {
    if (from >= to) return true;
    return platform::WriteFileAt(*db.file.descriptor, from,
                                 std::span<const uint8_t>(bytes + (from - position), static_cast<size_t>(to - from)));
  };
  return write(position, std::min(end, kLockBytesStart)) &&
         write(std::max(position, kLockBytesEnd), end);
}

// The large-object file belongs to the store layer above: its deletion is
// passed in (layer_calls.h). Without it the object stays in its file, named
// by nothing: space leaks, nothing that is still named goes.
void DeleteLetGoBigData(Database& db, int32_t id) {
  const LayerCalls& calls = EngineLayerCalls();
  if (calls.deleteBigData == nullptr) {
    SetError(db, ErrLayerCallMissing, u"Aufruf fehlt: Großobjekt löschen (deleteBigData)");
    return;
  }
  calls.deleteBigData(db.file.bigDataPath, id);
}

}  // namespace

std::u16string JournalPathFor(std::u16string_view databasePath) {
  return std::u16string(databasePath) + u"-journal";
}

bool OpenJournal(Database& db, std::u16string_view databasePath) {
  JournalState& j = db.file.journal;
  j.file = platform::OpenFile(JournalPathFor(databasePath), platform::FileAccess::ReadWrite,
                              platform::FileShare::Shared);
  ResetSection(j);
  // Whoever created the journal may not have synced its folder yet.
  j.folder = platform::FolderPart(databasePath);
  j.folderSynced = false;
  j.databaseUnsynced = false;
  j.bigDataUnsynced = false;
  return j.file != nullptr;
}

bool SyncJournalFolder(Database& db) {
  JournalState& j = db.file.journal;
  if (!j.file) return false;
  if (j.folderSynced) return true;
  if (!platform::FlushFolder(j.folder)) return false;
  j.folderSynced = true;
  return true;
}

void NoteSectionStart(Database& db) {
  JournalState& j = db.file.journal;
  if (!j.file || j.startLength >= 0 || db.file.lockDepth <= 0) return;
  j.startLength = DatabaseFileLength(db);
  if (j.startLength < 0) j.startLength = kMaxFilePosition + 1;  // every byte journalled
}

void KeepOldContents(Database& db, int64_t position, int64_t length) {
  JournalState& j = db.file.journal;
  if (!j.file || j.startLength <= 0 || position >= j.startLength) return;
  const int64_t end = std::min(position + length, j.startLength);
  auto keep = [&](int64_t from, int64_t to) {
    uint8_t* into = AddRecord(j.kept, j.keptRecords, from, to - from);
    if (CopyFromCache(db, from, into, static_cast<int32_t>(to - from))) {
      AddByteRange(j.keptRanges, from, to);
      return;
    }
    // Not cached after all: the release reads these from the file.
    j.kept.resize(j.kept.size() - kRecordHeadSize - static_cast<size_t>(to - from));
    --j.keptRecords;
    j.keptMissed = true;
  };
  // Mostly the bytes are wholly new to the section, or kept already (the
  // table's counters, written again and again).
  const bool inCovered = OverlapsByteRanges(j.covered, position, end);
  // Bytes an earlier batch of the section journalled already (the counters
  // of a run of deletes, once the walk made it write a batch) need nothing.
  if (inCovered && InsideByteRanges(j.covered, position, end)) return;
  if (!inCovered && InsideByteRanges(j.keptRanges, position, end)) return;
  if (!inCovered && !OverlapsByteRanges(j.keptRanges, position, end)) {
    keep(position, end);
    return;
  }
  std::vector<std::pair<int64_t, int64_t>> parts;
  ForEachGap(j.covered, position, end, [&](int64_t from, int64_t to) {
    ForEachGap(j.keptRanges, from, to, [&](int64_t a, int64_t b) { parts.push_back({a, b}); });
  });
  for (const auto& [from, to] : parts) keep(from, to);
}

bool JournalKeptContents(Database& db) {
  JournalState& j = db.file.journal;
  if (!j.file) return true;
  const bool whole = !j.keptMissed;
  const bool written = j.keptRecords == 0 || WriteSegment(db, j.kept, j.keptRecords, j.keptRanges);
  ClearKept(j);
  if (!written) {
    j.failed = true;
    return false;
  }
  j.releaseCovered = whole;
  return true;
}

void EndRelease(Database& db) { db.file.journal.releaseCovered = false; }

bool JournalRange(Database& db, int64_t position, int64_t length) {
  JournalState& j = db.file.journal;
  if (!j.file || j.releaseCovered || j.startLength <= 0 || position >= j.startLength) return true;
  const int64_t end = std::min(position + length, j.startLength);
  if (InsideByteRanges(j.covered, position, end)) return true;
  ByteRanges needed;
  ForEachGap(j.covered, position, end, [&needed](int64_t from, int64_t to) { AddByteRange(needed, from, to); });
  if (WriteSegmentFromFile(db, needed)) return true;
  j.failed = true;
  return false;
}

bool SyncJournalBeforeWrite(Database& db, int64_t position, int64_t length) {
  JournalState& j = db.file.journal;
  j.databaseUnsynced = true;
  // Bytes the section added past its starting length are reached only
  // through bytes it began with, which wait for this sync.
  if (!j.file || j.syncedEnd == j.end || position >= j.startLength || length <= 0) return true;
  if (SyncJournal(db, true)) return true;
  SetError(db, ErrFileAccess, u"Journal kann nicht auf die Platte geschrieben werden");
  j.failed = true;
  return false;
}

void NoteBigDataWritten(Database& db) { db.file.journal.bigDataUnsynced = true; }

bool JournalHoldsOldContents(const Database& db, int64_t position, int64_t length) {
  const JournalState& j = db.file.journal;
  if (!j.file || j.startLength <= 0 || position >= j.startLength) return true;
  return InsideByteRanges(j.covered, position, std::min(position + length, j.startLength));
}

void NoteSectionFailed(Database& db) { db.file.journal.failed = true; }

bool EndJournalSection(Database& db) {
  JournalState& j = db.file.journal;
  assert(!db.file.held.open && "a section ends only after its held writes went to the file");
  bool done = true;
  // What the journal guards reaches the disk before the journal goes; a
  // section whose writes cannot be synced is rolled back like a failed one.
  const bool rollingBack = j.file && j.failed && j.segments > 0;
  if (!rollingBack && (!SyncDatabaseFile(db) || !SyncBigDataFile(db))) {
    SetError(db, ErrFileAccess, u"Datenbankdatei kann nicht auf die Platte geschrieben werden");
    j.failed = true;
    done = false;
  }
  if (!j.file) return done;
  if (j.failed && j.segments > 0) {
    // The same process rolls its failed section back while it still holds
    // the lock; what it cannot write back waits for the next lock taker.
    j.recoverOwn = true;
    done = RecoverFromJournal(db) >= 0 && done;
  } else if (j.segments > 0) {
    assert(!j.databaseUnsynced && !j.bigDataUnsynced &&
           "the journal is made invalid only once everything it guards is on the disk");
    if (!InvalidateJournal(db, j.end)) {
      SetError(db, ErrFileAccess, u"Journal kann nicht abgeschlossen werden");
      done = false;
    }
  }
  bool committed = done && !j.failed;
  if (std::exchange(j.cutAtCommit, false) && committed) {
    if (beforeJournalWrite != nullptr) beforeJournalWrite(db, 0, nullptr, 0);
    if (!platform::SetFileLength(*j.file, 0)) SetError(db, ErrFileAccess, u"Journal kann nicht geleert werden");
  }
  // The section reports success only once a recovery can no longer roll
  // it back.
  if (committed && j.segments > 0 && !SyncJournal(db, false)) {
    SetError(db, ErrFileAccess, u"Journal kann nicht auf die Platte geschrieben werden");
    committed = false;
    done = false;
  }
  ResetSection(j);
  std::vector<int32_t> objects;
  objects.swap(j.bigDataToDelete);
  if (committed) {
    for (const int32_t id : objects) DeleteLetGoBigData(db, id);
  }
  return done;
}

int32_t RecoverFromJournal(Database& db) {
  JournalState& j = db.file.journal;
  if (!j.file || !db.file.descriptor) return 0;
  std::vector<Segment> segments;
  bool found = false;
  int64_t journalLength = 0;
  if (!ReadSegments(db, segments, found, journalLength)) {
    SetError(db, ErrFileAccess, u"Journal kann nicht gelesen werden");
    return -1;
  }
  if (!found) {
    j.recoverOwn = false;
    return 0;
  }
  // The catalog version as the killed section left it: whoever read that
  // one must see a change again.
  uint8_t version[4];
  ReadLockBytes(db, HeaderCatalogVersionOffset, version, 4);
  const int32_t versionBefore = ReadI32(version);
  // The write-back is a section of its own for readers without the lock:
  // they wait for it or read again after it.
  if (!segments.empty()) {
    uint8_t mask[8];
    ReadLockBytes(db, kHeaderUserMask, mask, 8);
    const uint64_t own = db.file.userSlot >= 1 && db.file.userSlot <= MaxUserSlots
                             ? uint64_t{1} << (db.file.userSlot - 1)
                             : 0;
    MarkSectionWriting(db, (ReadU64(mask) & ~own) != 0);
  }
  bool written = true;
  if (!segments.empty()) j.databaseUnsynced = true;
  for (auto segment = segments.rbegin(); written && segment != segments.rend(); ++segment) {
    const uint8_t* at = segment->payload.data();
    const uint8_t* end = at + segment->payload.size();
    for (uint32_t r = 0; r < segment->records && at + kRecordHeadSize <= end; ++r) {
      const int32_t position = ReadI32(at);
      const int32_t length = ReadI32(at + 4);
      if (position < 0 || length < 0 || at + kRecordHeadSize + length > end) break;
      if (!PutBack(db, position, at + kRecordHeadSize, length)) {
        written = false;
        break;
      }
      at += kRecordHeadSize + length;
    }
  }
  if (written && !segments.empty()) {
    ReadLockBytes(db, HeaderCatalogVersionOffset, version, 4);
    const int32_t restored = ReadI32(version);
    if (restored != versionBefore) {
      WriteI32(version, std::max(restored, versionBefore) + 1);
      written = platform::WriteFileAt(*db.file.descriptor, HeaderCatalogVersionOffset, version);
    }
    // What was written back is on the disk before the journal goes, and
    // the journal's invalidation before anything relies on the file.
    written = written && SyncDatabaseFile(db);
  }
  if (!written || !InvalidateJournal(db, journalLength) ||
      (!segments.empty() && !SyncJournal(db, false))) {
    SetError(db, ErrFileAccess, u"Journal kann nicht zurückgeschrieben werden");
    return -1;
  }
  MarkSectionCommitted(db);
  // Nothing learnt of the file before stays true.
  const bool own = j.recoverOwn;
  j.recoverOwn = false;
  if (segments.empty()) return 0;
  db.file.held = HeldWrites{};
  ClearKept(j);
  DropPageCache(db);
  db.file.knownFileLength = -1;
  // What the record layer learnt of records and chains may be undone.
  CountFileChange(db.file, FileChange::Rollback);
  // Areas this handle took or freed in its own rolled-back section are not
  // what the list says any more: the list is given up (its space leaks).
  if (own) {
    db.file.freeAreas.clear();
    db.file.largestFreeArea = 0;
  }
  db.file.wroteInSection = true;
  db.file.changed = 1;
  return 1;
}

void CutJournalAfterCommit(Database& db) {
  if (db.file.journal.file && db.file.lockDepth > 0) db.file.journal.cutAtCommit = true;
}

void DeleteBigDataAfterCommit(Database& db, int32_t id) {
  if (id == 0) return;
  if (db.file.journal.file && db.file.lockDepth > 0) {
    db.file.journal.bigDataToDelete.push_back(id);
    return;
  }
  if (FlushHeldWrites(db)) DeleteLetGoBigData(db, id);
}

void SetBeforeJournalWriteHook(BeforeJournalWriteHook hook) { beforeJournalWrite = hook; }
