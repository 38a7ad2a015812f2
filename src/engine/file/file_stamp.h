#pragma once
// `FileStamp`: how a cache kept above the file layer knows that what it
// learnt of the file still holds. The cache takes a stamp when it is filled
// (TakeFileStamp) and asks it before it trusts what it keeps
// (`stamp.Holds(db.file)`); no code outside this folder names what the file
// layer counts.
//
// What must stay true:
// 1. The file layer counts each change below when it makes it
//    (CountFileChange); nothing else moves a count.
// 2. A stamp of a kind holds while none of the changes its row of
//    `kStampCovers` names came since it was taken; a cache chooses the kind
//    that covers every change that voids it.
// 3. A count only moves forward: a stamp that stopped holding never holds
//    again, and a cache takes a new one when it is filled again.
// 4. A stamp that was never taken (`FileStamp{}`) never holds;
//    FreshFileStamp is the stamp of a new handle, before anything moved.
//
// The changes, and what makes each:
//   Write          this handle wrote bytes (WriteAt, and their copy into the
//                  cached pages)
//   PageLoad       a page was read from the file into the page cache
//   CacheDrop      the page cache was dropped (another process wrote or
//                  committed, memory ran short, the handle forgot the file)
//   PageRelease    a cached page gave its buffer back (evicted, dropped, or
//                  released after the writes that made it)
//   CommitSeen     a read without the lock found another process's commit
//   LockTaken      an outermost lock section began: another process may
//                  have written since this handle's last one
//   Rollback       the journal wrote a lock section back: records may be
//                  what they were before, chains have other links
//   StateForgotten this handle forgot what it learnt of the file inside a
//                  lock section (ForgetKnownFileState)
//   RootWrite      a write went over the shared-string tree's root in the
//                  header
//   BatchBegun     a batch of held writes began

#include <array>
#include <cstddef>
#include <cstdint>

struct FileState;

enum class FileChange : uint8_t {
  Write,
  PageLoad,
  CacheDrop,
  PageRelease,
  CommitSeen,
  LockTaken,
  Rollback,
  StateForgotten,
  RootWrite,
  BatchBegun,
};

// The kinds of stamp, by what they cover (`kStampCovers`) and who keeps one.
enum class StampKind : uint8_t {
  Bytes,         // the bytes a read of this handle gives: decoded texts and BLOBs (record/)
  BytesInPlace,  // those bytes where they lie in a page buffer: a record in place (record/)
  // The bytes as the file holds them: a page loaded again holds what it
  // held, so a load does not void it. Kept node texts (store/, query/).
  SharedText,
  // What every read gives, another process's commit and the lock sections
  // included (a load aside): the keys the query engine keeps (query/).
  Reads,
  Commits,       // the commit the bytes a read gives are of: a row snapshot (record/)
  RecordBuffer,  // the record buffer (record/)
  Chains,        // the predecessor map and what recordsets knew of their chains (record/)
  LockSection,   // the lock section still held, nobody else wrote: the last append's section (record/)
  SectionBytes,  // the same, and no byte changed either: the last append's bytes (record/)
  TreeRoot,      // the shared-string tree's root read in a lock section (store/)
  HeldBatch,     // the batch of held writes still under way: a reshaped tree (store/)
  LockTaking,    // the outermost lock section: a node text read under the lock (query/)
};
inline constexpr std::size_t kStampKinds = 12;
inline constexpr std::size_t kFileChanges = 10;

// Which changes each kind covers: one row per kind, one column per change.
struct StampCovers {
  StampKind kind;
  std::array<bool, kFileChanges> changes;  // in the order of FileChange
};
//                                             Write  Load   Drop   Rel.   Commit Lock   Roll.  Forgot Root   Batch
inline constexpr std::array<StampCovers, kStampKinds> kStampCovers = {{
    {StampKind::Bytes,        {true,  true,  true,  false, false, false, false, false, false, false}},
    {StampKind::BytesInPlace, {true,  true,  true,  true,  true,  false, false, false, false, false}},
    {StampKind::SharedText,   {true,  false, true,  false, false, false, false, false, false, false}},
    {StampKind::Reads,        {true,  false, true,  false, true,  true,  true,  false, false, false}},
    {StampKind::Commits,      {false, false, false, false, true,  false, false, false, false, false}},
    {StampKind::RecordBuffer, {false, false, false, false, true,  true,  true,  false, false, false}},
    {StampKind::Chains,       {false, false, false, false, false, false, true,  false, false, false}},
    {StampKind::LockSection,  {false, false, false, false, true,  true,  true,  true,  false, false}},
    {StampKind::SectionBytes, {true,  true,  true,  false, true,  true,  true,  true,  false, false}},
    {StampKind::TreeRoot,     {false, false, false, false, false, false, false, true,  true,  false}},
    {StampKind::HeldBatch,    {false, false, false, false, false, false, false, false, false, true}},
    {StampKind::LockTaking,   {false, false, false, false, false, true,  false, false, false, false}},
}};

constexpr bool StampTableInOrder() {
  for (std::size_t k = 0; k < kStampKinds; ++k)
    if (static_cast<std::size_t>(kStampCovers[k].kind) != k) return false;
  return true;
}
static_assert(StampTableInOrder(), "kStampCovers has one row per StampKind, in its order");

// The file layer's counts, one per kind: each moves at every change its
// kind covers.
struct StampCounts {
  std::array<uint64_t, kStampKinds> byKind{};
};

// One change counted (file/ alone calls it).
inline void CountFileChange(StampCounts& counts, FileChange change) {
  for (std::size_t k = 0; k < kStampKinds; ++k)
    if (kStampCovers[k].changes[static_cast<std::size_t>(change)]) ++counts.byKind[k];
}

// A stamp: the count of its kind when it was taken.
struct FileStamp {
  static constexpr uint64_t kNever = UINT64_MAX;  // no count reaches it
  uint64_t at = kNever;
  StampKind kind = StampKind::Bytes;

  // Whether none of the changes the kind covers came since the stamp was
  // taken. Defined with FileState (file_state.h).
  bool Holds(const FileState& file) const;
};

// The stamp of a new handle's counts, before any change: a part of the
// handle that is true from the start starts with it.
constexpr FileStamp FreshFileStamp(StampKind kind) { return FileStamp{0, kind}; }
