#pragma once
// Timing a whole start of the program, from the exec of the process to its
// main window on screen: with the environment variable
// LUMIVEX_EXIT_AFTER_FIRST_PAINT set (to anything but "0"), the window is
// shown at once instead of after the splash screen's wait, and the program
// leaves its event loop as soon as the window has painted for the first time.
// Just before, it writes one line to standard output:
//   "first paint: <monotonic clock, ns> <process CPU time, ns>"
// (CLOCK_MONOTONIC and CLOCK_PROCESS_CPUTIME_ID), so a caller can tell the
// start from the shut-down that follows.

#include <cstdio>

class QWidget;

namespace lumivex::startup {

// True when the switch is set in the environment.
bool ExitAfterFirstPaintAsked();
// Shows `window` and arranges the report and the exit (code 0) after its
// first paint; the report goes to `out`.
void ExitAfterFirstPaint(QWidget* window, std::FILE* out = stdout);

} // namespace lumivex::startup
