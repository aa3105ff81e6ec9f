#pragma once

// Personal messages and their read receipts. Main thread.

inline constexpr int kMessageTextBytes = 2048;

// What a received-message window is opened with: a copy of its own.
struct ReceivedMessage {
    char from[52];
    char text[kMessageTextBytes];
};

// At most this many received-message windows are open (or about to open) at once.
inline constexpr int kMaxMessageWindows = 16;

// A PersonalMessage or PersonalNotice for the user from `address`: the read receipt goes out
// at once, the arrival line is written, the text follows it in the transcript (one "| " line
// for each of its lines, a beginning no channel line has), and the view is asked to show the
// message. When kMaxMessageWindows are open already, none is asked for, and the arrival line
// says so.
void HandlePersonalMessage(const char* from, const char* to, const char* text, const char* address);
// A received-message window that closes (or fails to open) gives its place back.
void MessageWindowClosed();
void ForgetMessageWindows();
void HandleReadReceipt(const char* from, const char* to, char mode, const char* status_text);

// The user's personal message to `correspondent`. A text longer than one packet can carry
// beside the nicknames is cut to what fits, and sent, and a line says so.
void SendMessageTo(const char* correspondent, const char* text);
