#pragma once

// The CopyFilter drops the copies of one send that reach this machine by several paths. A
// sender with several destinations (BCAST) sends the same datagram to each, and a host on
// two of those subnets (this program, for its own packets, among them) receives it once per
// path, each time from another of the sender's addresses. So a datagram identical to one
// received from a different source within kCopyWindowMillis is a copy of that one, unless one
// of the two sources is this machine's and the other is not: this machine's own sends come
// back from its own addresses only, and a peer that sends the very bytes this program sent
// (a WhoReply from somebody else under its nickname) is somebody else. From the same source,
// an identical datagram is a copy when it came by another interface or was sent to another
// address (a router that forwards a directed broadcast to a host's second subnet hands it
// the sender's datagram unchanged); by the same interface to the same address it is the
// sender saying the same thing again, which is the FloodFilter's business.

#include <cstdint>

#include "protocol/transport.h"  // ArrivalPath

constexpr int64_t kCopyWindowMillis = 200;
// How many datagrams it remembers (the one received longest ago gives way); datagrams longer
// than kCopyBytes (no packet this chat makes) are never taken for copies.
constexpr int kCopySlots = 64;
constexpr int kCopyBytes = 2048;

class CopyFilter {
  public:
    // True when the datagram is a copy, to be dropped. Otherwise it is remembered, as
    // received from `source` (a dotted address; `own` when it is this machine's) by `path`
    // at `now` (milliseconds of a monotonic clock), and passes. Allocates nothing.
    bool IsCopy(const char* source, bool own, const ArrivalPath& path, const unsigned char* data,
                int length, int64_t now);
    // Forgets every datagram.
    void Clear();

  private:
    // What tells datagrams apart, side by side apart from their bytes: a datagram is held
    // against every slot, and that look stays in a few cache lines.
    struct Key {
        uint64_t hash;
        int64_t at;
        int length;
    };
    struct Slot {
        char source[16];
        bool own;
        ArrivalPath path;
        unsigned char bytes[kCopyBytes];
    };
    // The slots from the one received longest ago to the one received last (a repeat from
    // the same source counts as received again), as a list through their indices.
    struct Order {
        int older;
        int newer;
    };
    void Unlink(int slot);
    void LinkNewest(int slot);
    Key keys_[kCopySlots];
    Order order_[kCopySlots];
    int oldest_ = -1;
    int newest_ = -1;
    Slot slots_[kCopySlots];
    int used_ = 0;
};

// The ReceiveThread's.
extern CopyFilter ReceivedCopies;
