// Files on Linux: pread/pwrite on an unbuffered descriptor, share modes
// emulated by open-file-description locks at kShareLockOffset (see file.h).
//
// What must stay true:
// 1. A `File` handed out holds an open descriptor of a regular file and its
//    share lock; the descriptor is closed only by the handle's end, which
//    drops the handle's locks with it.
// 2. Every lock is an open-file-description lock (l_pid 0): it belongs to
//    the handle, never to the process, so another descriptor's close keeps it.
// 3. A read or write goes on after a signal or a short transfer until all
//    bytes are done, the file ends (reads) or the call fails; a write is
//    told to the disk event hook only once all its bytes are written.
// 4. The open, stat and sync counts only grow, one per call of the kind, a
//    sync of a file kept in memory (which asks nothing of the system)
//    included; tests read them to see what a road costs.
// 5. The disk event hook is read once per event and called on the thread
//    that made the change, after it succeeded.

#include "platform/core/file.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

namespace platform {
namespace {

// File names are UTF-16 in memory and UTF-8 on the file system.
std::string PathToUtf8(std::u16string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    uint32_t c = path[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 &&
        path[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool SetRangeLock(int fd, int64_t start, int64_t length, short type, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = 0;  // required for open-file-description locks
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

std::atomic<uint64_t> openCalls{0};
std::atomic<uint64_t> statCalls{0};
std::atomic<uint64_t> syncCalls{0};
std::atomic<DiskEventHook> diskEventHook{nullptr};

void Tell(DiskEventKind kind, std::string_view path, int64_t position = 0,
          std::span<const uint8_t> bytes = {}) {
  const DiskEventHook hook = diskEventHook.load(std::memory_order_relaxed);
  if (hook == nullptr) return;
  DiskEvent event;
  event.kind = kind;
  event.path = path;
  event.position = position;
  event.bytes = bytes;
  hook(event);
}

bool HookSet() { return diskEventHook.load(std::memory_order_relaxed) != nullptr; }

bool PathExists(const std::string& name) {
  struct stat info = {};
  return stat(name.c_str(), &info) == 0;
}

void CountOpen() { openCalls.fetch_add(1, std::memory_order_relaxed); }
void CountStat() { statCalls.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

FileSystemCallCounts CountedFileSystemCalls() {
  return {openCalls.load(std::memory_order_relaxed), statCalls.load(std::memory_order_relaxed)};
}

uint64_t CountedSyncs() { return syncCalls.load(std::memory_order_relaxed); }

void SetDiskEventHook(DiskEventHook hook) { diskEventHook.store(hook, std::memory_order_relaxed); }

File::~File() {
  if (fd >= 0) close(fd);
}

std::unique_ptr<File> OpenFile(std::u16string_view path, FileAccess access, FileShare share,
                               OpenFailure* failure) {
  OpenFailure ignored = OpenFailure::None;
  OpenFailure& why = failure != nullptr ? *failure : ignored;
  why = OpenFailure::Failed;
  const std::string name = PathToUtf8(path);
  if (name.empty()) return nullptr;
  // A share lock of the exclusive kind needs a descriptor open for writing.
  int flags = O_CREAT | O_CLOEXEC;
  flags |= (access == FileAccess::ReadWrite || share == FileShare::Exclusive) ? O_RDWR : O_RDONLY;
  int fd = -1;
  // Only a watching test asks whether the open creates the file.
  const bool created = HookSet() && !PathExists(name);
  CountOpen();
  do {
    fd = open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  if (created) Tell(DiskEventKind::Create, name);
  auto file = std::make_unique<File>(fd);
  file->path = name;
  struct stat info = {};
  CountStat();
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  struct statfs volume = {};
  file->inMemory = fstatfs(fd, &volume) == 0 && (volume.f_type == TMPFS_MAGIC || volume.f_type == RAMFS_MAGIC);
  const short kind = share == FileShare::Exclusive ? F_WRLCK : F_RDLCK;
  if (!SetRangeLock(fd, kShareLockOffset, 1, kind, false)) {
    if (errno == EAGAIN || errno == EACCES) why = OpenFailure::ShareConflict;
    return nullptr;
  }
  why = OpenFailure::None;
  assert(file->fd >= 0 && !file->path.empty() && "a handle handed out is open");
  return file;
}

FileView::~FileView() {
  if (bytes != nullptr) munmap(const_cast<uint8_t*>(bytes), length);
}

std::unique_ptr<FileView> MapFileStart(File& file, size_t length) {
  if (file.fd < 0 || length == 0) return nullptr;
  struct stat status {};
  CountStat();
  if (fstat(file.fd, &status) != 0 || status.st_size < static_cast<off_t>(length)) return nullptr;
  void* area = mmap(nullptr, length, PROT_READ, MAP_SHARED, file.fd, 0);
  if (area == MAP_FAILED) return nullptr;
  auto view = std::make_unique<FileView>();
  view->bytes = static_cast<const uint8_t*>(area);
  view->length = length;
  return view;
}

int64_t ReadFileAt(File& file, int64_t position, std::span<uint8_t> buffer) {
  if (file.fd < 0 || position < 0) return -1;
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = pread(file.fd, buffer.data() + done, buffer.size() - done,
                            static_cast<off_t>(position + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;  // end of the file
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t ReadFileAtScattered(File& file, int64_t position, std::span<const std::span<uint8_t>> buffers) {
  if (file.fd < 0 || position < 0) return -1;
  constexpr size_t kMostBuffers = 64;
  size_t first = 0;      // the buffer the next byte goes into
  size_t offset = 0;     // and where in it
  int64_t done = 0;
  while (first < buffers.size()) {
    iovec pieces[kMostBuffers];
    int count = 0;
    for (size_t i = first; i < buffers.size() && count < static_cast<int>(kMostBuffers); ++i, ++count) {
      const size_t skip = i == first ? offset : 0;
      pieces[count].iov_base = buffers[i].data() + skip;
      pieces[count].iov_len = buffers[i].size() - skip;
    }
    const ssize_t n = preadv(file.fd, pieces, count, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;  // end of the file
    done += n;
    size_t rest = static_cast<size_t>(n);
    while (first < buffers.size() && rest >= buffers[first].size() - offset) {
      rest -= buffers[first].size() - offset;
      offset = 0;
      ++first;
    }
    offset += rest;
    assert((first == buffers.size() ? offset == 0 : offset < buffers[first].size()) &&
           "the next byte goes inside the buffer it names");
  }
  return done;
}

bool WriteFileAt(File& file, int64_t position, std::span<const uint8_t> bytes) {
  if (file.fd < 0 || position < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(file.fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(position + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<size_t>(n);
  }
  assert(done == bytes.size() && "a write is told only once all its bytes are written");
  Tell(DiskEventKind::Write, file.path, position, bytes);
  return true;
}

int64_t FileLength(File& file) {
  struct stat info = {};
  CountStat();
  if (file.fd < 0 || fstat(file.fd, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool SetFileLength(File& file, int64_t length) {
  if (file.fd < 0 || length < 0) return false;
  int rc;
  do {
    rc = ftruncate(file.fd, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  Tell(DiskEventKind::SetLength, file.path, length);
  return true;
}

bool FlushFile(File& file) {
  if (file.fd < 0) return false;
  int rc = 0;
  while (!file.inMemory && (rc = fdatasync(file.fd)) != 0 && errno == EINTR) {
  }
  syncCalls.fetch_add(1, std::memory_order_relaxed);
  if (rc != 0) return false;
  Tell(DiskEventKind::SyncFile, file.path);
  return true;
}

bool FlushFolder(std::u16string_view folder) {
  std::string name = PathToUtf8(folder);
  if (name.empty()) name = ".";
  int fd;
  CountOpen();
  do {
    fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  int rc;
  do {
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  close(fd);
  syncCalls.fetch_add(1, std::memory_order_relaxed);
  if (rc != 0) return false;
  Tell(DiskEventKind::SyncFolder, name);
  return true;
}

bool LockFileRange(File& file, int64_t start, int64_t length, RangeLockKind kind, bool wait) {
  if (file.fd < 0) return false;
  return SetRangeLock(file.fd, start, length,
                      kind == RangeLockKind::Exclusive ? F_WRLCK : F_RDLCK, wait);
}

RangeLockResult TryLockFileRange(File& file, int64_t start, int64_t length, RangeLockKind kind) {
  if (file.fd < 0) return RangeLockResult::Failed;
  if (SetRangeLock(file.fd, start, length, kind == RangeLockKind::Exclusive ? F_WRLCK : F_RDLCK,
                   false)) {
    return RangeLockResult::Locked;
  }
  return (errno == EAGAIN || errno == EACCES) ? RangeLockResult::Busy : RangeLockResult::Failed;
}

bool UnlockFileRange(File& file, int64_t start, int64_t length) {
  if (file.fd < 0) return false;
  return SetRangeLock(file.fd, start, length, F_UNLCK, false);
}

bool IsFileRangeLocked(File& file, int64_t start, int64_t length, RangeLockKind kind) {
  if (file.fd < 0) return false;
  struct flock lock = {};
  lock.l_type = kind == RangeLockKind::Exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = 0;
  if (fcntl(file.fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

int64_t FileSizeByName(std::u16string_view path) {
  const std::string name = PathToUtf8(path);
  struct stat info = {};
  CountStat();
  if (name.empty() || stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool FileExists(std::u16string_view path) { return FileSizeByName(path) >= 0; }

bool CreateEmptyFile(std::u16string_view path) {
  const std::string name = PathToUtf8(path);
  if (name.empty()) return false;
  int fd;
  const bool existed = HookSet() && PathExists(name);
  CountOpen();
  do {
    fd = open(name.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  close(fd);
  if (existed) {
    Tell(DiskEventKind::SetLength, name, 0);
  } else {
    Tell(DiskEventKind::Create, name);
  }
  return true;
}

bool DeleteFileByName(std::u16string_view path) {
  const std::string name = PathToUtf8(path);
  if (name.empty() || unlink(name.c_str()) != 0) return false;
  Tell(DiskEventKind::Delete, name);
  return true;
}

std::u16string FilePart(std::u16string_view path) {
  const size_t cut = path.find_last_of(u'/');
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

std::u16string FolderPart(std::u16string_view path) {
  const size_t cut = path.find_last_of(u'/');
  return cut == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, cut + 1));
}

}  // namespace platform
