#pragma once

// Shared between transport.cpp and receive_thread.cpp (and their tests) only.

#include <atomic>

extern std::atomic<int> ChatSocket;
extern std::atomic<int> WakeDescriptor;

// ReceiveDatagram with recvfrom flags (MSG_DONTWAIT for the ReceiveThread).
int ReceiveFrom(unsigned char* buffer, int capacity, char* address, int flags);

// Wakes the ReceiveThread should it wait for a batch to come back (see ReleaseReceivedBatch).
void WakeBatchWait();
