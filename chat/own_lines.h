#pragma once

// The user's own lines (channel and private text and actions) show when they come back from
// the network, as a peer's do. One that has not come back in time is shown all the same,
// marked as not heard, so that nothing typed vanishes; should it come back later after all,
// it is not shown a second time. Main thread.

#include <cstdint>

struct PacketRecord;

// Sends an own line of `type` (ChannelText, ChannelAction, PrivateText or PrivateAction) to
// `where` (the channel, or the partner's nickname) and waits for it to come back.
void SendOwnLine(int32_t type, const char* where, const char* text);
// Every received packet: true when it is an own line that has been shown as not heard
// already, so that it is not shown again. Allocates nothing.
bool OwnLineShownAlready(const PacketRecord& packet);
// The time has come to look (ChatTick).
void CheckOwnLines();
// Nothing waits (at start).
void ForgetOwnLines();

// How long a line shown as not heard is remembered, for its late return.
inline constexpr int64_t kUnheardKeptMillis = 60000;
// At most this many own lines are remembered. A new one beyond them makes the oldest be
// forgotten: should it come back, it shows as it comes, as any line does (a bot that sends
// faster than that is better off without the mark than with a false one and a repeat).
inline constexpr int kOwnLinesKept = 1024;
