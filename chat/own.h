#pragma once

// The user's own choices, as the main window's menu, buttons and nickname field make them:
// each changes the own state, stores it at once and tells the peers what they must know.
// Main thread.

#include <cstddef>
#include <cstdint>

#include "chat/state.h"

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

// A nickname as the user gave it (the nickname field, "/nick", --nick): without the white
// space around it, cut to the kNickBytes - 1 characters the wire holds, and refused when it
// is empty, starts with "/" or holds a control character.
enum class NicknameProblem { None, Empty, Command, Control };
struct CheckedNickname {
    char nick[kNickBytes];
    NicknameProblem problem;
    bool cut;  // it was longer than the wire holds
};
CheckedNickname CheckNickname(const char* given);
// Why a nickname is refused, as a sentence without its full stop ("A nickname cannot be
// empty"); the empty text for None.
const char* NicknameProblemText(NicknameProblem problem);

// The user's new nickname, checked: stored and announced with a NickChange (the same one
// again changes nothing), and the view shows it. A line says why one is refused (false:
// nothing changed) and when one is cut.
bool ChangeNickname(const char* given);

// The nickname of a user who has none yet, before the first join, checked as above: stored,
// and nobody is told (nobody has heard of the user), and a line says when it is cut. What
// was wrong when it is refused (None: taken).
NicknameProblem ChooseFirstNickname(const char* given);

// The user's window became active (or stopped being so): an ActivityNotice says so.
void NoteWindowActive(bool active);

// The chat socket listens on `port` now ("/port"): the peers of the old port hear the user
// leave, and those of the new one hear the user join every channel joined, as at start, so
// that they list the user and answer with who is there. The list starts anew, and so does
// the watch (only the watch, when the port is the one in use).
void MoveToPort(int32_t port);

// Empties the user list and asks everybody who is there ("/who", the update button).
void RefreshUserList();

// The stored auto-answer text of a mode with one ('1', '2', '3'), into `text` (room for
// `capacity` bytes, NUL included); the empty text for another mode.
void ReadAutoAnswerText(char mode, char* text, std::size_t capacity);
// Stores the auto-answer text of a mode with one; nothing for another mode. Takes effect
// the next time the mode is chosen.
void StoreAutoAnswerText(char mode, const char* text);
