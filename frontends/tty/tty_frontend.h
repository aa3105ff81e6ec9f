#pragma once

// The terminal window: the program's windows drawn in the terminal it was started from.

// Takes over the terminal (ncurses), installs the terminal driver on the calling thread,
// runs `program` (start-up, message loop and stop) and returns its result. The terminal is
// given back as it was on every way out: a normal end, exit(), an exception, a crash.
int RunWithTty(int (*program)());
