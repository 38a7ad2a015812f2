#pragma once
// The ready report a start-time measure reads: once a program is up (its
// first window shown, its loop idle), it writes "r <processor ns> <page
// faults>\n" to the descriptor named by VARNIO_READY_FD and closes it. The
// measured programs and their bare twins report through this one function,
// so every start is measured at the same point and in the same words.

namespace platform {

// Writes the report and closes the descriptor; without the variable it does
// nothing. Call it once.
void ReportReady();

}  // namespace platform
