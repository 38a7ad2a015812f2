#pragma once
// The program: its start from the command line, the form chooser, the
// designer's five windows and its main loop, and the fault report.
//
// What must stay true:
// 1. The exit code says whether the program did its work: 0 after the
//    designer ran (saved or not), 1 when the database could not be opened,
//    after a processor fault and when memory could not be had.
// 2. The chooser's database is closed (on a thread of its own) before the
//    designer opens the file again, so the two opens never overlap.
// 3. The main loop ends with the first close request of any window; the save
//    dialog runs exactly once afterwards.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "designer/designer_state.h"
#include "platform/core/fault_hook.h"

// Exit codes: any failure ends with 1, so that a script that starts the
// program sees it.
inline constexpr int ExitDone = 0;
inline constexpr int ExitFailed = 1;

// The process entry of `varnio` (after the fault hook): `argv` as main gets
// it. A process started as the fault report shows the report and ends.
int ProgramMain(int argc, const char* const* argv);

// Starts the windowing layer, reads the parameters (none, the database path,
// or the path and the form name), lets the chooser ask for what is missing,
// runs the designer and ends the windowing layer. Result: the exit code.
int StartProgram(const std::vector<std::u16string>& parameters);

// Fills `databasePath` when the database opens and `formName` when the user
// chooses a form. Result 0.
std::int32_t ChooseDatabaseAndForm(FormChoice& choice);

// Opens the database and the designer's windows, loads the form ("*" for an
// empty one), runs the main loop and saves. Result: the exit code.
int RunFormDesigner(std::u16string_view databasePath, std::u16string_view formName);

// The fault hook of the program: the report is shown by a fresh process of
// the program, and the faulting process ends with exit code 1.
platform::FaultHookOptions ProgramFaultHookOptions();
// What that fresh process shows: "Programmfehler" with the report text and
// "INFO" with the free address space. Result: the exit code of the report
// process.
int ShowFaultReport(std::u16string_view text, std::u16string_view mib);

// Memory that the program cannot obtain ends it with exit code 1.
void InstallOutOfMemoryHandler();
