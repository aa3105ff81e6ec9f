#pragma once

// Finding and loading the front-end modules. The desktop and the terminal window are
// shared modules beside the program, loaded only when chosen; the headless mode is built
// in. Where they are looked for, in order:
//   <the program's directory>/<bindir to libdir>/tessarine/   an installation
//   <the program's directory>/                                the build tree
// The first directory that holds the module's file is the one used.

#include <string>
#include <vector>

#include "frontends/cli/options.h"
#include "frontends/frontend_module.h"

// Whether a desktop is there to open windows on (an X display or a Wayland socket is set).
bool DisplayAvailable();

// Whether standard input and standard output are both a terminal.
bool TerminalAvailable();

// The file name of a front end's module: "tessarine-qt.so", "tessarine-tty.so".
const char* FrontendModuleFile(Frontend frontend);

// The directories searched for modules, in order.
std::vector<std::string> FrontendModuleDirectories();

enum class ModuleLoad { Loaded, Missing, Unloadable };

struct LoadedModule {
    ModuleLoad result = ModuleLoad::Missing;
    const FrontendModule* module = nullptr;  // set when Loaded
    std::string problem;                     // otherwise: what is wrong, with the path
};

// Loads the module of `frontend` (Qt or Tty). A loaded module stays for the life of the
// process (the toolkit registers exit handlers in it).
LoadedModule LoadFrontendModule(Frontend frontend);
