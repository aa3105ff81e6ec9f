#pragma once

// The desktop window's entry points for the executable. No Qt type appears here.

// Whether a desktop is there to open windows on (an X display or a Wayland socket is set).
bool QtDisplayAvailable();

// Creates the QApplication, installs the Qt driver on the calling thread and runs
// `program` (the program's start-up, message loop and clean-up, whose WinGetMsg waits in
// Qt's event loop). Returns program's result.
int RunWithQt(int argc, char** argv, int (*program)());
