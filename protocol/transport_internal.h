#pragma once

// Shared between transport.cpp and receive_thread.cpp (and their tests) only.

#include <atomic>
#include <cstdint>

extern std::atomic<int> ChatSocket;
extern std::atomic<int> WakeDescriptor;

#include "protocol/transport.h"

// ReceiveDatagram with recvmsg flags (MSG_DONTWAIT for the ReceiveThread), telling also the
// datagram's path when `path` is given and its source address (network byte order) when
// `source` is, and counting the system's drops.
int ReceiveFrom(unsigned char* buffer, int capacity, char* address, int flags,
                ArrivalPath* path = nullptr, uint32_t* source = nullptr);

// The most datagrams the ReceiveThread takes from the system in one call.
constexpr int kReceiveAtOnce = 16;
// A datagram ReceiveWaitingMany took: its length, path and source (network byte order).
struct Arrival {
    int length;
    ArrivalPath path;
    uint32_t source;
};
// Up to `count` (at most kReceiveAtOnce) datagrams that are waiting, each into its buffer,
// in arrival order, in one call to the system, counting its drops. How many came; -1 at
// once when none is waiting.
int ReceiveWaitingMany(unsigned char (*buffers)[kReceiveBufferBytes], int count, Arrival* arrivals);

// Wakes the ReceiveThread should it wait for a batch to come back (see ReleaseReceivedBatch).
void WakeBatchWait();

// The system's count of drops on the chat socket, as a received datagram tells it (from 0 on
// each new socket): what it adds goes to ReceiveDropCount.
void CountDrops(uint32_t socket_drops);
