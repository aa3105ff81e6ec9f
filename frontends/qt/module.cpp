// The desktop window as a module of the program (tessarine-qt.so).

#include "build_version.h"
#include "frontends/frontend_module.h"
#include "frontends/qt/qt_frontend.h"

TESSARINE_FRONTEND_MODULE("tessarine " TESSARINE_BUILD_VERSION, RunWithQt);
