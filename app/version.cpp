#include "app/version.h"

#include "version_text.h"

const char* TessarineVersion() {
    return TESSARINE_VERSION_TEXT;
}
