// Small reads through the page cache against reads from the file, and the
// cost of a lock section in single-user mode (one header read, one byte
// write and the release's flush).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/le_bytes.h"

namespace {

struct BenchFile {
  std::filesystem::path folder;
  std::u16string path;
  BenchFile() {
    char name[] = "/tmp/varnio-bench-XXXXXX";
    folder = mkdtemp(name);
    path = (folder / "bench.dbs").u16string();
    std::vector<uint8_t> bytes(kFileHeaderSize + 64 * kPageSize, 0);
    bytes[0] = 'K';
    bytes[1] = 'O';
    bytes[2] = 'L';
    bytes[3] = 'M';
    bytes[43] = 4;
    WriteU64(bytes.data() + kHeaderUserMask, uint64_t{1} << 63);
    std::FILE* out = std::fopen((folder / "bench.dbs").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  ~BenchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

void ReadRecords(benchmark::State& state) {
  BenchFile file;
  Database db;
  db.file.descriptor = OpenDatabaseFile(file.path, 12, 0);
  db.file.userSlot = 64;
  db.file.maxCachedPages = 1024;
  db.file.lowMemory = state.range(0) == 0 ? 1 : 0;  // 0: every read from the file
  uint8_t record[64];
  int32_t position = kFileHeaderSize;
  for (auto _ : state) {
    ReadAt(db, position, record, sizeof record);
    benchmark::DoNotOptimize(record[0]);
    position += 4099;
    if (position > kFileHeaderSize + 60 * kPageSize) position = kFileHeaderSize;
  }
}
BENCHMARK(ReadRecords)->Arg(0)->Arg(1);

void SingleUserLockSection(benchmark::State& state) {
  BenchFile file;
  Database db;
  db.file.descriptor = OpenDatabaseFile(file.path, 12, 0);
  db.file.userSlot = 64;
  LockDatabase(db);
  UnlockDatabase(db);
  for (auto _ : state) {
    LockDatabase(db);
    UnlockDatabase(db);
  }
}
BENCHMARK(SingleUserLockSection);

}  // namespace

BENCHMARK_MAIN();
