#pragma once

// Presence: who is present in which mode (the roster, roster.h), built only from received
// packets, and the transcript lines of arrivals, departures, renames and mode changes.
// Main thread.

// Empties the roster ("/who", the update button).
void ClearUserList();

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
