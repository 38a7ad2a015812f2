// The fault handler and what it needs prepared beforehand. Everything the
// handler touches is made ready at installation: the report program's
// argument vector (with slots for the report text and the MiB number), the
// address-space limit and the page size; the handler itself only fills fixed
// buffers and calls write, open, read, close, _Fork, execv, waitpid and
// _exit.

#include "platform/core/fault_hook.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// The user-space size of a 64-bit Linux process with 4-level page tables,
// taken as the address space when no limit is set.
constexpr std::int64_t kUserSpaceBytes = std::int64_t{1} << 47;

struct HookState {
  bool installed = false;
  std::vector<std::string> command;
  std::vector<char*> argv;  // command, text, MiB, null; empty: no report program
  char text[1024] = {};
  char mib[32] = {};
  std::int64_t addressLimit = kUserSpaceBytes;
  std::int64_t pageSize = 4096;
  struct sigaction previous[kSignalCount] = {};
  stack_t previousStack = {};
};

HookState& S() {
  static HookState state;
  return state;
}

// 0 until the first fault is being reported.
std::atomic<int> handling{0};

thread_local const char* markedFile = nullptr;
thread_local std::int32_t markedLine = 0;

alignas(16) char alternateStack[64 * 1024];

FaultKind KindOfSignal(int signal) {
  switch (signal) {
    case SIGSEGV: return FaultKind::MemoryAccess;
    case SIGBUS: return FaultKind::BusError;
    case SIGILL: return FaultKind::IllegalInstruction;
    case SIGFPE: return FaultKind::Arithmetic;
    case SIGABRT: return FaultKind::Abort;
    default: return FaultKind::Unknown;
  }
}

// Appends a NUL-terminated text to buffer[at..size-1), keeping the final NUL.
std::size_t Append(char* buffer, std::size_t size, std::size_t at, const char* text) {
  while (*text != '\0' && at + 1 < size) buffer[at++] = *text++;
  buffer[at] = '\0';
  return at;
}

// The decimal text of a number into a buffer of at least 21 characters.
void Decimal(std::int64_t number, char* out) {
  char digits[24];
  int n = 0;
  const bool negative = number < 0;
  std::uint64_t v = negative ? std::uint64_t(0) - static_cast<std::uint64_t>(number)
                             : static_cast<std::uint64_t>(number);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  int at = 0;
  if (negative) out[at++] = '-';
  while (n > 0) out[at++] = digits[--n];
  out[at] = '\0';
}

void WriteAll(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Pages the process has mapped, from /proc/self/statm; -1 when unreadable.
// Only open, read and close: safe inside the handler.
std::int64_t MappedPages() {
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buffer[64];
  ssize_t got = 0;
  do {
    got = read(fd, buffer, sizeof(buffer) - 1);
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got <= 0) return -1;
  std::int64_t pages = 0;
  ssize_t i = 0;
  if (buffer[0] < '0' || buffer[0] > '9') return -1;
  while (i < got && buffer[i] >= '0' && buffer[i] <= '9') pages = pages * 10 + (buffer[i++] - '0');
  return pages;
}

std::int64_t FreeMiB(std::int64_t limit, std::int64_t pageSize) {
  const std::int64_t pages = MappedPages();
  if (pages < 0) return 0;
  const std::int64_t mapped = pages * pageSize;
  return mapped >= limit ? 0 : (limit - mapped) / 1024 / 1024;
}

std::int64_t AddressLimit() {
  struct rlimit limit = {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<std::uint64_t>(limit.rlim_cur) < static_cast<std::uint64_t>(kUserSpaceBytes))
    return static_cast<std::int64_t>(limit.rlim_cur);
  return kUserSpaceBytes;
}

pid_t ForkForReport() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  return _Fork();  // runs no fork handlers, unlike fork
#else
  return fork();
#endif
}

