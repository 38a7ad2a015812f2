// ReadAt and WriteAt: every byte of the database file passes through them.
//
// What must stay true:
// 1. No read or write reaches past position 2^31 - 1; a write that would is
//    refused with ErrPositionTooLarge and writes nothing.
// 2. A read never leaves bytes of the caller's buffer undefined: what lies
//    past the end of the file (or past 2^31 - 1) is zero.
// 3. Every write happens with the lock held; a caller without the lock gets
//    one lock section around the single write.
// 4. Inside an outermost lock section (and out of low-memory mode) writes
//    behind the header are held in memory and the page cache (HeldWrites)
//    and written at the release: first all new space (nothing in the file
//    reaches it yet), then the writes that may go first, then the in-place
//    writes in the order they were made. A kill is undone whole by the
//    journal (journal.cpp: the old contents of every byte a batch overwrites
//    are in it before the batch's first write); the order is what a reader
//    without the lock sees meanwhile: some moment of the section, with new
//    blocks whole before anything links them, except for what
//    WriteAtMayGoFirst took:
//    reference counts may stand higher and new leaves of the shared-string
//    tree may already hang in it, in old nodes or, written with the node's
//    own bytes, in new ones (both at worst leak space: a node whose
//    count is too high is never freed), and a table's counters may already
//    show deletes whose links are not yet written (records still linked under
//    a count too low, as a kill between a delete's two writes leaves them;
//    a last record named too early is mended by the chain-end check). Such a
//    write never goes ahead of an ordered write that touched its bytes.
//    Whatever must see
//    the held bytes in the file first writes them first: header writes,
//    direct reads, eviction, allocation in an area freed in the same batch,
//    a large object deleted after its record let go of it.
// 5. Physical writes go to the kernel at once (pwrite on an unbuffered
//    descriptor), so every other process sees them without a flush. The
//    disk is synced where the order on disk needs it (journal.h): the
//    journal before a write over bytes the section began with, the file
//    before the commit; never per write.
// 6. A block placed at position -1 lies behind the header, in a free area cut
//    from the front or at the end of the file.
// 7. `knownFileLength`, when not -1, is the file's length: set from the file
//    inside a lock section, raised by every write that extends the file and
//    forgotten after a write that failed (it may have extended it partly).

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "engine/database.h"
#include "engine/file/file_lock.h"
#include "engine/file/journal.h"
#include "engine/file/ordered_runs.h"
#include "engine/file/page_cache.h"
#include "engine/file/storage_timings.h"
#include "platform/core/clock.h"

namespace {

// The number as decimal digits, for error details.
std::u16string DecimalText(int64_t value) {
  std::u16string digits;
  const bool negative = value < 0;
  uint64_t rest = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + rest % 10));
    rest /= 10;
  } while (rest != 0);
  if (negative) digits.insert(digits.begin(), u'-');
  return digits;
}

BeforeWriteHook beforeWrite = nullptr;

// One write to the file of bytes the cache already holds, whose old
// contents the journal has.
bool WriteToFile(Database& db, int64_t position, const uint8_t* buffer, int32_t length) {
  assert(db.file.lockDepth > 0 && "every change to the file is made inside a lock section");
  // Readers without the lock see from here on that a section is writing.
  // The free-area table is read only under the lock: a write of it alone
  // is no change such a reader could see.
  constexpr int64_t kFreeAreaTableEnd = int64_t{kHeaderFreeAreaTable} + int64_t{kFreeAreaTableEntries} * 8;
  if (position < kHeaderFreeAreaTable || position + length > kFreeAreaTableEnd) MarkSectionWriting(db);
  if (!SyncJournalBeforeWrite(db, position, length)) {
    NoteSectionFailed(db);
    return false;
  }
  assert((position >= db.file.journal.startLength || db.file.journal.syncedEnd == db.file.journal.end) &&
         "a byte the section began with is overwritten only once every segment of the journal is on the disk");
  if (beforeWrite != nullptr) beforeWrite(db, static_cast<int32_t>(position), buffer, length);
  if (!platform::WriteFileAt(*db.file.descriptor, position,
                             std::span<const uint8_t>(buffer, static_cast<size_t>(length)))) {
    NoteSectionFailed(db);
    return false;
  }
  db.file.wroteInSection = true;
  return true;
}

// The same, the old contents of what it overwrites put into the journal
// first where it lacks them.
bool WritePhysical(Database& db, int64_t position, const uint8_t* buffer, int32_t length) {
  if (!JournalRange(db, position, length)) return false;
  assert(JournalHoldsOldContents(db, position, length) &&
         "a byte the section began with is overwritten only once the journal holds its old contents");
  return WriteToFile(db, position, buffer, length);
}

// Puts the bytes of a held write into the page cache (its pages cached
// already). The old contents go aside first: the release journals them from
// there, and trusts that every byte it writes passed through here.
void TakeIntoCache(Database& db, int32_t position, const uint8_t* buffer, int32_t length) {
  KeepOldContents(db, position, length);
  HoldInCache(db, position, buffer, length);
}

constexpr int kGranuleBits = 5;
constexpr size_t kFirstGranuleSlots = 64;

