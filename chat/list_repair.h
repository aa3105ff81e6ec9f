#pragma once

// Keeping the user list whole when datagrams are lost. The list is built from answers, and
// an answer lost (a full receive queue in a burst of replies from a large LAN, a lossy
// link) leaves a present user out for good. So: whoever is heard speaking is listed again,
// in the mode last known of them; datagrams the system dropped are said (at most one line
// a minute), and once the traffic is quiet the program asks who is there once more (at most
// every kRepairRequestMillis), unless someone else asked meanwhile: every answer is
// broadcast, so one request repairs every list. Main thread.

#include <cstdint>

struct PacketRecord;

// Every received packet, before its handler: a user who speaks, is asked for, answers or
// changes mode is present, and their mode is remembered. `now`: when its batch came.
void NoteSpeaker(const PacketRecord& packet, int64_t now);
// After each batch of received packets: drops are looked at.
void NoteBatchHandled();
// The user asked who is there ("/who", the update button): in kWhoCountMillis a line says
// how many answered.
void StartWhoCount();
// A WhoReply to the user from `nick`.
void NoteWhoAnswer(const char* nick);
// The time has come to look (ticks).
void CheckListRepair();
// Nothing lost, nothing known, nothing waited for (at start).
void ForgetListRepair();

// The mode last known of `nick`, or 0 when none is known.
char KnownMode(const char* nick);

inline constexpr int64_t kDropLineMillis = 60000;
inline constexpr int64_t kRepairRequestMillis = 30000;
// Quiet: no datagram for this long, plus a random part up to kQuietSpreadMillis so that
// programs that lost datagrams in one burst do not all ask at once.
inline constexpr int64_t kQuietMillis = 1000;
inline constexpr int64_t kQuietSpreadMillis = 2000;
inline constexpr int64_t kWhoCountMillis = 2000;
