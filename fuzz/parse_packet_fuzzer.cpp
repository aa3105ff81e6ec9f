// libFuzzer target: ParsePacket on any bytes.

#include <cstdio>
#include <cstdlib>

#include "fuzz/parse_packet_check.h"

// Hands each input to CheckParsePacket and aborts when a rule is broken, since libFuzzer reports a
// crash as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    int result = 0;
    if (const char* broken = CheckParsePacket(data, size, result)) {
        std::fprintf(stderr, "ParsePacket: %s (result %d)\n", broken, result);
        std::abort();
    }
    return 0;
}
