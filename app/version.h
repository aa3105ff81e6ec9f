#pragma once

// The program's version text, as --version prints it.
const char* TessarineVersion();
