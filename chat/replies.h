#pragma once

// A last guard on what the network can make the program send: the packets sent while a
// received packet is handled (answers to who-requests and joins, read receipts, information
// sheets, the handshakes of private conversations) go out at most kRepliesPerSecond a
// second, after a burst of kReplyBurst (a LAN of a few dozen programs starting together
// asks for that many at once). What the limit holds back is not sent; that is said once,
// and again only once the allowance has been full again. Main thread.

#include <cstdint>

inline constexpr int kRepliesPerSecond = 50;
inline constexpr int kReplyBurst = 200;

// The handling of one received packet begins and ends: what is sent meanwhile is a reply.
void BeginReplies();
void EndReplies();
// Asked by the transport before each send (any thread): false holds the packet back.
bool MayReplyNow(int32_t type);
// A full allowance, nothing held back (at start).
void ForgetReplies();
// Where the allowance's time comes from: monotonic milliseconds (nullptr: the chat's clock).
using ReplyClock = int64_t (*)();
void SetReplyClock(ReplyClock clock);
