#pragma once

// Finding and loading the front-end modules. The desktop and the terminal window are
// shared modules beside the program, loaded only when chosen; the headless mode is built
// in. Where they are looked for, in order:
//   <the program's directory>/<bindir to libdir>/tessarine/   an installation
//   <the program's directory>/                                the build tree
// The first directory that holds the module's file is the one used.

#include <optional>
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

// "tessarine <version>": the build a module must come from to be loaded.
std::string ThisBuild();

// The build a module's file is stamped with (its TESSARINE_FRONTEND_MODULE_BUILD_SECTION);
// empty for an object file of this machine without one, nothing for a file that is no
// such object (for the loader to say why).
std::optional<std::string> ReadModuleBuild(const std::string& path);

enum class ModuleLoad { Loaded, Missing, Unloadable };

struct LoadedModule {
    ModuleLoad result = ModuleLoad::Missing;
    const FrontendModule* module = nullptr;  // set when Loaded
    std::string problem;                     // otherwise: what is wrong, with the path
};

// Loads the module of `frontend` (Qt or Tty). A loaded module stays for the life of the
// process (the toolkit registers exit handlers in it).
LoadedModule LoadFrontendModule(Frontend frontend);
