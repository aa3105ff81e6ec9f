#pragma once

// A last guard on what the network can make the program send: the packets sent while a
// received packet is handled (answers to who-requests and joins, read receipts, information
// sheets, the handshakes of private conversations) go out at most kRepliesPerSecond a
// second, with a burst of as many. What the limit holds back is not sent; the transcript
// says so once, and again only after a calm second. Main thread.

#include <cstdint>

inline constexpr int kRepliesPerSecond = 50;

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
