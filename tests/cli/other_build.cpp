// A front-end module from another build of the program, which the program must refuse: its
// code calls into a program it was not built with, here a function this program lacks, so
// that it cannot even be loaded to be asked which build it is from.

#include "frontends/frontend_module.h"

void TessarineFunctionOfAnotherBuild();

namespace {

int Run(int /*argc*/, char** /*argv*/, int (* /*program*/)()) {
    TessarineFunctionOfAnotherBuild();
    return 99;
}

}  // namespace

TESSARINE_FRONTEND_MODULE("tessarine 0.0.0+git20200101.000000.0ther00", Run);
