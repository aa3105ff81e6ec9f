#pragma once

// The FloodFilter drops a datagram that repeats, from the same address, exactly the last
// datagram that passed: same source, same length, same bytes. Two different lines of equal
// length both pass. Used on the ReceiveThread only.

// The last datagram that passed while FloodProtection was 1 (empty address at start).
struct FloodMemory {
    char Address[32];
    int Length;
    unsigned char Bytes[8192];
};
extern FloodMemory FloodFilterState;

// True when the datagram is to be dropped. While FloodProtection is not 1 it drops nothing
// and remembers nothing. A datagram that passes is remembered whether or not it decodes.
bool FloodFilter(const char* address, const unsigned char* data, int length);
