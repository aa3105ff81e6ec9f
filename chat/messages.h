#pragma once

// Personal messages and their read receipts. Main thread.

#include "ui/winsys/types.h"

inline constexpr int kMessageTextBytes = 2048;

// What a received-message dialog is opened with: its own copy, released by the dialog.
struct ReceivedMessage {
    char from[52];
    char text[kMessageTextBytes];
};

// At most this many received-message dialogs are open (or about to open) at once.
inline constexpr int kMaxMessageWindows = 16;

// A PersonalMessage or PersonalNotice for the user: the read receipt goes out at once, the
// arrival line is written, and a dialog 130 is requested with UM_SHOW_MESSAGE. When
// kMaxMessageWindows are open already, no dialog opens: the arrival line says so and the
// text follows it in the transcript, one "| " line for each of its lines.
void HandlePersonalMessage(const char* from, const char* to, const char* text);
// A received-message dialog that closes (or fails to open) gives its place back.
void MessageWindowClosed();
void ForgetMessageWindows();
void HandleReadReceipt(const char* from, const char* to, char mode, const char* statusText);

// The correspondent a dialog title names: the characters after the first apostrophe from
// the 11th character on, up to the title's last character. `out` has room for 52 bytes.
void CorrespondentFromTitle(const char* title, char* out);
