// A shared object that is not a front-end module: it has no module entry to find.

extern "C" int TessarineNotAFrontend() {
    return 0;
}
