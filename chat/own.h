#pragma once

// The user's own choices, as the main window's menu, buttons and nickname field make them:
// each changes the own state, stores it at once and tells the peers what they must know.
// Main thread.

#include <cstddef>

// Everything the chat keeps starts empty (at the start of a run, before the settings are
// read), and the calling thread becomes the chat's.
void InitializeChat();
// The window is up: the lists start empty, and the user enters "#Main", which is selected;
// with conversation windows, the channels stored in CHANNELS are joined again.
void EnterChat();

// A StatusMode byte: '0' Available, '1' DND, '2' Away, '3' Offline. The auto-answer text of
// the mode (none for Available) becomes the status text, and a StatusChange says so.
void ChooseMode(char mode);
// '0' male, '1' female.
void ChooseGender(char gender);

enum class Option {
    FloodProtection,
    Timestamps,
    SendInfo,
    Invisible,
    Logging,
    ConversationWindows
};
// On is stored as "1", off as "0"; it takes effect for what happens next.
void SetOption(Option option, bool on);

// The user's new nickname, announced with a NickChange. False, and nothing changed, for an
// empty one: nobody could address a user without a nickname.
bool ChangeNickname(const char* nick);

// The nickname of a user who has none yet, before the first join: stored, and nobody is
// told (nobody has heard of the user). False, and nothing changed, for an empty one.
bool ChooseFirstNickname(const char* nick);

// Empties the user list and asks everybody who is there ("/who", the update button).
void RefreshUserList();

// The stored auto-answer text of a mode with one ('1', '2', '3'), into `text` (room for
// `capacity` bytes, NUL included); the empty text for another mode.
void ReadAutoAnswerText(char mode, char* text, std::size_t capacity);
// Stores the auto-answer text of a mode with one; nothing for another mode. Takes effect
// the next time the mode is chosen.
void StoreAutoAnswerText(char mode, const char* text);
