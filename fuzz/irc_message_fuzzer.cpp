// libFuzzer target: the IRC line parser and writer on any bytes.

#include <cstdio>
#include <cstdlib>

#include "fuzz/irc_message_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    IrcParse result = IrcParse::Ok;
    if (const char* broken = CheckIrcMessage(data, size, result)) {
        std::fprintf(stderr, "IRC message: %s (result %d)\n", broken, static_cast<int>(result));
        std::abort();
    }
    return 0;
}
