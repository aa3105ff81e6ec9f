#pragma once

// A conversation's own window (dialog 150), with conversation windows on: its lines, and an
// input line that sends to it. Closing the window leaves the channel or closes the private
// conversation. Main thread.

#include <cstdint>

#include "ui/winsys/types.h"

void OpenConversationWindow(HWND owner, const char* name, int32_t kind);
// Its transcript, or NULLHANDLE when the conversation has no window.
HWND ConversationTranscriptOf(const char* name, int32_t kind);
void CloseConversationWindow(const char* name, int32_t kind);
// Its frame, or NULLHANDLE.
HWND ConversationFrameOf(const char* name, int32_t kind);
void SetConversationTitle(const char* name, int32_t kind, const char* title);
// Brings the window forward with the keys in its input line.
void ShowConversationWindow(const char* name, int32_t kind);

// The line a conversation window shows before the first line the user has not read.
inline constexpr const char* kUnreadMark = "----- unread -----";

MRESULT ConversationDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
