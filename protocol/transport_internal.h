#pragma once

// Shared between transport.cpp and receive_thread.cpp (and their tests) only.

#include <atomic>
#include <cstdint>

extern std::atomic<int> ChatSocket;
extern std::atomic<int> WakeDescriptor;

#include "protocol/transport.h"

// ReceiveDatagram with recvmsg flags (MSG_DONTWAIT for the ReceiveThread), telling also the
// datagram's path when `path` is given, and counting the system's drops.
int ReceiveFrom(unsigned char* buffer, int capacity, char* address, int flags,
                ArrivalPath* path = nullptr);

// Wakes the ReceiveThread should it wait for a batch to come back (see ReleaseReceivedBatch).
void WakeBatchWait();

// The system's count of drops on the chat socket, as a received datagram tells it (from 0 on
// each new socket): what it adds goes to ReceiveDropCount.
void CountDrops(uint32_t socket_drops);
