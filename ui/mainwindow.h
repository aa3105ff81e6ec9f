#pragma once

// The main window (dialog 100 with menu 100): where every user action starts.

#include "ui/winsys/messages.h"
#include "ui/winsys/types.h"

inline constexpr ULONG UM_FINISH_INIT = WM_USER + 1;
inline constexpr ULONG UM_SHOW_MESSAGE = WM_USER + 2;
// Carries one received packet's handling out on the main thread (see DispatchPacket).
inline constexpr ULONG UM_DISPATCH = WM_USER + 3;
// Opens the information sheet for the copy of an InfoReply that mp1 carries.
inline constexpr ULONG UM_SHOW_INFO = WM_USER + 4;

inline constexpr const char* kProgramTitle = "Tessarine/2 v1.6";

MRESULT MainDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Asks the desktop to draw the user's attention to the main window with `text`, when the
// window is not the active one (a personal message or a private line has come).
void RequestUserAttention(const char* text);
