#pragma once

// The desktop window's entry point: the module's run function (frontends/qt/module.cpp)
// and the tests' way in. No Qt type appears here.

// Creates the QApplication, installs the Qt driver on the calling thread and runs
// `program` (the program's start-up, message loop and clean-up, whose WinGetMsg waits in
// Qt's event loop). Returns program's result.
int RunWithQt(int argc, char** argv, int (*program)());
