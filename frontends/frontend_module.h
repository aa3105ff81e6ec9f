#pragma once

// What a front-end module (tessarine-qt.so, tessarine-tty.so) gives the program. The
// program loads a module only when its front end is chosen, so that a run without it maps
// no toolkit library. A module holds its display driver and nothing below it: the
// window-system layer, the protocol and the chat are the program's, one copy in the process,
// and the module's references to them bind to the program's exported symbols when it is
// loaded. No toolkit type appears here.

struct FrontendModule {
    // "tessarine <version>" of the build the module comes from. The module calls into the
    // program's own functions, so it only works with the program it was built with.
    const char* build;
    // Takes the display or terminal, installs the driver on the calling thread, runs
    // `program` (the program's start-up, message loop and stop) and returns its result.
    int (*run)(int argc, char** argv, int (*program)());
};

// The name of the one symbol a module exports: a FrontendModule.
#define TESSARINE_FRONTEND_MODULE_SYMBOL "TessarineFrontendModule"

// The section of the module's file that holds its build, NUL-terminated. The program reads
// it from the file before loading the module: a module of another build may need a
// function this program lacks, and then cannot be loaded to ask.
#define TESSARINE_FRONTEND_MODULE_BUILD_SECTION ".tessarine.build"

// Defines a module's entry: its build (BUILD, "tessarine <version>") and its `run`.
#define TESSARINE_FRONTEND_MODULE(BUILD, RUN)                                          \
    extern "C" __attribute__((used, section(TESSARINE_FRONTEND_MODULE_BUILD_SECTION))) \
    const char TessarineFrontendModuleBuild[] = BUILD;                                 \
    extern "C" const FrontendModule TessarineFrontendModule = {TessarineFrontendModuleBuild, RUN}

extern "C" __attribute__((visibility("default"))) const FrontendModule TessarineFrontendModule;
