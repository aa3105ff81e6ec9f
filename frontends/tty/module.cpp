// The terminal window as a module of the program (tessarine-tty.so).

#include "frontends/frontend_module.h"
#include "frontends/tty/tty_frontend.h"

namespace {

int Run(int /*argc*/, char** /*argv*/, int (*program)()) {
    return RunWithTty(program);
}

}  // namespace

extern "C" const FrontendModule TessarineFrontendModule = {TESSARINE_FRONTEND_MODULE_BUILD, Run};
