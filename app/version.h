#pragma once

// The program's version text, as --version prints it: the project's version, with the
// commit it was built from when built from a git checkout ("0.1.0 (git abc1234)").
const char* TessarineVersion();