void OnFault(int signal, siginfo_t*, void*) {
  if (handling.exchange(1) != 0) {
    // Another thread reports already and will end the process.
    for (;;) pause();
  }
  HookState& s = S();
  const std::size_t length =
      FormatFaultReport(KindOfSignal(signal), markedFile, markedLine, s.text, sizeof(s.text));
  static const char kPrefix[] = "Programmfehler: ";
  WriteAll(2, kPrefix, sizeof(kPrefix) - 1);
  WriteAll(2, s.text, length);
  WriteAll(2, "\n", 1);
  if (!s.argv.empty()) {
    Decimal(FreeMiB(s.addressLimit, s.pageSize), s.mib);
    const pid_t child = ForkForReport();
    if (child == 0) {
      // The fault signals are blocked in here; the report program starts
      // with none blocked.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execv(s.argv[0], s.argv.data());
      _exit(127);
    }
    if (child > 0) {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  _exit(1);
}

}  // namespace

const char* FaultKindDescription(FaultKind kind) {
  switch (kind) {
    case FaultKind::MemoryAccess: return "Speicherzugriffsfehler";
    case FaultKind::BusError: return "Busfehler";
    case FaultKind::IllegalInstruction: return "Unerlaubter Befehl";
    case FaultKind::Arithmetic: return "Rechenfehler (Division durch 0)";
    case FaultKind::Abort: return "Programmabbruch";
    case FaultKind::Unknown: break;
  }
  return "Unbekannter Fehler";
}

void MarkFaultPosition(const char* file, std::int32_t line) {
  markedFile = file;
  markedLine = line;
}

void ClearFaultPosition() {
  markedFile = nullptr;
  markedLine = 0;
}

std::size_t FormatFaultReport(FaultKind kind, const char* file, std::int32_t line, char* buffer,
                              std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  std::size_t at = Append(buffer, size, 0, FaultKindDescription(kind));
  if (file == nullptr || file[0] == '\0') return Append(buffer, size, at, " (Stelle unbekannt)");
  at = Append(buffer, size, at, " ");
  at = Append(buffer, size, at, file);
  at = Append(buffer, size, at, " ");
  char number[24];
  Decimal(line, number);
  return Append(buffer, size, at, number);
}

std::int64_t FreeAddressSpaceMiB() {
  const long page = sysconf(_SC_PAGESIZE);
  return FreeMiB(AddressLimit(), page > 0 ? page : 4096);
}

std::string RunningProgramPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

FaultHookOptions FreshProcessReport() {
  FaultHookOptions options;
  const std::string program = RunningProgramPath();
  if (!program.empty()) options.reportCommand = {program, FaultReportSwitch};
  return options;
}

bool ReadFaultReportArguments(int argc, const char* const* argv, std::string& text,
                              std::string& mib) {
  if (argc != 4 || argv == nullptr || argv[1] == nullptr || argv[2] == nullptr ||
      argv[3] == nullptr || std::strcmp(argv[1], FaultReportSwitch) != 0)
    return false;
  text = argv[2];
  mib = argv[3];
  return true;
}

bool InstallFaultHook(const FaultHookOptions& options) {
  HookState& s = S();
  if (s.installed) RemoveFaultHook();
  s.command = options.reportCommand;
  s.argv.clear();
  if (!s.command.empty()) {
    for (std::string& part : s.command) s.argv.push_back(part.data());
    s.argv.push_back(s.text);
    s.argv.push_back(s.mib);
    s.argv.push_back(nullptr);
  }
  s.addressLimit = AddressLimit();
  const long page = sysconf(_SC_PAGESIZE);
  s.pageSize = page > 0 ? page : 4096;

  stack_t stack = {};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof(alternateStack);
  sigaltstack(&stack, &s.previousStack);

  struct sigaction action = {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // While one fault is reported the others wait; a fault of the handler
  // itself then ends the process at once.
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  bool ok = true;
  for (int i = 0; i < kSignalCount; ++i)
    if (sigaction(kSignals[i], &action, &s.previous[i]) != 0) ok = false;
  s.installed = true;
  if (!ok) RemoveFaultHook();
  return ok;
}

void RemoveFaultHook() {
  HookState& s = S();
  if (!s.installed) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &s.previous[i], nullptr);
  sigaltstack(&s.previousStack, nullptr);
  s.installed = false;
}

}  // namespace platform
