#pragma once

// The main window (dialog 100 with menu 100): where every user action starts, and where
// the chat's changes are shown (chat_view.h).

#include "ui/winsys/messages.h"
#include "ui/winsys/types.h"

inline constexpr ULONG UM_FINISH_INIT = WM_USER + 1;
inline constexpr ULONG UM_SHOW_MESSAGE = WM_USER + 2;
// Carries a batch of received packets' handling out on the main thread (DispatchToMainWindow).
inline constexpr ULONG UM_DISPATCH = WM_USER + 3;
// Opens the information sheet for the copy of an InfoReply that mp1 carries.
inline constexpr ULONG UM_SHOW_INFO = WM_USER + 4;
// Runs the MainThreadCall that mp1 points to (see RunOnMainThread).
inline constexpr ULONG UM_RUN = WM_USER + 5;

// While the chat waits for time to pass (ChatTick), it looks a few times a second.
inline constexpr ULONG kChatTimer = 1;

inline constexpr const char* kProgramTitle = "Tessarine/2 v1.6";

MRESULT MainDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Makes the main window (hidden: it finishes its set-up as the first message of the loop)
// and looks up its controls; the chat's view is the window from now on. False when it
// cannot be made.
bool OpenMainWindow();
// Dismisses and destroys the main window; the handles are empty again.
void CloseMainWindow();

// What the window does on WM_CLOSE: the program's orderly stop.
using CloseHandler = void (*)();
void SetCloseHandler(CloseHandler handler);

// The dispatch function of the transport (SetDispatchFunction): called by the ReceiveThread
// with a batch of decoded datagrams, it posts the batch to the main window, which has the
// chat handle it on the main thread, in order, and then releases it; so every handler is one
// unit with respect to the user's own actions and the window is drawn once per batch. It
// returns at once: the ReceiveThread reads on while the main thread handles the batch.
struct PacketRecord;
void DispatchToMainWindow(const PacketRecord* records, int count);

// Another thread's work that must run on the main thread (the IRC bridge's events): `run`
// is called there with `data`, and RunOnMainThread returns when it has been, as a
// synchronous message to the main window.
struct MainThreadCall {
    void (*run)(void* data);
    void* data;
};
void RunOnMainThread(const MainThreadCall& call);

// The nickname field and the window's title show the user's nickname as it is now.
void ShowOwnNickname();
// Empties a transcript view (the main window's, or a conversation window's).
void ClearTranscriptView(HWND view);

// Asks the desktop to draw the user's attention to the main window with `text`, when the
// window is not the active one (a personal message or a private line has come).
void RequestUserAttention(const char* text);
