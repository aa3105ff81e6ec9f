/*
 * Compares each datagram with the one remembered in FloodFilterState and replaces that memory only
 * when the datagram passes. Datagrams A, A, B, A therefore lose just the second A.
 */
#include "protocol/floodfilter.h"

#include <cstring>

#include "protocol/codec.h"
#include "protocol/transport.h"

FloodMemory FloodFilterState;

bool FloodFilter(const char* address, const unsigned char* data, int length) {
    if (FloodProtection.load() != 1) return false;
    FloodMemory& m = FloodFilterState;
    // Datagrams are received into 8192 bytes, so none is longer than the memory.
    const int kept = length < static_cast<int>(sizeof m.Bytes) ? length : sizeof m.Bytes;
    // Equal lengths come first, so memcmp never reads stale bytes of a longer predecessor.
    if (length == m.Length && std::strcmp(address, m.Address) == 0 &&
        std::memcmp(data, m.Bytes, static_cast<std::size_t>(kept)) == 0)
        return true;
    CopyBounded(m.Address, address, sizeof m.Address);
    m.Length = length;
    std::memcpy(m.Bytes, data, static_cast<std::size_t>(kept));
    return false;
}
