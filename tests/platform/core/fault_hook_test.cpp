// The fault hook: the report text, and what a real fault does under it (the
// report on stderr, the report program started with the text, exit code 1).

#include "platform/core/fault_hook.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace platform;

namespace {

TEST(FaultReport, names_the_kind_and_the_marked_position) {
  struct Case {
    FaultKind kind;
    const char* file;
    std::int32_t line;
    const char* expected;
  } const cases[] = {
      {FaultKind::MemoryAccess, "src/designer/canvas.cpp", 120,
       "Speicherzugriffsfehler src/designer/canvas.cpp 120"},
      {FaultKind::Arithmetic, "a.cpp", 0, "Rechenfehler (Division durch 0) a.cpp 0"},
      {FaultKind::IllegalInstruction, nullptr, 7, "Unerlaubter Befehl (Stelle unbekannt)"},
      {FaultKind::BusError, "", 7, "Busfehler (Stelle unbekannt)"},
      {FaultKind::Abort, "x.cpp", -3, "Programmabbruch x.cpp -3"},
      {static_cast<FaultKind>(99), "x.cpp", 5, "Unbekannter Fehler x.cpp 5"},
  };
  // A null or empty file name gives "(Stelle unbekannt)" and drops the line number, while a line
  // of 0 or -3 beside a real name is printed as it is. A kind outside the enum, here 99, still
  // gets a text.
  for (const Case& c : cases) {
    char buffer[256];
    // The result counts the characters without the terminating zero, which is why it equals
    // strlen.
    const std::size_t n = FormatFaultReport(c.kind, c.file, c.line, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(n, std::strlen(c.expected));
  }
}

TEST(FaultReport, a_small_buffer_gets_the_text_cut_and_terminated) {
  // Two bytes larger than the size passed below, so that a write past that size shows up in the
  // 'x' filling.
  char buffer[12];
  std::memset(buffer, 'x', sizeof(buffer));
  // A size of 10 leaves room for 9 characters and the terminating zero.
  const std::size_t n = FormatFaultReport(FaultKind::MemoryAccess, "file.cpp", 12345, buffer, 10);
  EXPECT_EQ(n, 9u);
  EXPECT_STREQ(buffer, "Speicherz");
  EXPECT_EQ(buffer[10], 'x') << "nothing written past the given size";
  char one[1] = {'x'};
  // One byte holds just the terminator, so the text is empty and its length 0.
  EXPECT_EQ(FormatFaultReport(FaultKind::MemoryAccess, "f", 1, one, 1), 0u);
  EXPECT_EQ(one[0], '\0');
  // With size 0 there is no room even for the terminator, so a null buffer is accepted.
  EXPECT_EQ(FormatFaultReport(FaultKind::MemoryAccess, "f", 1, nullptr, 0), 0u);
}

TEST(FaultReport, free_address_space_is_counted_in_mib) {
  const std::int64_t mib = FreeAddressSpaceMiB();
  EXPECT_GT(mib, 0);
  // 2^47 bytes, the usual user address space of a 64-bit x86 process, are 2^27 = 134217728 MiB;
  // the free part cannot exceed that.
  EXPECT_LE(mib, (std::int64_t{1} << 47) / 1024 / 1024);
}

// A write to an address that no program maps: a real processor fault.
void FaultHere() {
  // The volatile pointer keeps the compiler from dropping a write whose result nobody reads.
  volatile int* bad = reinterpret_cast<volatile int*>(std::uintptr_t{64});
  *bad = 1;
}


// Runs in the death test's child, so the hook never gets installed in the parent. If the
// installation fails, ASSERT_TRUE returns early, the child does not die as expected and the death
// test fails.
void MarkAndFault() {
  ASSERT_TRUE(InstallFaultHook({}));
  VARNIO_MARK_FAULT_POSITION();
  FaultHere();
}

TEST(FaultHookDeathTest, a_memory_fault_reports_on_stderr_and_ends_with_1) {
  // In this style the child starts the test program afresh and runs this test again up to the
  // EXPECT_EXIT, instead of going on from a bare fork. Whatever stands before that statement
  // therefore runs in both processes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // ExitedWithCode fails for a process killed by a signal, so this also proves that the hook turns
  // the fault into a normal exit. The line is matched as any number because the macro marks
  // wherever it stands.
  EXPECT_EXIT(MarkAndFault(), ::testing::ExitedWithCode(1),
              "Programmfehler: Speicherzugriffsfehler .*fault_hook_test\\.cpp [0-9]+");
}

void FaultWithoutMark() {
  ASSERT_TRUE(InstallFaultHook({}));
  ClearFaultPosition();
  FaultHere();
}

TEST(FaultHookDeathTest, an_unmarked_fault_says_the_position_is_unknown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FaultWithoutMark(), ::testing::ExitedWithCode(1),
              "Programmfehler: Speicherzugriffsfehler \\(Stelle unbekannt\\)");
}

void MarkHereThenFaultOnAThread() {
  ASSERT_TRUE(InstallFaultHook({}));
  // The calling thread has a position of its own, which must not show up in the report of the
  // worker's fault.
  MarkFaultPosition("main_thread.cpp", 1);
  std::thread worker([] {
    MarkFaultPosition("worker.cpp", 77);
    FaultHere();
  });
  // The worker's fault ends the whole process, so join is not expected to return. It keeps this
  // function from destroying a thread that can still be joined, which would call std::terminate
  // and be reported as an abort.
  worker.join();
}

TEST(FaultHookDeathTest, the_position_is_the_one_marked_on_the_faulting_thread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(MarkHereThenFaultOnAThread(), ::testing::ExitedWithCode(1),
              "Speicherzugriffsfehler worker\\.cpp 77");
}

void RaiseFpe() {
  ASSERT_TRUE(InstallFaultHook({}));
  MarkFaultPosition("rechnung.cpp", 3);
  // Raised by hand because an integer division by zero is undefined in C++ and does not trap on
  // every processor.
  std::raise(SIGFPE);
}

void Abort() {
  ASSERT_TRUE(InstallFaultHook({}));
  MarkFaultPosition("ende.cpp", 4);
  std::abort();
}

TEST(FaultHookDeathTest, arithmetic_faults_and_aborts_are_reported_by_their_kind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The ".*" spans the "(Division durch 0)" that stands between the kind and the position.
  EXPECT_EXIT(RaiseFpe(), ::testing::ExitedWithCode(1), "Rechenfehler .* rechnung\\.cpp 3");
  EXPECT_EXIT(Abort(), ::testing::ExitedWithCode(1), "Programmabbruch ende\\.cpp 4");
}

std::string ReportFile() {
  // Not by process number: the death test's child runs this again.
  return std::string(VARNIO_TEST_BINARY_DIR) + "/fault_report.txt";
}

// After "sh -c" and its script, the next word becomes $0, so the file's path lands there. The two
// arguments that the hook appends become $1, the text, and $2, the MiB number.
void FaultWithReportProgram(const std::string& file) {
  FaultHookOptions options;
  // The report program gets the text and the MiB number as its last two
  // arguments; this one writes them into a file, one per line.
  options.reportCommand = {"/bin/sh", "-c", "printf '%s\\n%s\\n' \"$1\" \"$2\" > \"$0\"", file};
  ASSERT_TRUE(InstallFaultHook(options));
  MarkFaultPosition("bericht.cpp", 42);
  FaultHere();
}

TEST(FaultHookDeathTest, the_report_program_gets_the_text_and_ends_before_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string file = ReportFile();
  // Removes what an earlier run left, so a file found below comes from this one. The child runs
  // this line too, but before it faults and the report is written.
  std::remove(file.c_str());
  EXPECT_EXIT(FaultWithReportProgram(file), ::testing::ExitedWithCode(1),
              "Speicherzugriffsfehler bericht\\.cpp 42");
  // The handler waits for the report program, so its output is complete.
  std::ifstream in(file);
  ASSERT_TRUE(in.good()) << file;
  std::string text, mib;
  std::getline(in, text);
  std::getline(in, mib);
  EXPECT_EQ(text, "Speicherzugriffsfehler bericht.cpp 42");
  // An ASSERT, since std::stoll below throws on an empty string.
  ASSERT_FALSE(mib.empty());
  EXPECT_EQ(mib.find_first_not_of("0123456789"), std::string::npos) << mib;
  EXPECT_GT(std::stoll(mib), 0);
  std::remove(file.c_str());
}

TEST(FaultHook, the_running_program_path_names_this_test_program) {
  const std::string path = RunningProgramPath();
  EXPECT_NE(path.find("platform_core_tests"), std::string::npos) << path;
}

TEST(FaultHook, a_fresh_process_of_the_program_is_started_with_the_switch) {
  // The report program is this program itself, started with the switch. The hook appends the text
  // and the number, which gives the four arguments of the array below.
  const FaultHookOptions options = FreshProcessReport();
  ASSERT_EQ(options.reportCommand.size(), 2u);
  EXPECT_EQ(options.reportCommand[0], RunningProgramPath());
  EXPECT_STREQ(options.reportCommand[1].c_str(), FaultReportSwitch);

  // What the report process receives: the switch, the text, the MiB number.
  const char* report[] = {"varnio", FaultReportSwitch, "Speicherzugriffsfehler a.cpp 3", "4096",
                          nullptr};
  std::string text, mib;
  EXPECT_TRUE(ReadFaultReportArguments(4, report, text, mib));
  EXPECT_EQ(text, "Speicherzugriffsfehler a.cpp 3");
  EXPECT_EQ(mib, "4096");
  // Also four arguments, so it is the missing switch and not the count that makes this an ordinary
  // start.
  const char* normal[] = {"varnio", "/daten/a.dbs", "*", "x", nullptr};
  EXPECT_FALSE(ReadFaultReportArguments(4, normal, text, mib));
  EXPECT_FALSE(ReadFaultReportArguments(3, report, text, mib)) << "the MiB number is missing";
  EXPECT_FALSE(ReadFaultReportArguments(0, nullptr, text, mib));
}

}  // namespace
