#pragma once

// Personal messages and their read receipts. Main thread.

#include <cstdint>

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
// A receipt for the user confirms the oldest message to its sender that waits for one.
void HandleReadReceipt(const char* from, const char* to, char mode, const char* status_text);

// The user's personal message to `correspondent`, with a line that keeps its beginning in
// the transcript. A text longer than one packet can carry beside the nicknames is cut to
// what fits, and sent, and a line says so. When no receipt comes within kReceiptMillis, a
// line says that the message has not been confirmed.
void SendMessageTo(const char* correspondent, const char* text);
inline constexpr int64_t kReceiptMillis = 60000;
// At most this many messages wait for their receipts; a further one ends the oldest wait,
// which is told as not confirmed.
inline constexpr int kAwaitedReceipts = 256;
// The time has come to look (ChatTick).
void CheckReceipts();
// No message waits (at start).
void ForgetReceipts();
