// The desktop window as a module of the program (tessarine-qt.so).

#include "frontends/frontend_module.h"
#include "frontends/qt/qt_frontend.h"

extern "C" const FrontendModule TessarineFrontendModule = {TESSARINE_FRONTEND_MODULE_BUILD,
                                                           RunWithQt};
