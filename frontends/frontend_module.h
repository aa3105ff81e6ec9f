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

// What the module's build stamps into `build`.
#define TESSARINE_FRONTEND_MODULE_BUILD "tessarine " TESSARINE_VERSION

extern "C" __attribute__((visibility("default"))) const FrontendModule TessarineFrontendModule;
