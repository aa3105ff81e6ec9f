// libFuzzer target: any sequence of datagrams through the whole receive path, from the
// FloodFilter and the decoder to the handlers, the main window and the headless driver,
// checked after each datagram (the input format is in receive_path_check.h). The program's
// state carries over from one input to the next, as it does on a LAN.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/receive_path_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    if (!receivepath::SetUp(error)) {
        // Without a private network the handlers' replies would leave the machine.
        std::fprintf(stderr, "receive path: cannot set up: %s\n", error.c_str());
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (const char* broken = receivepath::ReceiveInput(data, size)) {
        std::fprintf(stderr, "receive path: %s\n", broken);
        std::abort();
    }
    return 0;
}
