#pragma once
// The fault hook: what the program does when the processor faults (a bad
// memory access, an illegal instruction, a division by zero) or the program
// aborts.
//
// What must stay true:
// 1. The handler runs only async-signal-safe code: it formats the report into
//    fixed buffers, writes it to stderr, starts the report program (when one
//    is set) as a fresh process with fork and exec, waits for it to end and
//    ends this process with exit code 1. It takes no lock, allocates nothing
//    and touches no window, so a fault inside malloc or the windowing layer
//    cannot hang it; nothing is saved or closed.
// 2. The report text is "<kind> <source file> <line>" when a position was
//    marked on the faulting thread, else "<kind> (Stelle unbekannt)".
// 3. A second fault (in the handler, or on another thread meanwhile) never
//    starts a second report: the process ends with the first one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class FaultKind : std::int32_t {
  MemoryAccess = 1,        // SIGSEGV
  BusError = 2,            // SIGBUS
  IllegalInstruction = 3,  // SIGILL
  Arithmetic = 4,          // SIGFPE
  Abort = 5,               // SIGABRT
  Unknown = 0,
};

// The German description of the kind, UTF-8; an unknown kind is described too.
const char* FaultKindDescription(FaultKind kind);

// Marks the statement that is about to run on this thread, so that a fault
// can name it. `file` must live for the rest of the program (a __FILE__).
// Async-signal-safe to read; cheap enough for loops.
void MarkFaultPosition(const char* file, std::int32_t line);
void ClearFaultPosition();
#define VARNIO_MARK_FAULT_POSITION() ::platform::MarkFaultPosition(__FILE__, __LINE__)

// Writes the report text for a fault into `buffer` (NUL-terminated, cut to
// fit) and returns its length. No allocation; safe inside the handler. A null
// or empty file means the position is unknown.
std::size_t FormatFaultReport(FaultKind kind, const char* file, std::int32_t line, char* buffer,
                              std::size_t size);

// The free user address space of the process in MiB: the limit of the
// address space (the system's user-space size when unlimited) minus what the
// process has mapped; what the handler passes to the report program.
std::int64_t FreeAddressSpaceMiB();

struct FaultHookOptions {
  // The report program: its path and leading arguments, to which the handler
  // appends the report text and the free address space in MiB (decimal).
  // Empty: the report goes to stderr only.
  std::vector<std::string> reportCommand;
};

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on
// an alternate stack for the calling thread, so that a stack overflow there
// is reported too). False when a handler cannot be installed.
bool InstallFaultHook(const FaultHookOptions& options);
// Back to the handlers that were installed before.
void RemoveFaultHook();

// The path of the running program ("/proc/self/exe" resolved), for a report
// command that starts a fresh process of the program; empty when unknown.
std::string RunningProgramPath();

// A fresh process of the program shows the report: it is started with this
// switch, the report text and the MiB number as its only arguments.
inline constexpr const char* FaultReportSwitch = "--varnio-fault-report";
// The options that start such a process of the running program (no report
// program when its path is unknown).
FaultHookOptions FreshProcessReport();
// True when the arguments are those of a report process; `text` and `mib`
// then receive the report text and the MiB number.
bool ReadFaultReportArguments(int argc, const char* const* argv, std::string& text,
                              std::string& mib);

}  // namespace platform
