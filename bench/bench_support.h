#pragma once
// What every benchmark program shares: a folder of its own for its files
// (in memory where /dev/shm can be written, so that the disk does not time
// the engine), a fixed sequence of numbers for its seeded data, the clocks
// (wall and processor time), runs in forked children and the pieces of the
// result tables.

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace bench_support {

// `name`-<pid> below /dev/shm or /tmp, made on the first call.
inline std::filesystem::path BenchFolder(std::string_view name) {
  static const std::filesystem::path folder = [name] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string leaf(name);
    leaf += '-';
    leaf += std::to_string(getpid());
    std::filesystem::path p = std::filesystem::path(base) / leaf;
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

// A fixed sequence of numbers, the same on every run.
inline std::uint32_t Mix(std::uint32_t i) {
  i ^= i >> 16;
  i *= 0x7feb352dU;
  i ^= i >> 15;
  i *= 0x846ca68bU;
  i ^= i >> 16;
  return i;
}

// The processor's model name, for the head of a result table.
inline std::string CpuName() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown processor";
}

// A comma list of counts, each between `least` and `most`; false for any
// other text.
inline bool ParseCounts(const char* list, std::vector<int>& counts, long least, long most) {
  counts.clear();
  const std::string text(list);
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    char* end = nullptr;
    const long n = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || n < least || n > most) return false;
    counts.push_back(static_cast<int>(n));
    start = comma + 1;
  }
  return true;
}

// Seconds since `start`, on the steady clock.
inline double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How long `work` takes, in seconds.
inline double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return Since(start);
}

// A line of /proc/self/status in kB, 0 when missing.
inline long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t keyLength = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':')
      return std::atol(line.c_str() + keyLength + 1);
  }
  return 0;
}

// Prints each measure's time at 100k and 1M rows and their ratio; true
// when every ratio is at most 12. A measure has `name`, `small`, `large`.
template <typename Measures>
bool PrintGrowthTable(const Measures& measures, int nameWidth) {
  bool within = true;
  std::printf("%-*s %12s %12s %8s\n", nameWidth, "", "100k rows", "1M rows", "ratio");
  for (const auto& m : measures) {
    const double ratio = m.large / m.small;
    within = within && ratio <= 12.0;
    std::printf("%-*s %10.1f ms %10.1f ms %8.2f%s\n", nameWidth, m.name, m.small * 1e3, m.large * 1e3, ratio,
                ratio <= 12.0 ? "" : "  (above 12)");
  }
  return within;
}

// User plus system time of this process so far, in seconds.
inline double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Wall and processor time of one measured section. Processor time is what a
// busy machine disturbs least: the ratios are judged on it.
struct Stopwatch {
  std::chrono::steady_clock::time_point wallStart = std::chrono::steady_clock::now();
  double processorStart = ProcessorSeconds();
  void Restart() {
    wallStart = std::chrono::steady_clock::now();
    processorStart = ProcessorSeconds();
  }
  double Wall() const { return Since(wallStart); }
  double Processor() const { return ProcessorSeconds() - processorStart; }
};

// Runs `work` in a forked child, so that its peak memory is its own, and
// hands back its result. `Result` is a plain struct with `double peakMb`
// (set here: the rise of VmHWM over the child's resident size at its start)
// and `char message[]`; a child that dies gives `failed` with a message.
template <typename Result, typename Work>
Result RunInChild(Work work) {
  static_assert(std::is_trivially_copyable_v<Result>);
  auto failed = [](const char* why) {
    Result r{};
    std::snprintf(r.message, sizeof r.message, "%s", why);
    return r;
  };
  int fds[2];
  if (pipe(fds) != 0) return failed("no pipe");
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return failed("fork failed");
  }
  if (pid == 0) {
    close(fds[0]);
    // Resets the peak to the present resident size where the kernel allows.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long startKb = StatusKb("VmRSS");
    Result r = work();
    r.peakMb = static_cast<double>(StatusKb("VmHWM") - startKb) / 1024.0;
    const ssize_t written = write(fds[1], &r, sizeof r);
    close(fds[1]);
    _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fds[1]);
  Result r{};
  size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&r);
  while (got < sizeof r) {
    const ssize_t n = read(fds[0], bytes + got, sizeof r - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof r) {
    if (WIFSIGNALED(status)) {
      char text[64];
      std::snprintf(text, sizeof text, "child ended by signal %d", WTERMSIG(status));
      return failed(text);
    }
    return failed("child gave no result");
  }
  return r;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::string Fixed(double x, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, x);
  return text;
}

// "a / b" with two decimals, "-" when either is missing.
inline std::string Ratio(double a, double b, bool known) {
  return known && b > 0 ? Fixed(a / b, 2) : std::string("-");
}

// The machine's load averages, for the head of a result table: other work
// disturbs wall time far more than processor time.
inline std::string LoadAverage() {
  std::ifstream load("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  if (!(load >> one >> five >> fifteen)) return "unknown";
  return Fixed(one, 2) + " " + Fixed(five, 2) + " " + Fixed(fifteen, 2);
}

// Pins this program, and so every child it forks, to one processor: `cpu`,
// or with -1 the one it runs on now. The processors of a virtual machine can
// differ in speed by half (some share their core with other work, for long
// stretches), so a child that the scheduler put on another processor than
// its twin or than the same query at the other size would change a ratio or
// a growth by that much. Returns the processor, -1 when it could not pin.
inline int PinToProcessor(int cpu) {
  if (cpu < 0) cpu = sched_getcpu();
  if (cpu < 0 || cpu >= CPU_SETSIZE) return -1;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) == 0) return cpu;
  std::fprintf(stderr, "processor %d cannot be used\n", cpu);
  return -1;
}

// "--cpu=N": the processor to pin the runs to; false for any other argument.
inline bool ParseProcessor(const std::string& arg, int& cpu) {
  if (arg.rfind("--cpu=", 0) != 0) return false;
  char* end = nullptr;
  const long n = std::strtol(arg.c_str() + 6, &end, 10);
  if (end == arg.c_str() + 6 || *end != '\0' || n < 0 || n >= CPU_SETSIZE) return false;
  cpu = static_cast<int>(n);
  return true;
}

}  // namespace bench_support
