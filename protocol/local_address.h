#pragma once

// Whether a datagram's source is this machine: the loopback range, or an address of one of
// its interfaces.

// Main thread. `address` is a dotted IPv4 address as the receive path writes it. The interfaces'
// list is cached and looked up again (at most once a second) when an address is not in it, so an
// interface that comes up later is known too.
bool IsLocalAddress(const char* address);
