#pragma once

// Shared between transport.cpp and receive_thread.cpp (and their tests) only.

#include <atomic>

extern std::atomic<int> ChatSocket;
extern std::atomic<int> WakeDescriptor;

// ReceiveDatagram with recvfrom flags (MSG_DONTWAIT for the ReceiveThread).
int ReceiveFrom(unsigned char* buffer, int capacity, char* address, int flags);

// Whether a dotted address is this machine's: the loopback range, or an address its
// interfaces had when the transport last looked (when the destinations were set, and then
// every kInterfaceLookMillis as packets go out, so before any copy of them comes back).
// Allocates nothing.
bool IsOwnAddress(const char* address);
