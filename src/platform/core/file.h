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
// Pushes written data to the disk.
bool FlushFile(File& file);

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

// "/a/b/c.dbs" -> "c.dbs" and "/a/b/" (the folder keeps its separator).
std::u16string FilePart(std::u16string_view path);
std::u16string FolderPart(std::u16string_view path);

}  // namespace platform
