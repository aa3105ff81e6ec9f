/*
 * Gives callers the version text without their including build_version.h themselves.
 */
#include "app/version.h"

#include "build_version.h"

const char* TessarineVersion() {
    return TESSARINE_BUILD_VERSION;
}
