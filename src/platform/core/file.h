#pragma once
// Files for the storage engine: positioned reads and writes on an unbuffered
// descriptor (a write is visible to every other process at once), length,
// flush, whole-file helpers and the file and folder parts of a path.
//
// Windows share modes are emulated with Linux open-file-description locks on
// a byte far beyond any position the engine uses (kShareLockOffset): every
// shared handle holds a read lock there, a handle opened without sharing a
// write lock, both taken without waiting, so a "no sharing" open fails while
// any other handle is open and a shared open fails while a no-sharing handle
// is open. The locks belong to the handle, so a close() of another descriptor
// of the same file never drops them, and they vanish when the process dies,
// or a moment after it is reported dead: a mapping of the file (MapFileStart)
// holds them too, until whoever holds its memory last (another process
// reading its /proc entries, say) lets go.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Lock bytes beyond every file position (positions stay below 2^31).
inline constexpr int64_t kShareLockOffset = int64_t{1} << 40;
// First byte free for range locks of the callers (the engine's file lock).
inline constexpr int64_t kFirstCallerLockOffset = kShareLockOffset + 16;

enum class FileAccess { ReadWrite, ReadOnly };
enum class FileShare { Shared, Exclusive };
enum class RangeLockKind { Shared, Exclusive };

struct File {
  int fd = -1;
  std::string path;  // UTF-8, as opened: names the file to the disk event hook
  // Its file system keeps it in memory only (tmpfs, ramfs): nothing of it
  // outlives a power cut, so a sync has nothing to push there.
  bool inMemory = false;
  File() = default;
  explicit File(int descriptor) : fd(descriptor) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();
};

// Why OpenFile gave no handle: another handle's share mode conflicts with
// the one asked for, or the file cannot be opened at all.
enum class OpenFailure { None, ShareConflict, Failed };

// Opens `path`, creating a missing file. Fails (nullptr) when the file cannot
// be opened or when the share mode conflicts with another open handle;
// `failure`, when given, tells which (None after an open).
std::unique_ptr<File> OpenFile(std::u16string_view path, FileAccess access, FileShare share,
                               OpenFailure* failure = nullptr);

// Reads up to buffer.size() bytes at `position`; returns the bytes read
// (fewer at the end of the file), or -1 on an error. Never reads past what
// the buffer holds.
int64_t ReadFileAt(File& file, int64_t position, std::span<uint8_t> buffer);
// Reads from `position` on into each buffer in turn, as few system calls
// as can be; returns the bytes read (fewer at the end of the file), or -1 on
// an error.
int64_t ReadFileAtScattered(File& file, int64_t position, std::span<const std::span<uint8_t>> buffers);
// Writes all bytes at `position`; false on an error or a short write.
bool WriteFileAt(File& file, int64_t position, std::span<const uint8_t> bytes);
// Current length in bytes, -1 on an error.
int64_t FileLength(File& file);
bool SetFileLength(File& file, int64_t length);
// Pushes written data (and the length) to the disk. A file kept in memory
// only has no disk to push to: the call returns at once, counted and told
// to the disk event hook like any other.
bool FlushFile(File& file);
// Pushes a folder's entries to the disk, so that a file created or deleted
// in it is there (or gone) after a power cut. `folder` as FolderPart gives
// it; empty for the current folder.
bool FlushFolder(std::u16string_view folder);

// Takes or releases a range lock that belongs to this handle. With `wait`
// false a conflicting lock makes it fail at once.
bool LockFileRange(File& file, int64_t start, int64_t length, RangeLockKind kind, bool wait);
// Without waiting, telling a lock held by another handle (Busy) from a
// file system that refuses range locks (Failed).
enum class RangeLockResult { Locked, Busy, Failed };
RangeLockResult TryLockFileRange(File& file, int64_t start, int64_t length, RangeLockKind kind);
bool UnlockFileRange(File& file, int64_t start, int64_t length);
// Whether another handle holds a lock that conflicts with `kind` on the range.
bool IsFileRangeLocked(File& file, int64_t start, int64_t length, RangeLockKind kind);

// The first `length` bytes of a file mapped shared and read-only: a load
// from it sees what any process last wrote there, without a system call.
// Only for bytes the file already holds (files here never shrink): a load
// past the file's end would fault.
struct FileView {
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView();
};
// None when the file is shorter than `length` or cannot be mapped.
std::unique_ptr<FileView> MapFileStart(File& file, size_t length);

// Whole files by name.
int64_t FileSizeByName(std::u16string_view path);  // -1 when missing
bool FileExists(std::u16string_view path);
bool CreateEmptyFile(std::u16string_view path);  // an existing file is emptied
bool DeleteFileByName(std::u16string_view path);

// How many calls that ask the file system for a file, not for its bytes,
// this process has made: opens (and creations) of a file by name, and
// lookups of a file's length or status (fstat, stat). Counted so that a
// reader of cached pages can be shown to make none.
struct FileSystemCallCounts {
  uint64_t opens = 0;
  uint64_t stats = 0;
};
FileSystemCallCounts CountedFileSystemCalls();

// How many syncs (FlushFile and FlushFolder) this process has made.
uint64_t CountedSyncs();

// A test's view of what this process asks of the disk, for simulating a
// power cut: after each write, length change and sync of a file opened
// through OpenFile, each file created (by OpenFile or CreateEmptyFile) or
// deleted by name, and each sync of a folder has succeeded, in the order
// the calls were made. No hook is set in the product; with none set the
// calls cost one relaxed load each. The hook runs on the calling thread,
// with nothing of this layer locked, and must make no file call itself.
enum class DiskEventKind { Write, SetLength, SyncFile, Create, Delete, SyncFolder };
struct DiskEvent {
  DiskEventKind kind = DiskEventKind::Write;
  std::string_view path;              // UTF-8; for SyncFolder the folder
  int64_t position = 0;               // Write: where; SetLength: the new length
  std::span<const uint8_t> bytes;     // Write: what
};
using DiskEventHook = void (*)(const DiskEvent& event);
void SetDiskEventHook(DiskEventHook hook);

// "/a/b/c.dbs" -> "c.dbs" and "/a/b/" (the folder keeps its separator).
std::u16string FilePart(std::u16string_view path);
std::u16string FolderPart(std::u16string_view path);

}  // namespace platform
