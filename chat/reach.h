#pragma once

// Whether anyone can hear the user, told from what the chat sends and receives anyway: the
// program hears its own broadcasts, so an own packet that does not come back means nobody
// hears it, and a port where only the own packets come back has nobody else. Each condition
// is said in one transcript line when it begins and in one when it ends. Sends nothing of
// its own. Main thread.

#include <cstdint>

struct PacketRecord;

// A fresh watch: at the join, after "/port", when the broadcast destinations change. Own
// packets are waited for from the first send after it. When own packets come back after
// "Nobody can hear you", the program asks who is there (one WhoRequest) and others have
// their time again from then. The wire tool's probe counts as nobody.
void StartReachWatch();
// Every received packet: an own packet coming back, or someone else.
void NoteReceived(const PacketRecord& packet);
// A packet was sent: 0, or the errno of a send that failed.
void NoteSent(int error);
// The time has come to look (ChatTick, a few times a second).
void CheckReach();
// No watch, nothing told (at start).
void ForgetReach();
// How many other machines the system knows on this machine's networks (its neighbour
// table): with them there, a port where nobody else answers may be a firewall's doing.
// Tests set their own (nullptr: CountNeighbours of protocol/interfaces.h).
using NeighbourCounter = int (*)();
void SetNeighbourCounter(NeighbourCounter counter);

// How long own packets may take to come back, and others to show up.
inline constexpr int64_t kOwnPacketMillis = 2000;
inline constexpr int64_t kOthersMillis = 5000;