size_t GranuleSlot(int64_t granule, size_t slots) {
  return static_cast<size_t>((static_cast<uint64_t>(granule) * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
}

// The slot of `granule`, or of the free slot where it would go.
size_t FindGranule(const FirstWrites& first, int64_t granule) {
  const size_t slots = first.granules.size();
  size_t i = GranuleSlot(granule, slots);
  while (first.granules[i].second >= 0 && first.granules[i].first != granule) i = (i + 1) & (slots - 1);
  return i;
}

// The first write whose start lies in `granule`, -1 when none.
int32_t FirstInGranule(const FirstWrites& first, int64_t granule) {
  if (first.usedGranules.empty()) return -1;
  return first.granules[FindGranule(first, granule)].second;
}

// The write held to go first that begins at `position`, nullptr when none.
HeldFirstWrite* FindFirstWrite(FirstWrites& first, int64_t position) {
  for (int32_t k = FirstInGranule(first, position >> kGranuleBits); k >= 0;
       k = first.writes[static_cast<size_t>(k)].nextInGranule) {
    if (first.writes[static_cast<size_t>(k)].position == position) return &first.writes[static_cast<size_t>(k)];
  }
  return nullptr;
}

// Whether [start, end) overlaps a write held to go first: only one that
// begins less than the longest write's length before `end` can.
bool OverlapsFirstWrites(const FirstWrites& first, int64_t start, int64_t end) {
  if (first.writes.empty() || start >= end) return false;
  const int64_t from = std::max<int64_t>(0, start - first.longest + 1) >> kGranuleBits;
  const int64_t to = (end - 1) >> kGranuleBits;
  for (int64_t g = from; g <= to; ++g) {
    for (int32_t k = FirstInGranule(first, g); k >= 0; k = first.writes[static_cast<size_t>(k)].nextInGranule) {
      const HeldFirstWrite& w = first.writes[static_cast<size_t>(k)];
      if (w.position < end && start < w.position + w.length) return true;
    }
  }
  return false;
}

void AddFirstWrite(FirstWrites& first, int64_t position, size_t offset, int32_t length) {
  if ((first.usedGranules.size() + 1) * 2 > first.granules.size()) {
    // Grown, the granules placed anew.
    const size_t slots = std::max(kFirstGranuleSlots, first.granules.size() * 2);
    std::vector<std::pair<int64_t, int32_t>> kept;
    kept.reserve(first.usedGranules.size());
    for (const uint32_t i : first.usedGranules) kept.push_back(first.granules[i]);
    first.granules.assign(slots, {0, -1});
    first.usedGranules.clear();
    for (const auto& entry : kept) {
      const size_t i = FindGranule(first, entry.first);
      first.granules[i] = entry;
      first.usedGranules.push_back(static_cast<uint32_t>(i));
    }
  }
  const int64_t granule = position >> kGranuleBits;
  const size_t i = FindGranule(first, granule);
  const int32_t index = static_cast<int32_t>(first.writes.size());
  if (first.granules[i].second < 0) {
    first.granules[i].first = granule;
    first.usedGranules.push_back(static_cast<uint32_t>(i));
  }
  first.writes.push_back({position, offset, length, first.granules[i].second});
  first.granules[i].second = index;
  first.longest = std::max(first.longest, length);
}

// Empties the writes, keeping the room of their vectors.
void ClearFirstWrites(FirstWrites& first) {
  for (const uint32_t i : first.usedGranules) first.granules[i] = {0, -1};
  first.usedGranules.clear();
  first.writes.clear();
  first.longest = 0;
}

// Empties a batch in place, member by member: its vectors keep their room,
// and no second batch is built and moved over it (a section of one small
// write empties a batch three times).
void ClearHeldWrites(HeldWrites& h) {
  h.open = false;
  h.batchStartLength = 0;
  h.ordered.clear();
  h.orderedBytes.clear();
  h.spans.clear();
  h.snapshots.clear();
  h.snapshotBytes.clear();
  h.touchedNow.clear();
  h.touchedUnmarked = 0;
  h.snapshotsNow.clear();
  h.newBlocks.ends.clear();
  h.freedInBatch.ends.clear();
  h.heldBytes = 0;
  ClearFirstWrites(h.first);
  h.firstBytes.clear();
  h.orderedRanges.ends.clear();
}

// Exchanges two batches member by member: each container hands over its
// storage, nothing is copied or built anew.
void SwapHeldWrites(HeldWrites& a, HeldWrites& b) {
  using std::swap;
  swap(a.open, b.open);
  swap(a.batchStartLength, b.batchStartLength);
  a.ordered.swap(b.ordered);
  a.orderedBytes.swap(b.orderedBytes);
  a.spans.swap(b.spans);
  a.snapshots.swap(b.snapshots);
  a.snapshotBytes.swap(b.snapshotBytes);
  a.touchedNow.swap(b.touchedNow);
  swap(a.touchedUnmarked, b.touchedUnmarked);
  a.snapshotsNow.swap(b.snapshotsNow);
  a.newBlocks.ends.swap(b.newBlocks.ends);
  a.freedInBatch.ends.swap(b.freedInBatch.ends);
  swap(a.heldBytes, b.heldBytes);
  a.first.writes.swap(b.first.writes);
  a.first.granules.swap(b.first.granules);
  a.first.usedGranules.swap(b.first.usedGranules);
  swap(a.first.longest, b.first.longest);
  a.firstBytes.swap(b.firstBytes);
  a.orderedRanges.ends.swap(b.orderedRanges.ends);
}

// Begins holding: notes the file's length, which nothing but this handle's
// writes changes until the release.
bool OpenBatch(Database& db) {
  if (db.file.held.open) return true;
  NoteSectionStart(db);
  // With nothing held, the length this handle knows under the lock is the
  // file's (the section's start noted it a moment ago).
  const int64_t length = DatabaseFileLength(db);
  if (length < 0) return false;
  ClearHeldWrites(db.file.held);
  db.file.held.open = true;
  ++db.file.heldBatches;
  CountFileChange(db.file, FileChange::BatchBegun);
  db.file.held.batchStartLength = length;
  if (db.file.knownFileLength < length) db.file.knownFileLength = length;
  return true;
}

// The spans of new space that overlap [start, end), clipped to it.
template <typename Visit>
void ForEachSpanPiece(const HeldSpans& spans, int64_t start, int64_t end, Visit visit) {
  auto it = spans.upper_bound(start);
  if (it != spans.begin()) --it;
  for (; it != spans.end() && it->first < end; ++it) {
    const int64_t from = std::max(start, it->first);
    const int64_t to = std::min(end, it->second.end);
    if (from < to) visit(from, to, it->second.segment);
  }
}

// Marks [start, end) as last written in `segment`, joining equal neighbours.
void AssignSegment(HeldSpans& spans, int64_t start, int64_t end, int32_t segment) {
  // An append writes behind everything held, or over the end of the last
  // span in its own segment: the last span grows or one follows it.
  if (!spans.empty()) {
    const auto last = std::prev(spans.end());
    if (last->first <= start && start <= last->second.end && last->second.segment == segment) {
      last->second.end = std::max(last->second.end, end);
      return;
    }
    if (last->second.end <= start) {
      spans.emplace_hint(spans.end(), start, HeldSpan{end, segment});
      return;
    }
    // The whole last span and what follows it, in another segment (the open
    // segment joining the one before it).
    if (last->first == start && last->second.end <= end) {
      last->second = {end, segment};
      if (last != spans.begin()) {
        const auto before = std::prev(last);
        if (before->second.end == start && before->second.segment == segment) {
          before->second.end = end;
          spans.erase(last);
        }
      }
      return;
    }
  }
  auto it = spans.upper_bound(start);
  if (it != spans.begin() && std::prev(it)->second.end > start) --it;
  // At most the head of the first span met and the tail of the last one
  // stay outside [start, end).
  std::array<std::pair<int64_t, HeldSpan>, 2> rest;
  size_t restCount = 0;
  while (it != spans.end() && it->first < end) {
    if (it->first < start) rest[restCount++] = {it->first, {start, it->second.segment}};
    if (it->second.end > end) rest[restCount++] = {end, {it->second.end, it->second.segment}};
    it = spans.erase(it);
  }
  for (size_t i = 0; i < restCount; ++i) spans.insert(rest[i]);
  auto placed = spans.insert({start, {end, segment}}).first;
  if (placed != spans.begin()) {
    auto before = std::prev(placed);
    if (before->second.end == start && before->second.segment == segment) {
      before->second.end = end;
      spans.erase(placed);
      placed = before;
    }
  }
  auto after = std::next(placed);
  if (after != spans.end() && after->first == placed->second.end && after->second.segment == segment) {
    placed->second.end = after->second.end;
    spans.erase(after);
  }
}

// The open segment's writes of new space are marked in `spans` only when
// something must read them there: a later write of the same segment over
// them, the end of the segment, the release. An append's writes (its block,
// the previous record's link) are so marked once, in the segment they end
// in, instead of being split off the span before them and joined back to it
// when the table's counters come again. Few wait, so the look for an
// overlap stays short.
constexpr size_t kMaxUnmarkedWrites = 8;

void MarkTouchedSpans(HeldWrites& held) {
  const int32_t open = static_cast<int32_t>(held.ordered.size());
  for (size_t i = held.touchedUnmarked; i < held.touchedNow.size(); ++i) {
    AssignSegment(held.spans, held.touchedNow[i].first, held.touchedNow[i].second, open);
  }
  held.touchedUnmarked = held.touchedNow.size();
}

// A write of new space in the open segment (the one the next ordered write
// will follow). Bytes last written in an earlier segment keep their bytes of
// then for that segment: an ordered write between may have made them
// reachable, and what was written after it must not show before it does.
void HoldNewSpace(Database& db, int64_t start, int64_t end) {
  HeldWrites& held = db.file.held;
  const int32_t open = static_cast<int32_t>(held.ordered.size());
  bool markFirst = held.touchedNow.size() - held.touchedUnmarked >= kMaxUnmarkedWrites;
  for (size_t i = held.touchedUnmarked; !markFirst && i < held.touchedNow.size(); ++i) {
    markFirst = held.touchedNow[i].first < end && start < held.touchedNow[i].second;
  }
  if (markFirst) MarkTouchedSpans(held);
  ForEachSpanPiece(held.spans, start, end, [&](int64_t from, int64_t to, int32_t segment) {
    if (segment == open) return;
    const HeldSnapshot snapshot{from, segment, open, held.snapshotBytes.size(), static_cast<int32_t>(to - from)};
    held.snapshotBytes.resize(snapshot.offset + static_cast<size_t>(snapshot.length));
    CopyFromCache(db, from, held.snapshotBytes.data() + snapshot.offset, snapshot.length);
    held.heldBytes += to - from;
    held.snapshotsNow.push_back(held.snapshots.size());
    held.snapshots.push_back(snapshot);
  });
  held.touchedNow.push_back({start, end});
}

// Whether the batch holds [start, end) as new space written by one segment:
// inside one write of the open segment not yet marked, or one span.
bool HeldAsNewSpace(const HeldWrites& held, int64_t start, int64_t end) {
  for (size_t i = held.touchedUnmarked; i < held.touchedNow.size(); ++i) {
    if (held.touchedNow[i].first <= start && end <= held.touchedNow[i].second) return true;
  }
  auto it = held.spans.upper_bound(start);
  if (it == held.spans.begin()) return false;
  --it;
  return it->first <= start && end <= it->second.end;
}

// An in-place write of bytes the file may reach, in the order of the calls.
void HoldOrdered(Database& db, int32_t position, const uint8_t* buffer, int32_t length) {
  HeldWrites& held = db.file.held;
  if (!held.ordered.empty() && held.ordered.back().position == position && held.ordered.back().length == length) {
    // The same range as the last ordered write (the counters of appends):
    // it moves behind what was written since, with the new bytes, so the
    // open segment joins the one before it.
    std::memcpy(held.orderedBytes.data() + held.ordered.back().offset, buffer, static_cast<size_t>(length));
    const int32_t joined = static_cast<int32_t>(held.ordered.size()) - 1;
    for (const auto& [from, to] : held.touchedNow) AssignSegment(held.spans, from, to, joined);
    for (const size_t i : held.snapshotsNow) {
      HeldSnapshot& snapshot = held.snapshots[i];
      if (snapshot.segment == joined) {
        // Rewritten in the segment it was written in: nothing to keep.
        held.heldBytes -= snapshot.length;
        snapshot = HeldSnapshot{};
      } else {
        snapshot.rewrittenIn = joined;
      }
    }
    // Dropped ones at the end give their room back, so that a long run of
    // appends does not fill the batch with empty snapshots.
    while (!held.snapshots.empty() && held.snapshots.back().length == 0) held.snapshots.pop_back();
    held.snapshotBytes.resize(held.snapshots.empty() ? 0
                                                     : held.snapshots.back().offset +
                                                           static_cast<size_t>(held.snapshots.back().length));
  } else {
    MarkTouchedSpans(held);
    held.ordered.push_back({position, length, held.orderedBytes.size()});
    held.orderedBytes.insert(held.orderedBytes.end(), buffer, buffer + length);
    AddByteRange(held.orderedRanges, position, int64_t{position} + length);
  }
  held.touchedNow.clear();
  held.touchedUnmarked = 0;
  held.snapshotsNow.clear();
}

// Whether [start, end) writes over a rewrite of the open segment that
// another rewrite followed: the release could not keep those three in order.
bool RewritesAnEarlierRewrite(const HeldWrites& held, int64_t start, int64_t end) {
  for (size_t k = 0; k + 1 < held.snapshotsNow.size(); ++k) {
    const HeldSnapshot& snapshot = held.snapshots[held.snapshotsNow[k]];
    const int64_t snapshotEnd = snapshot.position + snapshot.length;
    if (snapshot.position < end && start < snapshotEnd) return true;
  }
  return false;
}

enum class Hold { Held, NotHeld, Failed };

// Takes a write into the held batch. NotHeld when it cannot be held (no page
// buffer, the length unknown): then nothing of it is held. Failed when held
// bytes that had to go first could not be written.
Hold HoldWrite(Database& db, int32_t position, const uint8_t* buffer, int32_t length) {
  const int64_t end = int64_t{position} + length;
  // A write that reaches only partly into a block cut in this batch cannot
  // be split safely by the block's bounds: what came before goes first.
  if (db.file.held.open && OverlapsByteRanges(db.file.held.newBlocks, position, end) &&
      !InsideByteRanges(db.file.held.newBlocks, position, end)) {
    if (!FlushHeldWrites(db)) return Hold::Failed;
  }
  if (db.file.held.open && RewritesAnEarlierRewrite(db.file.held, position, end)) {
    if (!FlushHeldWrites(db)) return Hold::Failed;
  }
  if (!OpenBatch(db)) return Hold::NotHeld;
  HeldWrites& held = db.file.held;
  if (!CachePagesFor(db, position, length, held.batchStartLength)) return Hold::NotHeld;
  // The part below the batch's start may be reachable; the rest is new.
  int64_t orderedEnd = std::min<int64_t>(end, held.batchStartLength);
  if (orderedEnd > position && InsideByteRanges(held.newBlocks, position, end)) orderedEnd = position;
  if (orderedEnd < end) HoldNewSpace(db, std::max<int64_t>(position, orderedEnd), end);
  TakeIntoCache(db, position, buffer, length);
  if (orderedEnd > position) HoldOrdered(db, position, buffer, static_cast<int32_t>(orderedEnd - position));
  held.heldBytes += length;
  NoteWrittenUpTo(db, end);
  db.file.wroteInSection = true;
  if (held.heldBytes > kMaxHeldBytes || held.ordered.size() > kMaxOrderedWrites ||
      held.snapshots.size() > kMaxOrderedWrites || held.touchedNow.size() > kMaxOrderedWrites ||
      held.first.size() > kMaxOrderedWrites) {
    return FlushHeldWrites(db) ? Hold::Held : Hold::Failed;
  }
  return TrimPageCache(db) ? Hold::Held : Hold::Failed;
}

// The write itself, at a checked position, with the lock held.
bool WriteLocked(Database& db, int32_t position, const uint8_t* buffer, int32_t length) {
  NoteSectionStart(db);
  const bool cacheable = position >= kFirstCachedPosition && db.file.lowMemory == 0;
  if (cacheable) {
    const Hold hold = HoldWrite(db, position, buffer, length);
    if (hold != Hold::NotHeld) return hold == Hold::Held;
  }
  // Written at once: behind whatever is held. The old contents of header
  // bytes (never held, so the file holds them as the section found them
  // until they are first written) go to the journal before the held writes
  // do, so that one sync of the journal serves both.
  if (db.file.held.open) {
    if (position < kFirstCachedPosition && !JournalRange(db, position, length)) {
      NoteSectionFailed(db);
      return false;
    }
    if (!FlushHeldWrites(db)) return false;
  }
  // The pages written stay cached, so that what is read next (the record
  // just appended, the page behind it) is not loaded again.
  const bool cached = cacheable && CacheWrite(db, position, buffer, length, db.file.knownFileLength);
  if (!cacheable) UpdateCacheForWrite(db, position, buffer, length);
  if (position < HeaderTextTreeRootOffset + 4 && position + length > HeaderTextTreeRootOffset) {
    CountFileChange(db.file, FileChange::RootWrite);
  }
  // A header written back from a copy carries the commit number of its
  // reading: the number the file holds now stands in the copy's place, so
  // that no write takes it back while readers compare it.
  std::vector<uint8_t> patched;
  constexpr int32_t kCommitEnd = kHeaderCommitNumber + kHeaderCommitNumberSize;
  if (position < kCommitEnd && position + length > kHeaderCommitNumber) {
    MarkSectionWriting(db);
    uint8_t number[kHeaderCommitNumberSize];
    ReadLockBytes(db, kHeaderCommitNumber, number, kHeaderCommitNumberSize);
    patched.assign(buffer, buffer + length);
    for (int32_t at = std::max(position, kHeaderCommitNumber); at < std::min(position + length, kCommitEnd); ++at) {
      patched[static_cast<size_t>(at - position)] = number[at - kHeaderCommitNumber];
    }
    buffer = patched.data();
  }
  if (!WritePhysical(db, position, buffer, length)) {
    NoteSectionFailed(db);
    // The cache may now hold bytes the file lacks.
    DropPageCache(db);
    db.file.knownFileLength = -1;
    return false;
  }
  NoteWrittenUpTo(db, int64_t{position} + length);
  if (cached) TrimPageCache(db);
  // A write over the generation byte (a whole header written back) undoes an
  // increment made earlier in the section: the release makes it again.
  if (position <= kHeaderWriteGeneration && position + length > kHeaderWriteGeneration) {
    db.file.generationBumpedInSection = false;
  }
  return true;
}

// Position -1: the first fitting free area, or the end of the file.
int32_t WriteAllocated(Database& db, const uint8_t* buffer, int32_t length) {
  if (db.file.largestFreeArea >= length) {
    for (size_t i = 0; i < db.file.freeAreas.size(); ++i) {
      FreeArea& area = db.file.freeAreas[i];
      if (area.length < length) continue;
      const int32_t position = area.position;
      if (area.length == length) {
        db.file.freeAreas.erase(db.file.freeAreas.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        area.position += length;
        area.length -= length;
      }
      const int64_t end = int64_t{position} + length;
      // Space freed in this batch is still reached by the file until the
      // held writes that unlink it are written.
      if (db.file.held.open && OverlapsByteRanges(db.file.held.freedInBatch, position, end)) {
        FlushHeldWrites(db);
      }
      if (db.file.lockDepth > 0 && db.file.lowMemory == 0 && OpenBatch(db)) {
        AddByteRange(db.file.held.newBlocks, position, end);
      }
      return WriteAt(db, position, buffer, length);
    }
    ConsolidateFreeAreas(db, true);
  }
  LockDatabase(db);
  const int32_t end = EndOfFileFor(db, length);
  const int32_t written = end != 0 ? WriteAt(db, end, buffer, length) : 0;
  UnlockDatabase(db);
  return written;
}

}  // namespace

int32_t EndOfFileFor(Database& db, int32_t length) {
  int64_t end = DatabaseFileLength(db);
  if (end < 0) {
    SetError(db, ErrFileAccess, u"file length unknown");
    return 0;
  }
  end = std::max<int64_t>(end, kFileHeaderSize);
  if (end + length - 1 > kMaxFilePosition) {
    SetError(db, ErrPositionTooLarge, u"file full at " + DecimalText(end));
    return 0;
  }
  return static_cast<int32_t>(end);
}

std::unique_ptr<platform::File> OpenDatabaseFile(std::u16string_view path, int32_t mode,
                                                 int8_t exclusive) {
  const platform::FileShare share = (mode == 12 && exclusive == 0) ? platform::FileShare::Shared
                                                                    : platform::FileShare::Exclusive;
  return platform::OpenFile(path, platform::FileAccess::ReadWrite, share);
}

int64_t DatabaseFileLength(Database& db) {
  if (!db.file.descriptor) return -1;
  if (db.file.lockDepth > 0 && db.file.knownFileLength >= 0) return db.file.knownFileLength;
  const int64_t length = platform::FileLength(*db.file.descriptor);
  // Outside a lock section another process may extend the file at any time.
  if (db.file.lockDepth > 0 && length >= 0) db.file.knownFileLength = length;
  if (length > db.file.fileLengthSeen) db.file.fileLengthSeen = length;
  return length;
}

bool ReachesOnlyIntoFile(Database& db, int64_t end) {
  if (!db.file.descriptor) return false;
  if (end <= db.file.fileLengthSeen) return true;
  const int64_t length = DatabaseFileLength(db);
  return length >= 0 && end <= length;
}

namespace {

[[gnu::always_inline]] inline int32_t ReadNow(Database& db, int32_t position, uint8_t* buffer, int32_t length) {
  MarkUsage(db, position, length);
  RunReadClock(db);

  // Nothing lies beyond 2^31 - 1: that part of the request reads as zeros.
  const int64_t reachable = std::min<int64_t>(length, kMaxFilePosition + 1 - position);
  const int32_t inRange = static_cast<int32_t>(reachable);
  if (inRange < length) std::memset(buffer + inRange, 0, static_cast<size_t>(length - inRange));

  if (inRange <= kPageSize && position >= kFirstCachedPosition && db.file.lowMemory == 0) {
    return ReadThroughCache(db, position, buffer, inRange);
  }
  // Held bytes behind the header reach the file before it is read directly.
  if (db.file.held.open && int64_t{position} + inRange > kFirstCachedPosition) FlushHeldWrites(db);
  int64_t got = platform::ReadFileAt(*db.file.descriptor, position,
                                     std::span<uint8_t>(buffer, static_cast<size_t>(inRange)));
  if (got < 0) got = 0;
  std::memset(buffer + got, 0, static_cast<size_t>(inRange - got));
  return static_cast<int32_t>(got);
}

// A read without the lock, made so that no section of another process
// overlaps it: the commit number stands even and unchanged from before the
// read to after it, with the pages cached under an older number dropped
// first. A read that a commit overlapped is made again; one that keeps
// meeting sections, or waited too long for one that is writing, is made
// under the lock.
[[gnu::noinline]] int32_t ReadCommitted(Database& db, int32_t position, uint8_t* buffer, int32_t length) {
  const StorageTimings& timings = GetStorageTimings();
  int64_t waitingSince = -1;
  for (int32_t tries = 0; tries < timings.committedReadTries; ++tries) {
    const uint32_t before = FollowCommits(db);
    if ((before & 1u) != 0) {
      const int64_t now = platform::NowMs();
      if (waitingSince < 0) waitingSince = now;
      if (now - waitingSince >= timings.sectionWaitMs) break;
      platform::SleepMs(timings.sectionWaitPollMs);
      continue;
    }
    const int32_t got = ReadNow(db, position, buffer, length);
    if (CurrentCommitNumber(db) == before) return got;
  }
  // A handle that has no slot yet (the open's first look at the header)
  // cannot take the lock: it reads as it finds the file.
  if (db.file.userSlot == 0) return ReadNow(db, position, buffer, length);
  LockDatabase(db);
  const int32_t got = ReadNow(db, position, buffer, length);
  UnlockDatabase(db);
  return got;
}

}  // namespace

int32_t ReadAt(Database& db, int32_t position, uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  if (!db.file.descriptor || position < 0) {
    std::memset(buffer, 0, static_cast<size_t>(length));
    return 0;
  }
  if (db.file.lockDepth == 0 && db.file.headerView) return ReadCommitted(db, position, buffer, length);
  return ReadNow(db, position, buffer, length);
}

int32_t WriteAt(Database& db, int32_t position, const uint8_t* buffer, int32_t length) {
  if (!db.file.descriptor) {
    SetError(db, ErrNoDatabaseFile, u"no database file open");
    return 0;
  }
  if (length <= 0 || buffer == nullptr) return position > 0 ? position : 0;
  CountFileChange(db.file, FileChange::Write);
  if (db.file.lockDepth > 0) RunWriteClock(db);
  if (position == -1) return WriteAllocated(db, buffer, length);
  if (position < 0 || int64_t{position} + length - 1 > kMaxFilePosition) {
    SetError(db, ErrPositionTooLarge, u"write at " + DecimalText(position) + u" of " +
                                          DecimalText(length) + u" bytes");
    return 0;
  }
  bool done;
  if (db.file.lockDepth > 0) {
    done = WriteLocked(db, position, buffer, length);
  } else {
    LockDatabase(db);
    done = WriteLocked(db, position, buffer, length);
    UnlockDatabase(db);
  }
  if (!done) {
    SetError(db, ErrFileAccess, u"write failed at " + DecimalText(position));
    return 0;
  }
  return position;
}

int32_t WriteAtMayGoFirst(Database& db, int32_t position, const uint8_t* buffer, int32_t length) {
  if (!db.file.descriptor || buffer == nullptr || length <= 0 || db.file.lockDepth <= 0 || db.file.lowMemory != 0 ||
      position < kFirstCachedPosition || int64_t{position} + length - 1 > kMaxFilePosition) {
    return WriteAt(db, position, buffer, length);
  }
  RunWriteClock(db);
  NoteSectionStart(db);
  if (!OpenBatch(db)) return WriteAt(db, position, buffer, length);
  HeldWrites& held = db.file.held;
  const int64_t end = int64_t{position} + length;
  if (HeldAsNewSpace(held, position, end)) {
    // New space this batch wrote already (a new leaf's parent written in the
    // same batch): the bytes go with the segment that wrote them, as if that
    // write had carried them. Nothing in the file reaches them before then,
    // and the caller accepts them at any moment of the release.
    if (!CachePagesFor(db, position, length, held.batchStartLength)) return WriteAt(db, position, buffer, length);
    TakeIntoCache(db, position, buffer, length);
    held.heldBytes += length;
    db.file.wroteInSection = true;
    if (!(held.heldBytes > kMaxHeldBytes ? FlushHeldWrites(db) : TrimPageCache(db))) {
      SetError(db, ErrFileAccess, u"write failed at " + DecimalText(position));
      return 0;
    }
    return position;
  }
  HeldFirstWrite* same = FindFirstWrite(held.first, position);
  const bool repeat = same != nullptr && same->length == length;
  // Only bytes the file held when the batch began, that no ordered write of
  // the batch touched: written first, they show a later value of bytes
  // nothing else of the batch depends on.
  const bool mayGoFirst = end <= held.batchStartLength && !OverlapsByteRanges(held.newBlocks, position, end) &&
                          !OverlapsByteRanges(held.orderedRanges, position, end) &&
                          (repeat || !OverlapsFirstWrites(held.first, position, end));
  if (!mayGoFirst || !CachePagesFor(db, position, length, held.batchStartLength)) {
    return WriteAt(db, position, buffer, length);
  }
  TakeIntoCache(db, position, buffer, length);
  if (repeat) {
    std::memcpy(held.firstBytes.data() + same->offset, buffer, static_cast<size_t>(length));
  } else {
    AddFirstWrite(held.first, position, held.firstBytes.size(), length);
    held.firstBytes.insert(held.firstBytes.end(), buffer, buffer + length);
  }
  held.heldBytes += length;
  db.file.wroteInSection = true;
  const bool kept = held.first.size() > kMaxOrderedWrites || held.heldBytes > kMaxHeldBytes
                        ? FlushHeldWrites(db)
                        : TrimPageCache(db);
  if (!kept) {
    SetError(db, ErrFileAccess, u"write failed at " + DecimalText(position));
    return 0;
  }
  return position;
}

void SetBeforeWriteHook(BeforeWriteHook hook) { beforeWrite = hook; }

namespace {

// One segment's bytes: what was last written in it (from the cache) and what
// later segments wrote over (from the snapshots).
struct SegmentPiece {
  int64_t position = 0;
  int64_t end = 0;
  const uint8_t* snapshot = nullptr;  // none: the cache's bytes
};

// Bytes [start, end) first written in `segment`.
struct FreshPart {
  int64_t start = 0;
  int64_t end = 0;
  int32_t segment = 0;
};

// Copies the segment's bytes of [start, end) out of its pieces, sorted by
// position and disjoint.
bool SegmentBytes(const Database& db, const std::vector<SegmentPiece>& pieces, int64_t start, int64_t end,
                  uint8_t* into) {
  auto first = std::lower_bound(pieces.begin(), pieces.end(), start,
                                [](const SegmentPiece& p, int64_t at) { return p.end <= at; });
  for (auto it = first; it != pieces.end() && it->position < end; ++it) {
    const SegmentPiece& piece = *it;
    const int64_t from = std::max(start, piece.position);
    const int64_t to = std::min(end, piece.end);
    if (from >= to) continue;
    const int32_t length = static_cast<int32_t>(to - from);
    if (piece.snapshot != nullptr) {
      std::memcpy(into + (from - start), piece.snapshot + (from - piece.position), static_cast<size_t>(length));
    } else if (!CopyFromCache(db, from, into + (from - start), length)) {
      return false;
    }
  }
  return true;
}

// The parts of a segment that no earlier segment wrote (nothing reaches
// them before the batch links them): its pieces less the rewritten ranges.
// Sorts the pieces by position.
void FreshParts(std::vector<SegmentPiece>& pieces, const std::vector<const HeldSnapshot*>& rewrites, int32_t segment,
                std::vector<FreshPart>& fresh) {
  std::sort(pieces.begin(), pieces.end(),
            [](const SegmentPiece& a, const SegmentPiece& b) { return a.position < b.position; });
  ByteRanges rewritten;
  for (const HeldSnapshot* r : rewrites) {
    AddByteRange(rewritten, r->position, r->position + r->length);
  }
  for (const SegmentPiece& piece : pieces) {
    int64_t at = piece.position;
    auto next = rewritten.ends.upper_bound(at);
    if (next != rewritten.ends.begin()) --next;
    for (; next != rewritten.ends.end() && next->first < piece.end && at < piece.end; ++next) {
      if (next->second <= at) continue;
      if (next->first > at) fresh.push_back({at, next->first, segment});
      at = std::max(at, next->second);
    }
    if (at < piece.end) fresh.push_back({at, piece.end, segment});
  }
}

// Writes the new space of every segment, each in the bytes of its own
// segment, in runs of adjacent bytes. Nothing in the file reaches any of it
// before an in-place write of the batch links it, so it may all go first.
bool WriteFreshParts(Database& db, std::vector<FreshPart>& fresh, const std::vector<std::vector<SegmentPiece>>& segments,
                     std::vector<uint8_t>& staging) {
  constexpr int64_t kRunLimit = 1 << 20;
  std::sort(fresh.begin(), fresh.end(), [](const FreshPart& a, const FreshPart& b) {
    return a.start != b.start ? a.start < b.start : a.segment < b.segment;
  });
  for (size_t first = 0; first < fresh.size();) {
    size_t last = first + 1;
    while (last < fresh.size() && fresh[last].start == fresh[last - 1].end &&
           fresh[last].end - fresh[first].start <= kRunLimit) {
      ++last;
    }
    const int64_t start = fresh[first].start;
    const int64_t end = fresh[last - 1].end;
    if (staging.size() < static_cast<size_t>(end - start)) staging.resize(static_cast<size_t>(end - start));
    for (size_t k = first; k < last; ++k) {
      const FreshPart& part = fresh[k];
      if (!SegmentBytes(db, segments[static_cast<size_t>(part.segment)], part.start, part.end,
                        staging.data() + (part.start - start))) {
        return false;
      }
    }
    if (!WritePhysical(db, start, staging.data(), static_cast<int32_t>(end - start))) return false;
    first = last;
  }
  return true;
}

// Writes what may go first. Writes near each other go as one write of the
// bytes from the first to the last, the bytes between taken from the page
// cache: where no ordered write and no new block of the batch lies between
// them, the cache holds those bytes as the file does, so only the writes'
// own bytes change and only their old contents must be in the journal. A
// bulk append that hangs many new leaves of the shared-string tree into old
// nodes then writes their links in a few writes, not one each.
bool WriteFirstWrites(Database& db, const HeldWrites& batch, std::vector<uint8_t>& staging) {
  // Beyond this many bytes between two writes, copying them costs more than
  // a write of its own.
  constexpr int64_t kJoinGap = 4096;
  constexpr int64_t kRunLimit = 1 << 20;
  // In the order of their positions (they never overlap).
  std::vector<HeldFirstWrite> first = batch.first.writes;
  std::sort(first.begin(), first.end(),
            [](const HeldFirstWrite& a, const HeldFirstWrite& b) { return a.position < b.position; });
  const auto endOf = [](const auto& it) { return it->position + it->length; };
  for (auto it = first.begin(); it != first.end();) {
    const int64_t start = it->position;
    int64_t end = endOf(it);
    // The run's bytes, the writes' own among them, are what the cache holds
    // only where nothing held later wrote over them.
    const auto untouched = [&batch](int64_t from, int64_t to) {
      return !OverlapsByteRanges(batch.orderedRanges, from, to) && !OverlapsByteRanges(batch.newBlocks, from, to);
    };
    auto last = std::next(it);
    if (untouched(start, end)) {
      while (last != first.end() && last->position - end <= kJoinGap && endOf(last) - start <= kRunLimit &&
             untouched(end, endOf(last))) {
        end = endOf(last);
        ++last;
      }
    }
    const int32_t length = static_cast<int32_t>(end - start);
    if (staging.size() < static_cast<size_t>(length)) staging.resize(static_cast<size_t>(length));
    bool joined = std::next(it) != last && CopyFromCache(db, start, staging.data(), length);
    if (joined) {
      // The cache holds the writes' own bytes as well: they passed through it.
      for (auto w = it; w != last; ++w) {
        assert(std::memcmp(staging.data() + (w->position - start), batch.firstBytes.data() + w->offset,
                           static_cast<size_t>(w->length)) == 0 &&
               "a joined run of writes that go first writes each one's own bytes");
        if (!JournalRange(db, w->position, w->length)) return false;
        assert(JournalHoldsOldContents(db, w->position, w->length) &&
               "a joined run overwrites only bytes whose old contents the journal holds");
      }
      if (!WriteToFile(db, start, staging.data(), length)) return false;
      it = last;
      continue;
    }
    // One write, or adjacent ones whose bytes follow one another.
    std::vector<uint8_t> bytes;
    end = it->position;
    for (; it != first.end() && it->position == end; ++it) {
      const HeldFirstWrite& w = *it;
      bytes.insert(bytes.end(), batch.firstBytes.begin() + static_cast<std::ptrdiff_t>(w.offset),
                   batch.firstBytes.begin() + static_cast<std::ptrdiff_t>(w.offset + static_cast<size_t>(w.length)));
      end += w.length;
    }
    if (!WritePhysical(db, start, bytes.data(), static_cast<int32_t>(bytes.size()))) return false;
  }
  return true;
}

// Writes a segment's rewrites of bytes earlier segments wrote (those bytes
// may be reachable by then), in the order they came.
bool WriteRewrites(Database& db, const std::vector<SegmentPiece>& pieces,
                   const std::vector<const HeldSnapshot*>& rewrites, std::vector<uint8_t>& staging) {
  for (const HeldSnapshot* r : rewrites) {
    const int64_t end = r->position + r->length;
    if (staging.size() < static_cast<size_t>(r->length)) staging.resize(static_cast<size_t>(r->length));
    if (!SegmentBytes(db, pieces, r->position, end, staging.data())) return false;
    if (!WritePhysical(db, r->position, staging.data(), r->length)) return false;
  }
  return true;
}

// Whether ordered writes i..run.last may go as the one write of
// [run.start, run.end): one page, one length, inside the run, and no
// rewrites between them.
[[maybe_unused]] bool RunKeepsOrder(const HeldWrites& batch, const std::vector<std::vector<const HeldSnapshot*>>& rewrites,
                                    size_t i, const OrderedRun& run) {
  if (run.start / kPageSize != (run.end - 1) / kPageSize) return false;
  for (size_t k = i; k <= run.last; ++k) {
    const OrderedWrite& w = batch.ordered[k];
    if (w.length != batch.ordered[i].length || w.position < run.start || w.position + w.length > run.end) return false;
    if (k > i && !rewrites[k].empty()) return false;
  }
  return true;
}

}  // namespace

bool FlushHeldWrites(Database& db) {
  if (!db.file.held.open) return true;
  assert(db.file.lockDepth > 0 && "held writes go to the file while the lock that made them is held");
  MarkTouchedSpans(db.file.held);
  // Taken out first: whatever runs from here sees nothing held, in the
  // emptied room of the batch released before.
  HeldWrites batch;
  SwapHeldWrites(batch, db.file.held);
  SwapHeldWrites(db.file.held, db.file.heldSpare);
  // Whatever the outcome, the batch's room serves the next one.
  struct Recycle {
    Database& db;
    HeldWrites& batch;
    ~Recycle() {
      EndRelease(db);
      ClearHeldWrites(batch);
      SwapHeldWrites(db.file.heldSpare, batch);
    }
  } recycle{db, batch};
  if (!db.file.descriptor) return false;
  // The new space of segment i is written as it stood before ordered write
  // i, its rewrites of earlier segments' bytes just before that write.
  std::vector<std::vector<SegmentPiece>> segments(batch.ordered.size() + 1);
  std::vector<std::vector<const HeldSnapshot*>> rewrites(batch.ordered.size() + 1);
  for (const auto& [start, span] : batch.spans) {
    segments[static_cast<size_t>(span.segment)].push_back({start, span.end, nullptr});
  }
  for (const HeldSnapshot& snapshot : batch.snapshots) {
    if (snapshot.length == 0) continue;
    segments[static_cast<size_t>(snapshot.segment)].push_back({snapshot.position, snapshot.position + snapshot.length,
                                                               batch.snapshotBytes.data() + snapshot.offset});
    rewrites[static_cast<size_t>(snapshot.rewrittenIn)].push_back(&snapshot);
  }
  std::vector<FreshPart> fresh;
  for (size_t i = 0; i < segments.size(); ++i) {
    FreshParts(segments[i], rewrites[i], static_cast<int32_t>(i), fresh);
  }
  const std::vector<OrderedRun> runs = PlanOrderedRuns(batch, rewrites);
  // The old contents of everything the batch writes over, kept when it was
  // held, go to the journal in one write before the first of its writes.
  std::vector<uint8_t>& staging = db.file.releaseStaging;
  bool done = JournalKeptContents(db) && WriteFreshParts(db, fresh, segments, staging) &&
              WriteFirstWrites(db, batch, staging);
  for (size_t i = 0; done && i < segments.size(); ++i) {
    done = WriteRewrites(db, segments[i], rewrites[i], staging);
    if (done && i < batch.ordered.size()) {
      const OrderedWrite& w = batch.ordered[i];
      const OrderedRun& run = runs[i];
      const int32_t runLength = static_cast<int32_t>(run.end - run.start);
      if (run.last > i && CachedPageBytes(db, run.start, runLength) != nullptr) {
        // Writes i..last as one (ordered_runs.h); their segments have no
        // rewrites. Only their own bytes change: the bytes between them go
        // to the file as it holds them already, so only the writes' own
        // old contents must be in the journal. The run lies in one page
        // and goes out of it in place, uncopied.
        assert(RunKeepsOrder(batch, rewrites, i, run) && "a joined run leaves the file as its writes one by one");
        for (size_t k = i; done && k <= run.last; ++k) {
          done = JournalRange(db, batch.ordered[k].position, batch.ordered[k].length);
          assert((!done || JournalHoldsOldContents(db, batch.ordered[k].position, batch.ordered[k].length)) &&
                 "a joined run overwrites only bytes whose old contents the journal holds");
        }
        const uint8_t* runBytes = CachedPageBytes(db, run.start, runLength);
        done = done && runBytes != nullptr && WriteToFile(db, run.start, runBytes, runLength);
        i = run.last;
      } else {
        done = WritePhysical(db, w.position, batch.orderedBytes.data() + w.offset, w.length);
      }
    }
  }
  if (done) {
    ReleaseWrittenPages(db);
    return true;
  }
  // The cache holds bytes the file may lack, and the file's length is
  // unknown: neither is trusted any longer.
  SetError(db, ErrFileAccess, u"held writes could not be written");
  NoteSectionFailed(db);
  DropPageCache(db);
  db.file.knownFileLength = -1;
  return false;
}

void AddByteRange(ByteRanges& ranges, int64_t start, int64_t end) {
  if (start >= end) return;
  auto& ends = ranges.ends;
  // Most ranges come in order of position (a walk, an append): behind the
  // last one they are placed without a search.
  if (!ends.empty()) {
    auto& last = *ends.rbegin();
    if (start > last.second) {
      ends.emplace_hint(ends.end(), start, end);
      return;
    }
    if (start >= last.first) {
      last.second = std::max(last.second, end);
      return;
    }
  }
  auto next = ends.upper_bound(start);
  if (next != ends.begin()) {
    auto before = std::prev(next);
    if (before->second >= start) {
      start = before->first;
      end = std::max(end, before->second);
      next = ends.erase(before);
    }
  }
  while (next != ends.end() && next->first <= end) {
    end = std::max(end, next->second);
    next = ends.erase(next);
  }
  ends.emplace(start, end);
}

bool OverlapsByteRanges(const ByteRanges& ranges, int64_t start, int64_t end) {
  if (start >= end || ranges.ends.empty()) return false;
  if (start >= ranges.ends.rbegin()->second) return false;
  auto next = ranges.ends.lower_bound(end);  // the first range that begins at or after `end`
  if (next == ranges.ends.begin()) return false;
  return std::prev(next)->second > start;
}

bool InsideByteRanges(const ByteRanges& ranges, int64_t start, int64_t end) {
  if (start >= end || ranges.ends.empty()) return false;
  const auto& last = *ranges.ends.rbegin();
  if (start >= last.first) return end <= last.second;
  auto next = ranges.ends.upper_bound(start);
  if (next == ranges.ends.begin()) return false;
  const auto& range = *std::prev(next);
  return range.first <= start && range.second >= end;
}

int32_t WriteNewBlock(Database& db, const uint8_t* buffer, int32_t length) {
  return WriteAt(db, -1, buffer, length);
}
