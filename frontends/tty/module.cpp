// The terminal window as a module of the program (tessarine-tty.so).

#include "build_version.h"
#include "frontends/frontend_module.h"
#include "frontends/tty/tty_frontend.h"

namespace {

int Run(int /*argc*/, char** /*argv*/, int (*program)()) {
    return RunWithTty(program);
}

}  // namespace

TESSARINE_FRONTEND_MODULE("tessarine " TESSARINE_BUILD_VERSION, Run);
