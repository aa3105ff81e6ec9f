#pragma once

#include <cstdint>

// Whether a datagram's source is this machine: the loopback range, or an address of one of
// its interfaces as the transport's last look at them found (at start, whenever the
// destinations are set, and every few seconds as packets go out, so before any copy of them
// comes back). Any thread; allocates nothing.
bool IsLocalAddress(const char* address);
// The same of an address in network byte order.
bool IsLocalAddress(uint32_t address);
