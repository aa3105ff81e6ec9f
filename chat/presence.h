#pragma once

// Presence: who is present in which mode (the roster, roster.h), built only from received
// packets, and the transcript lines of arrivals, departures, renames and mode changes.
// Main thread.

#include <cstddef>
#include <cstdint>

// Empties the roster ("/who", the update button).
void ClearUserList();

// A WhoRequest and a ChannelJoin are answered after a random delay of up to
// kReplySpreadPerUserMillis for each machine heard from in the last ten minutes (at most
// kMostReplySpreadMillis), so that the programs of a large LAN, each of which answers, do
// not all answer in the same millisecond and bury each other's receive queues. Machines,
// not nicknames: after a "/who" by everyone the lists are empty but the machines are still
// there, and one machine speaking for many nicknames answers once. The answer is the same as
// at once, only later. With no more than kSpreadFromUsers machines, every queue holds all
// the answers: they go at once, in order.
inline constexpr std::size_t kSpreadFromUsers = 16;
inline constexpr int64_t kReplySpreadPerUserMillis = 10;
inline constexpr int64_t kMostReplySpreadMillis = 2000;
// A packet came from `address` at `now` (ChatMillis).
void NoteHeardFrom(const char* address, int64_t now);
// The delay of the next answer.
int64_t ReplyDelay();
// Nobody heard from (at start).
void ForgetReplyDelays();

void AnswerWhoRequest(const char* requester);
void HandlePresenceReport(const char* nick, const char* addressee, char mode,
                          const char* status_text);
void HandleNickChange(const char* old_nick, const char* new_nick);
void HandleChannelJoin(const char* channel, const char* nick, char mode);
void HandleChannelLeave(const char* nick, const char* channel);

// Says once per address, for the nickname the user has now, that a packet from `address`
// (not this machine) claims the user's own nickname `nick`.
void NoteNicknameClaim(const char* nick, const char* address);
// Forgets the addresses told so far (at start).
void ForgetNicknameClaims();
