#pragma once

// The terminal window: the program's windows drawn in the terminal it was started from.

// Takes over the terminal (ncurses), installs the terminal driver on the calling thread,
// runs `program` (start-up, message loop and stop) and returns its result. The terminal is
// given back as it was on every way out: a normal end, exit(), an exception, a crash.
// When standard input or output is not a terminal it says so on standard error and
// returns 2 without running the program.
int RunWithTty(int (*program)());
