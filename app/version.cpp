#include "app/version.h"

const char* TessarineVersion() {
    return TESSARINE_VERSION;
}
