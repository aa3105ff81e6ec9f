#pragma once

// Presence: the UserList (list box 103) of who is present in which mode, built only from
// received packets, and the transcript lines of arrivals, departures, renames and mode
// changes. The Users roster beside the list says who is listed. Runs on the main thread.

#include "ui/winsys/types.h"

// An entry is the nickname, a blank and "[" + a 9-character mode word + "]".
inline constexpr int kUserSuffixLength = 12;

// The name of a StatusMode byte ('0' "Available" to '3' "Offline"), or nullptr for any
// other byte; each place shows an unknown mode in its own way.
const char* ModeName(char mode);

// Empties the UserList and the roster ("/who", the UpdateButton).
void ClearUserList();

void AnswerWhoRequest(const char* requester);
void HandlePresenceReport(const char* nick, const char* addressee, char mode,
                          const char* statusText);
void HandleNickChange(const char* oldNick, const char* newNick);
void HandleChannelJoin(const char* channel, const char* nick, char mode);
void HandleChannelLeave(const char* nick, const char* channel);

// Says once per address, for the nickname the user has now, that a packet from `address`
// (not this machine) claims the user's own nickname `nick`.
void NoteNicknameClaim(const char* nick, const char* address);
