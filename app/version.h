#pragma once

// The build's version, as --version prints it and the packages carry it: the project's
// version for the release, with the commit's time and hash for a build of another commit
// ("0.1.0+git20261225.143205.b3d496d").
const char* TessarineVersion();
