#pragma once

// Whether anyone can hear the user, told from what the chat sends and receives anyway: the
// program hears its own broadcasts, so an own packet that does not come back means nobody
// hears it, and a port where only the own packets come back has nobody else. Each condition
// is said in one transcript line when it begins and in one when it ends. Sends nothing of
// its own. Main thread.

#include <cstdint>

struct PacketRecord;

// A fresh watch: at the join, after "/port", when the broadcast destinations change. Own
// packets are waited for from the first send after it.
void StartReachWatch();
// Every received packet: an own packet coming back, or someone else.
void NoteReceived(const PacketRecord& packet);
// A packet was sent: 0, or the errno of a send that failed.
void NoteSent(int error);
// The time has come to look (ChatTick, a few times a second).
void CheckReach();
// No watch, nothing told (at start).
void ForgetReach();

// How long own packets may take to come back, and others to show up.
inline constexpr int64_t kOwnPacketMillis = 2000;
inline constexpr int64_t kOthersMillis = 5000;
