// A front-end module from another build of the program, which the program must refuse: its
// code would call into a program it was not built with.

#include "frontends/frontend_module.h"

namespace {

int Run(int /*argc*/, char** /*argv*/, int (* /*program*/)()) {
    return 99;
}

}  // namespace

extern "C" const FrontendModule TessarineFrontendModule = {"tessarine 0.0.0-elsewhere", Run};
